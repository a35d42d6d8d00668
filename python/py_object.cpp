// tesselcache.CacheObject: a node's cache object, its parameters by script name, and its
// mesh and element transforms at a tick as numpy arrays. The script interface's functions
// and properties are bound from their table (py_functions.cpp).
#include "host/anim/controller.h"
#include "host/paramblock_restore.h"
#include "host/scene/scene.h"
#include "python/py_mesh.h"
#include "python/py_object.h"
#include "python/py_progress.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstring>

namespace tspy {

using namespace TesselTools;

namespace {

// Gives Python a cache object as a mapping of parameters, plus calls for keys, mesh, element
// transforms and pre-loading. Work on the object goes through o.get(), which checks that the node
// is still in its scene and installs that scene's interface, so later GetCOREInterface() calls
// read the right clock. Names are resolved to a ParamDef here, and its type then picks the
// conversion for reading or writing. Assignments run inside UndoableParamEdit, whereas key tracks
// go straight to the block. Mesh, transforms and pre-loading evaluate the node inside a CoreWork
// scope and touch Python objects after it closes.
const ParamDef& ParamNamed(const IParamBlock2& block, const std::string& name) {
    const ParamDef* def = block.GetDesc().FindByName(Wide(name));
    if (!def) throw py::key_error("no parameter named " + name);
    return *def;
}

// Values are read at the scene's current time. A list parameter is copied entry by entry into a
// new Python list, so appending to the answer does not change the block; the list has to be
// assigned back.
py::object GetParam(const PyCacheObject& o, const std::string& name) {
    IParamBlock2& b = o.get().params();
    const ParamDef& def = ParamNamed(b, name);
    const TimeValue t = GetCOREInterface()->GetTime();
    switch (def.type) {
    case TYPE_INT:
    // Bools share the int path, so Python gets an int here rather than True or False.
    case TYPE_BOOL: return py::int_(b.GetInt(def.id, t));
    case TYPE_FLOAT:
    case TYPE_WORLD: return py::float_(b.GetFloat(def.id, t));
    case TYPE_FILENAME: return py::str(Utf8(b.GetStr(def.id, t)));
    // NodeToPython turns an empty slot into None, here and in the list below, so list positions
    // stay the same as the block's.
    case TYPE_INODE: return NodeToPython(o.scene, b.GetNode(def.id, t));
    case TYPE_INODE_TAB: {
        py::list out;
        for (int i = 0; i < b.Count(def.id); ++i) out.append(NodeToPython(o.scene, b.GetNode(def.id, t, i)));
        return out;
    }
    case TYPE_FLOAT_TAB: {
        py::list out;
        for (int i = 0; i < b.Count(def.id); ++i) out.append(b.GetFloat(def.id, t, i));
        return out;
    }
    }
    return py::none();
}

// None skips both checks and stores a null node in slot i. Any other value must be a Node or
// CacheObject of this scene, which NodeFromPython enforces. Refusals are thrown rather than
// returned, so they leave the caller's list loop at once.
void SetNodeEntry(const PyCacheObject& o, IParamBlock2& b, const ParamDef& def, const py::handle& v, int i, TimeValue t) {
    INode* node = v.is_none() ? nullptr : NodeFromPython(o.scene, v);
    if (node && !b.ValidateNode(def.id, node))
        throw py::value_error("node " + Utf8(node->GetName()) + " is not accepted by " + Utf8(def.name));
    b.SetValue(def.id, t, node, i);
}

bool SetParamValue(const PyCacheObject& o, IParamBlock2& b, const ParamDef& def, const std::string& name,
                   const py::object& v, TimeValue t);

// Failure arrives in two ways. Conversion errors are exceptions with their own text and pass
// through, while a false from the block becomes the general error raised at the end.
void SetParam(const PyCacheObject& o, const std::string& name, const py::object& v) {
    IParamBlock2& b = o.get().params();
    const ParamDef& def = ParamNamed(b, name);
    if (def.HasFlag(PF_NO_SCRIPT)) throw py::value_error("parameter " + name + " cannot be set from a script");
    // The clock is read once, so all entries of a list are written at the same tick.
    const TimeValue t = GetCOREInterface()->GetTime();
    // One undo step per assignment, as an edit in the command panel makes; a value refused
    // halfway through a list leaves the list as it was.
    if (!UndoableParamEdit(b, [&] { return SetParamValue(o, b, def, name, v, t); }))
        throw py::value_error("parameter " + name + " did not take the value");
}

// Converts by the parameter's declared type, not by the type of the Python value. The result
// carries the block's answer for numbers and file names; a value of the wrong type or outside its
// range throws instead.
bool SetParamValue(const PyCacheObject& o, IParamBlock2& b, const ParamDef& def, const std::string& name,
                   const py::object& v, TimeValue t) {
    bool ok = true;
    switch (def.type) {
    case TYPE_INT:
    case TYPE_BOOL: {
        // Even a whole float is refused: 2.0 raises a TypeError that names the parameter. True and
        // False pass, since Python bools are ints, and store 1 and 0.
        if (py::isinstance<py::float_>(v)) throw py::type_error(name + " takes an int");
        // The cast goes to 64 bits first so the range test sees the real number: 2147483648 fits a
        // long long and is then refused, instead of wrapping when narrowed to int.
        const long long i = v.cast<long long>();
        if (i < INT32_MIN || i > INT32_MAX) throw py::value_error(name + " is out of range");
        ok = b.SetValue(def.id, t, int(i));
        break;
    }
    case TYPE_FLOAT:
    case TYPE_WORLD: {
        const double f = v.cast<double>();
        if (!std::isfinite(f)) throw py::value_error(name + " must be finite");
        ok = b.SetValue(def.id, t, float(f));
        break;
    }
    case TYPE_FILENAME:
        // A str is stored as written and None stores an empty string. Anything else, such as a
        // pathlib.Path, goes through PathArg, which raises for values that are not paths.
        ok = b.SetValue(def.id, t, py::isinstance<py::str>(v) || v.is_none()
                                       ? (v.is_none() ? std::wstring() : Wide(v.cast<std::string>()))
                                       : FromUTF8Path(PathArg(v).string()));
        break;
    case TYPE_INODE: SetNodeEntry(o, b, def, v, 0, t); break;
    case TYPE_INODE_TAB: {
        // A tuple or generator works too, as py::list collects any iterable. A value that cannot
        // be iterated raises here, before the count is touched.
        const py::list items(v);
        // The count goes first so that each indexed write below has a slot. Assigning two nodes
        // over a list of four cuts the count to 2, then overwrites entries 0 and 1.
        b.SetCount(def.id, int(items.size()));
        for (size_t i = 0; i < items.size(); ++i) SetNodeEntry(o, b, def, items[i], int(i), t);
        break;
    }
    case TYPE_FLOAT_TAB: {
        const py::list items(v);
        b.SetCount(def.id, int(items.size()));
        for (size_t i = 0; i < items.size(); ++i) b.SetValue(def.id, t, items[i].cast<float>(), int(i));
        break;
    }
    }
    return ok;
}

// Follows the descriptor's index order, which keys(), iteration and items() therefore share.
py::list ParamNames(const PyCacheObject& o) {
    const ParamBlockDesc2& d = o.get().params().GetDesc();
    py::list out;
    for (int i = 0; i < d.Count(); ++i) out.append(Utf8(d.GetParamDefByIndex(i).name));
    return out;
}

// Linear keys on an animatable number parameter, so that a host with its own curves can
// hand them over; no keys removes the controller and the constant comes back.
void SetParamKeys(const PyCacheObject& o, const std::string& name, const py::object& times, const py::object& values) {
    using Ticks = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;
    using Values = py::array_t<float, py::array::c_style | py::array::forcecast>;
    IParamBlock2& b = o.get().params();
    const ParamDef& def = ParamNamed(b, name);
    // A float list is refused even when it is animatable, because the track is set on index 0
    // alone.
    if (def.HasFlag(PF_NO_SCRIPT) || !def.HasFlag(PF_ANIMATABLE) || def.type == TYPE_FLOAT_TAB)
        throw py::value_error("parameter " + name + " takes no keys");
    // ensure() converts lists and other dtypes, and answers a null array instead of throwing when
    // it cannot, which the test below turns into a ValueError. The c_style flag makes the elements
    // contiguous, as the data()[k] indexing needs.
    const Ticks t = Ticks::ensure(times);
    const Values v = Values::ensure(values);
    if (!t || !v || t.ndim() != 1 || v.ndim() != 1 || t.size() != v.size())
        throw py::value_error("times and values must be 1-dimensional arrays of one length");
    // Stays null when the arrays are empty, and that null is what takes the controller off at the
    // end.
    std::shared_ptr<KeyframeFloatController> track;
    if (t.size() > 0) {
        track = std::make_shared<KeyframeFloatController>(b.GetFloat(def.id, 0));
        for (py::ssize_t k = 0; k < t.size(); ++k) {
            const int64_t at = t.data()[k];
            const float value = v.data()[k];
            // Compared as int64 before the narrowing to TimeValue, so an oversized time cannot
            // wrap into range. The two infinities themselves are not accepted as key times.
            if (at < TIME_NegInfinity + 1 || at > TIME_PosInfinity - 1) throw py::value_error("a time is out of range");
            // Equal times fail too: 0, 160, 160 stops at k = 2. The track is handed over only
            // after the loop, so a bad key leaves the parameter's present controller in place.
            if (k > 0 && at <= t.data()[k - 1]) throw py::value_error("times must ascend strictly");
            if (!std::isfinite(value)) throw py::value_error(name + " must be finite");
            track->SetKey(FloatKey{TimeValue(at), value, KeyInterp::Linear});
        }
    }
    // No undo step: the block's undo record leaves controllers alone, and the host handing
    // its curves over keeps its own undo of them.
    if (!b.SetController(def.id, 0, track)) throw py::value_error("parameter " + name + " did not take the keys");
}

// A live view, not a copy. It holds the scene and node, and its methods go through get() again, so
// a Params kept after its node was deleted raises instead of reading a stale block.
struct PyParams {
    PyCacheObject object;
};

py::array_t<bool> Bits(const BitArray& bits, size_t n) {
    py::array_t<bool> a(static_cast<py::ssize_t>(n));
    bool* d = a.mutable_data();
    for (size_t i = 0; i < n; ++i) d[i] = bits[i];
    return a;
}

// The mesh the host would take at t: the node evaluated there.
MeshArrays BuildMesh(const PyCacheObject& o, TimeValue t) {
    // get() has to come first: o.node is a bare pointer that may be used only once this check has
    // passed.
    tsCache_obj& obj = o.get();
    INode* node = o.node;
    {
        CoreWork work;
        // Evaluated for its effect: the result is left in obj.mesh and the assembly, which are
        // read once the scope has ended.
        node->EvalWorldState(t);
    }
    MeshArrays a = MeshToArrays(obj.mesh);
    const MeshAssembly& m = obj.meshAssembly();
    a.element_hidden = Bits(m.hidden, m.size());
    a.element_removed = Bits(m.removed, m.size());
    // With no base object given, the array copies the data, so it stays valid when a later
    // evaluation rewrites the assembly.
    a.element_materials = py::array_t<int32_t>(py::ssize_t(m.size()), m.materials.data());
    return a;
}

// Samples the reader into plain vectors first and fills the numpy arrays afterwards. With no
// reader, or one that is unloaded or failed, the vectors stay empty and the answer is arrays of
// shape (0, 4, 3) and (0,), not an error.
py::tuple ElementTransforms(const PyCacheObject& o, TimeValue t) {
    tsCache_obj& obj = o.get();
    std::vector<Matrix3> transforms;
    std::vector<uint8_t> shown;
    {
        CoreWork work;
        o.node->EvalWorldState(t);
        if (tsCacheReader* r = obj.reader(); r && r->isLoaded() && !r->hasFailed()) {
            // No tick is passed here: t reaches the reader through the playback state, so the
            // evaluation above must come first.
            r->interpolatedTransforms(transforms, obj.playbackState());
            shown.resize(transforms.size());
            for (size_t n = 0; n < transforms.size(); ++n)
                shown[n] = r->elementVisibility(int(n), obj.playbackState()).shown();
        }
    }
    const py::ssize_t n = py::ssize_t(transforms.size());
    py::array_t<float> m({n, py::ssize_t(4), py::ssize_t(3)});
    py::array_t<bool> v(n);
    float* d = m.mutable_data();
    for (py::ssize_t e = 0; e < n; ++e) {
        // An element takes 12 floats in four rows of three. Element 2, row 3, column 1 lands at 2
        // * 12 + 3 * 3 + 1 = 34.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) d[e * 12 + 3 * r + c] = transforms[size_t(e)][r][c];
        v.mutable_data()[e] = shown[size_t(e)] != 0;
    }
    return py::make_tuple(m, v);
}

// The load happens inside this call because the node is evaluated right after the switch. The load
// type is not put back afterwards, even when the load is cancelled.
void Preload(const PyCacheObject& o, const py::object& progress) {
    tsCache_obj& obj = o.get();
    obj.params().SetValue(pb_loadTypeLocal, 0, int(kLoadPreLoad));
    // Sits outside the CoreWork block so that the hook and any stored exception outlive the work.
    // Its destructor removes the hook on every way out.
    ProgressScope scope(obj.progress(), progress);
    {
        CoreWork work;
        o.node->EvalWorldState(GetCOREInterface()->GetTime());
    }
    // Must precede the cancel test: an exception in the callback also requests a cancel, and the
    // caller should see that exception rather than the general cancelled error.
    scope.rethrow();
    tsCacheReader* r = obj.reader();
    if (r && r->errorCode() == kErrCancelled) throw py::value_error("pre-loading was cancelled");
}

} // namespace

// Has to run before BindObjectState, which fetches the CacheObject class from the module to add to
// it.
void BindObject(py::module_& m) {
    py::class_<PyParams>(m, "Params", "The parameters of a cache object by script name (a mapping).")
        .def("__getitem__", [](const PyParams& p, const std::string& k) { return GetParam(p.object, k); })
        .def("__setitem__", [](const PyParams& p, const std::string& k, const py::object& v) { SetParam(p.object, k, v); })
        .def("__contains__",
             [](const PyParams& p, const std::string& k) {
                 return p.object.get().params().GetDesc().FindByName(Wide(k)) != nullptr;
             })
        .def("keys", [](const PyParams& p) { return ParamNames(p.object); })
        .def("__iter__", [](const PyParams& p) { return py::iter(ParamNames(p.object)); })
        .def("__len__", [](const PyParams& p) { return p.object.get().params().GetDesc().Count(); })
        .def("items", [](const PyParams& p) {
            py::list out;
            for (const py::handle k : ParamNames(p.object))
                out.append(py::make_tuple(k, GetParam(p.object, k.cast<std::string>())));
            return out;
        });

    py::class_<PyCacheObject>(m, "CacheObject",
                              "A cache object (tsCache_obj) shown by a scene node. Its script functions are methods\n"
                              "and its script properties attributes, under their own names; times are ticks.")
        .def_property_readonly("params", [](const PyCacheObject& o) { o.get(); return PyParams{o}; })
        .def_property_readonly("node", [](const PyCacheObject& o) { return NodeToPython(o.scene, o.scene->check(o.node)); })
        .def_property_readonly("cache_path", [](const PyCacheObject& o) { return PathText(o.get().cachePath()); })
        .def_property_readonly("status_text", [](const PyCacheObject& o) { return Utf8(o.get().statusText()); },
                               "The reader's error text after a failed build; empty on success.")
        .def("set_param_keys", &SetParamKeys, py::arg("name"), py::arg("times"), py::arg("values"),
             "Linear keys (ticks, values) on an animatable parameter; empty arrays remove them. No undo step.")
        .def("build_mesh", &BuildMesh, py::arg("t"),
             "The object's mesh at tick t as the host takes it, with the per-element states.")
        .def("element_transforms", &ElementTransforms, py::arg("t"),
             "(transforms, visible) at tick t: every element's transform, N x 4 x 3 float32, and whether it is shown.")
        .def("preload", &Preload, py::arg("progress") = py::none(),
             "Switches the object to Pre-Load and loads every sample; progress(done, total, text) may\n"
             "answer False to cancel.")
        .def_property("build_threads", [](const PyCacheObject& o) { return o.get().buildThreads(); },
                      [](const PyCacheObject& o, int n) { o.get().setBuildThreads(n); })
        .def("__eq__",
             [](const PyCacheObject& a, const py::object& b) {
                 // Identity is the node, not the wrapper: two CacheObjects fetched separately from
                 // one node are equal, and __hash__ uses the same pointer so they also match as
                 // dict keys.
                 return py::isinstance<PyCacheObject>(b) && b.cast<const PyCacheObject&>().node == a.node;
             })
        .def("__hash__", [](const PyCacheObject& o) { return std::hash<const void*>()(o.node); })
        .def("__repr__", [](const PyCacheObject& o) {
            // Asks the scene directly instead of calling get(), so printing a deleted object gives
            // text rather than an exception, and the name is read only from a node still present.
            if (!o.scene->ip().GetScene().Contains(o.node)) return std::string("<tesselcache.CacheObject (deleted)>");
            return "<tesselcache.CacheObject '" + Utf8(o.node->GetName()) + "'>";
        });
}

} // namespace tspy
