// tesselcache.Scene and tesselcache.Node: a host scene of Python's, its nodes, its time
// settings, scene files, glTF import and the undo history.
#include "apps/gltf/gltf_classes.h"
#include "apps/gltf/gltf_scene.h"
#include "host/scene/scene.h"
#include "host/storage/class_directory.h"
#include "host/storage/scene_file.h"
#include "host/undo.h"
#include "plugin/class_desc.h"
#include "python/py_common.h"
#include "python/py_mesh.h"
#include "python/py_object.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstring>

namespace tspy {

using namespace TesselTools;

// Lets Python own host scenes and work on their nodes, files, time and undo history. A SceneHandle
// holds one scene's Interface, and the Python wrappers share it through SceneRef, so a node kept
// in Python keeps its scene alive. The core interface is a single process-wide setting, so use()
// and check() install the right one before work on a scene. Node pointers are bare and can outlive
// their node, which is why they pass through check() before use. File work converts its Python
// arguments first, then runs inside a CoreWork scope and reports failure after it.
std::mutex& CoreLock() {
    static std::mutex lock;
    return lock;
}

// Each handle has its own class directory, so the cache object and glTF classes are registered
// again for every scene, before Python can load or import into it.
SceneHandle::SceneHandle() {
    ip_.GetClassDirectory().Register(&GetCacheObjDesc());
    tsgltf::RegisterGltfClasses(ip_.GetClassDirectory());
}

SceneHandle::~SceneHandle() {
    // Undo steps may hold this scene's nodes and objects, and the history is the process's.
    TheHold().Clear();
    // The objects go while their interface is the core one.
    Interface* previous = GetCOREInterface();
    // The scene being destroyed need not be the installed one, so its interface is put in place
    // just for the deletion.
    SetCOREInterface(&ip_);
    ip_.GetScene().DeleteAllNodes();
    // If this scene was the installed one, null goes in, because ip_ is about to end with the
    // handle. Otherwise the earlier interface returns: dropping scene B while A is installed
    // leaves A installed.
    SetCOREInterface(previous == &ip_ ? nullptr : previous);
}

// Called at the start of scene work, since another scene may have been installed since the last
// call. The reference is valid as long as the handle.
Interface& SceneHandle::use() {
    SetCOREInterface(&ip_);
    return ip_;
}

// Besides testing the node, this installs its scene, and callers such as PyCacheObject::get()
// depend on that. The throw comes first, so a failed check leaves the installed interface as it
// was. The node is returned so that calls can be chained.
INode* SceneHandle::check(INode* node) {
    if (!node || !ip_.GetScene().Contains(node)) throw std::runtime_error("the node is no longer in its scene");
    use();
    return node;
}

// os.fsencode takes str, bytes and path-like objects and raises a TypeError for the rest. On POSIX
// a file name that is not valid text keeps its original bytes this way. It calls into Python, so
// the GIL must be held.
std::filesystem::path PathArg(const py::object& path) {
    const py::object fs = py::module_::import("os").attr("fsencode")(path);
    const std::string bytes = fs.cast<std::string>();
    if (bytes.empty()) throw py::value_error("the path is empty");
    return std::filesystem::path(bytes);
}

std::string PathText(const std::filesystem::path& path) { return path.string(); }

// Null covers three cases: no node, a node without an object, and an object of another class. The
// node is not checked against a scene here, so callers pass one that already was.
TesselTools::tsCache_obj* CacheObjectOf(const INode* node) {
    return node ? dynamic_cast<tsCache_obj*>(node->GetObjectRef()) : nullptr;
}

// Looked up on each call rather than stored, because between two Python calls the node can be
// deleted or given another object. Do not keep the reference beyond the current operation.
tsCache_obj& PyCacheObject::get() const {
    tsCache_obj* o = CacheObjectOf(scene->check(node));
    if (!o) throw std::runtime_error("the node no longer shows a cache object");
    return *o;
}

// Makes a new wrapper each time, so Python's "is" does not identify a node; Node's __eq__ and
// __hash__ compare the pointer for that.
py::object NodeToPython(const SceneRef& scene, INode* node) {
    if (!node) return py::none();
    return py::cast(PyNode{scene, node});
}

// Both wrapper types are reduced to a node and its owning scene and then pass the same two tests.
// None is not accepted here; callers that allow it, such as SetNodeEntry, handle it first.
INode* NodeFromPython(const SceneRef& scene, const py::handle& value) {
    INode* node = nullptr;
    SceneRef owner;
    if (py::isinstance<PyNode>(value)) {
        const PyNode& n = value.cast<const PyNode&>();
        node = n.node, owner = n.scene;
    } else if (py::isinstance<PyCacheObject>(value)) {
        const PyCacheObject& o = value.cast<const PyCacheObject&>();
        node = o.node, owner = o.scene;
    } else {
        throw py::type_error("expected a Node");
    }
    // Tested before check() so that a live node of another scene gets this message instead of
    // being reported as deleted.
    if (owner != scene) throw py::value_error("the node belongs to another scene");
    return scene->check(node);
}

namespace {

// Copying a PyScene copies only the shared handle, so load() can return one by value and it still
// means the same scene.
struct PyScene {
    SceneRef handle = std::make_shared<SceneHandle>();
    Interface& use() const { return handle->use(); }
};

// Row-major, four rows of three: row 3 starts at index 9.
py::array_t<float> MatrixArray(const Matrix3& m) {
    py::array_t<float> a({py::ssize_t(4), py::ssize_t(3)});
    float* d = a.mutable_data();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) d[3 * r + c] = m.GetRow(r)[c];
    return a;
}

// The path and name are converted before CreateNode runs, so a bad argument raises without leaving
// a node in the scene.
PyCacheObject CreateCacheObject(PyScene& s, const py::object& path, const py::object& name) {
    // Must precede the object's construction: the constructor is given no interface, so the range
    // it takes comes from the installed one.
    Interface& ip = s.use();
    // As the create panel makes it: the object takes the scene's animation range.
    auto object = std::make_shared<tsCache_obj>();
    if (!path.is_none()) {
        // Made absolute so that a later change of working directory does not alter which file is
        // meant. From /work, "a/../b" becomes /work/b. The clean-up works on the text alone:
        // symbolic links are not followed and the file need not exist.
        const std::filesystem::path p = std::filesystem::absolute(PathArg(path)).lexically_normal();
        object->params().SetValue(pb_fileName, 0, FromUTF8Path(p.string()));
    }
    const std::wstring wanted = name.is_none() ? std::wstring(L"TSCache") : Wide(name.cast<std::string>());
    INode* node = ip.GetScene().CreateNode(object, wanted, true);
    return PyCacheObject{s.handle, node};
}

// The importer's result is used for warnings and timing, while the created nodes are found by
// comparing the scene's node list before and after.
py::dict ImportGltf(PyScene& s, const py::object& path, int scene, int animation) {
    Interface& ip = s.use();
    tsgltf::LoadOptions options;
    options.scene = scene;
    options.animation = animation;
    // A copy, not a reference, since the import adds to the scene's own list. With A and B here
    // and A, B, C afterwards, the answer holds C.
    const std::vector<INode*> before = ip.GetScene().Nodes();
    tsgltf::LoadResult r;
    {
        // Converted ahead of CoreWork because PathArg calls into Python, which the released GIL
        // would not allow.
        const std::filesystem::path p = PathArg(path);
        CoreWork work;
        r = tsgltf::LoadGltfScene(p, ip.GetScene(), options);
    }
    if (!r.ok) throw std::runtime_error(r.error);
    py::list nodes;
    for (INode* n : ip.GetScene().Nodes())
        if (std::find(before.begin(), before.end(), n) == before.end()) nodes.append(NodeToPython(s.handle, n));
    py::dict out;
    out["nodes"] = nodes;
    out["warnings"] = r.warnings;
    out["animated"] = r.animated;
    out["animation_start"] = r.animationStart; // seconds
    out["animation_end"] = r.animationEnd;
    return out;
}

// Accessors that touch the node go through n.get(). alive, __eq__, __hash__ and __repr__ do
// without it, so they still answer for a deleted node.
void BindNode(py::module_& m) {
    py::class_<PyNode>(m, "Node", "A scene node.")
        .def_property(
            "name", [](const PyNode& n) { return Utf8(n.get()->GetName()); },
            [](const PyNode& n, const std::string& name) { n.get()->SetName(Wide(name)); })
        .def("transform", [](const PyNode& n, TimeValue t) { return MatrixArray(n.get()->GetObjTMAfterWSM(t)); },
             py::arg("t") = 0, "The object-to-world transform at tick t, 4 x 3 float32.")
        .def("visibility", [](const PyNode& n, TimeValue t) { return n.get()->GetVisibility(t); }, py::arg("t") = 0)
        .def(
            "mesh",
            [](const PyNode& n, TimeValue t) -> py::object {
                const ObjectState os = n.get()->EvalWorldState(t);
                // A node with no object, or one that cannot become a triangle mesh, such as a
                // light, is an ordinary case for a caller looping over the scene, so it answers
                // None instead of raising.
                if (!os.obj || !os.obj->CanConvertToType(triObjectClassID)) return py::none();
                // tri owns the converted object, which ends with this function, so the arrays are
                // made while it is still in scope.
                const std::unique_ptr<Object> tri = os.obj->ConvertToType(t, triObjectClassID);
                auto* mesh = dynamic_cast<TriObject*>(tri.get());
                if (!mesh) return py::none();
                return py::cast(MeshToArrays(mesh->GetMesh()));
            },
            py::arg("t") = 0, "The node's mesh at tick t in object space; None for a node without one.")
        .def_property_readonly("parent", [](const PyNode& n) { return NodeToPython(n.scene, n.get()->GetParentNode()); })
        .def_property_readonly("children",
                               [](const PyNode& n) {
                                   py::list out;
                                   INode* node = n.get();
                                   for (int i = 0; i < node->NumberOfChildren(); ++i)
                                       out.append(NodeToPython(n.scene, node->GetChildNode(i)));
                                   return out;
                               })
        .def_property_readonly("cache_object",
                               [](const PyNode& n) -> py::object {
                                   // This n.get() has already checked the node, so n.node can go
                                   // straight into the new wrapper.
                                   if (!CacheObjectOf(n.get())) return py::none();
                                   return py::cast(PyCacheObject{n.scene, n.node});
                               },
                               "The cache object the node shows; None for any other node.")
        .def_property_readonly("alive", [](const PyNode& n) { return n.scene->ip().GetScene().Contains(n.node); })
        .def("__eq__",
             [](const PyNode& a, const py::object& b) {
                 // The type test comes first so that comparing a Node with something else gives
                 // False instead of a failed cast.
                 return py::isinstance<PyNode>(b) && b.cast<const PyNode&>().node == a.node;
             })
        .def("__hash__", [](const PyNode& n) { return std::hash<const void*>()(n.node); })
        .def("__repr__", [](const PyNode& n) {
            if (!n.scene->ip().GetScene().Contains(n.node)) return std::string("<tesselcache.Node (deleted)>");
            return "<tesselcache.Node '" + Utf8(n.node->GetName()) + "'>";
        });
}

} // namespace

// Binds Node first, then Scene. Properties that read or change scene state call s.use() on each
// access, so a script can alternate between two scenes without selecting one.
void BindScene(py::module_& m) {
    BindNode(m);
    py::class_<PyScene>(m, "Scene",
                        "A host scene: 30 fps and the animation range 0 to 100 frames when new.\n"
                        "Times are ticks (4800 a second). The undo history is the process's.")
        .def(py::init<>())
        .def_static(
            "load",
            [](const py::object& path) {
                // The file is read into a scene of its own. If loading fails, that scene goes away
                // with the exception and Python does not receive a half-filled one.
                PyScene s;
                Interface& ip = s.use();
                const std::filesystem::path p = PathArg(path);
                SceneFileResult r;
                {
                    CoreWork work;
                    r = LoadScene(ip, p);
                }
                if (!r) throw std::runtime_error(PathText(p) + ": " + r.message);
                return s;
            },
            py::arg("path"), "A scene read from a scene file (.tss).")
        .def(
            "save",
            [](PyScene& s, const py::object& path) {
                Interface& ip = s.use();
                const std::filesystem::path p = PathArg(path);
                SceneFileResult r;
                {
                    CoreWork work;
                    r = SaveScene(ip, p);
                }
                if (!r) throw std::runtime_error(PathText(p) + ": " + r.message);
            },
            py::arg("path"), "Writes the scene file (.tss) through a temporary file renamed over path.")
        .def("import_gltf", &ImportGltf, py::arg("path"), py::arg("scene") = 0, py::arg("animation") = 0,
             "Adds a glTF 2.0 scene's nodes (-1: the file's default scene, all animations together).\n"
             "Answers a dict: nodes (the created nodes), warnings, animated, animation_start/_end in seconds.")
        .def_property_readonly("nodes",
                               [](PyScene& s) {
                                   py::list out;
                                   for (INode* n : s.use().GetScene().Nodes()) out.append(NodeToPython(s.handle, n));
                                   return out;
                               })
        .def(
            "node",
            [](PyScene& s, const std::string& name) {
                INode* n = s.use().GetScene().GetINodeByName(Wide(name));
                if (!n) throw py::key_error("no node named " + name);
                return NodeToPython(s.handle, n);
            },
            py::arg("name"))
        .def(
            "delete_node", [](PyScene& s, const PyNode& n) { s.use().GetScene().DeleteNode(NodeFromPython(s.handle, py::cast(n))); },
            py::arg("node"))
        .def(
            "add_mesh_node",
            [](PyScene& s, const std::string& name, const py::array_t<float, py::array::c_style | py::array::forcecast>& vertices,
               const py::array_t<int64_t, py::array::c_style | py::array::forcecast>& faces, const py::object& materialIDs,
               const py::object& times, const py::object& transforms, const py::object& visibility,
               const py::object& positions) {
                // The array parameters convert on the way in, so nested lists work and float64
                // vertices become float32. The optional ones stay plain objects so that None can
                // be told apart from an array.
                return AddMeshNode(s.handle, name, vertices, faces, materialIDs, times, transforms, visibility, positions);
            },
            py::arg("name"), py::arg("vertices"), py::arg("faces"), py::arg("material_ids") = py::none(),
            py::arg("times") = py::none(), py::arg("transforms") = py::none(), py::arg("visibility") = py::none(),
            py::arg("positions") = py::none(),
            "A new node (its name made unique) showing a mesh of V x 3 vertices and F x 3 faces.\n"
            "Per sample, at the ticks of times (frames 0, 1, ... by default): transforms S x 4 x 3 (object to\n"
            "world; rows x, y, z, translation), visibility S (0 hides) and, for a mesh that deforms,\n"
            "positions S x V x 3. Values between samples are blended linearly. Answers the node.")
        .def(
            "add_omni_light_node",
            [](PyScene& s, const std::string& name, float radius, const py::object& times, const py::object& transforms) {
                return AddOmniLightNode(s.handle, name, radius, times, transforms);
            },
            py::arg("name"), py::arg("radius"), py::arg("times") = py::none(), py::arg("transforms") = py::none(),
            "A new omni light node (its name made unique) reaching radius (its far attenuation end), placed\n"
            "per sample at the ticks of times (frames 0, 1, ... by default) by transforms S x 4 x 3, blended\n"
            "linearly between samples. Answers the node.")
        .def("create_cache_object", &CreateCacheObject, py::arg("path") = py::none(), py::arg("name") = py::none(),
             "A new node (named name, made unique; TSCache by default) showing a new cache object\n"
             "playing the cache at path; answers the object.")
        .def_property(
            "frame_rate", [](PyScene& s) { return s.use().GetFrameRate(); },
            [](PyScene& s, int fps) {
                // Time has 4800 ticks a second, so 30 fps gives 160 ticks a frame and 4800 fps
                // gives one. A higher rate would leave less than a whole tick per frame.
                if (fps < 1 || fps > 4800) throw py::value_error("the frame rate must lie in 1..4800");
                s.use().SetFrameRate(fps);
            })
        .def_property_readonly("ticks_per_frame", [](PyScene& s) { return s.use().GetTicksPerFrame(); })
        .def_property(
            "animation_range",
            [](PyScene& s) {
                const Interval r = s.use().GetAnimRange();
                return py::make_tuple(r.Start(), r.End());
            },
            [](PyScene& s, std::pair<TimeValue, TimeValue> r) {
                // Equal ends are accepted, so (0, 0) is a valid range; (160, 0) is refused before
                // the scene is touched.
                if (r.second < r.first) throw py::value_error("the range ends before it starts");
                s.use().SetAnimRange(Interval(r.first, r.second));
            },
            "(start, end) in ticks.")
        .def_property(
            "time", [](PyScene& s) { return s.use().GetTime(); }, [](PyScene& s, TimeValue t) { s.use().SetTime(t); },
            "The current time in ticks.")
        .def_property(
            "playing", [](PyScene& s) { return s.use().IsAnimPlaying(); },
            [](PyScene& s, bool on) { s.use().SetAnimPlaying(on); },
            "Whether the host plays the animation in its viewports (objects then hide rather than remove).")
        .def("undo", [](PyScene& s) { s.use(); return TheHold().Undo(); }, "Undoes the last step; False when there is none.")
        .def("redo", [](PyScene& s) { s.use(); return TheHold().Redo(); })
        .def_property_readonly("undo_label", [](PyScene&) { return Utf8(TheHold().UndoLabel()); },
                               "The label of the step undo() would take; empty when none.")
        .def_property_readonly("redo_label", [](PyScene&) { return Utf8(TheHold().RedoLabel()); })
        .def_property_readonly("undo_count", [](PyScene&) { return TheHold().UndoCount(); })
        .def_property_readonly("redo_count", [](PyScene&) { return TheHold().RedoCount(); });
}

} // namespace tspy
