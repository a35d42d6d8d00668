// What a host program keeps of a cache object in its own files: the object's save form of
// its element selection and groups as bytes, and the table of its parameters with the
// rollout each belongs to, so a host can show them without a list of its own.
#include "host/storage/storage.h"
#include "plugin/params.h"
#include "python/py_object.h"

#include <pybind11/stl.h>

#include <span>

namespace tspy {

using namespace TesselTools;

namespace {

// Untrusted bytes (a host file): bounded before anything is read.
constexpr size_t kMaxStateBytes = size_t(1) << 30;

// The object writes itself into an in-memory ISave, and failure is read from the writer
// afterwards. py::bytes copies the buffer, which ends with this function.
py::bytes SaveState(const PyCacheObject& o) {
    tsCache_obj& obj = o.get();
    ISave save;
    obj.Save(&save);
    if (save.Failed()) throw std::runtime_error(save.ErrorText());
    const std::vector<uint8_t>& b = save.Bytes();
    return py::bytes(reinterpret_cast<const char*>(b.data()), b.size());
}

// The order is size check, clear, load, post-load callbacks, invalidate. A state that is too large
// is refused before anything changes, but once reading has begun the old selection is gone and a
// failure does not bring it back.
void LoadState(const PyCacheObject& o, const py::bytes& data) {
    tsCache_obj& obj = o.get();
    // A view into the Python bytes, not a copy; the data argument keeps them alive while the
    // loader reads.
    const std::string_view bytes = data;
    if (bytes.size() > kMaxStateBytes) throw py::value_error("the saved state is too large");
    const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ILoad load(span);
    // The bytes replace the selection rather than joining it.
    obj.elementSelection().clear();
    // Both steps must answer IO_OK. The callbacks run only when Load succeeded, since the || stops
    // at the first failure.
    if (obj.Load(&load) != IO_OK || load.RunPostLoadCallbacks() != IO_OK) {
        // A load that stops midway may have filled part of the selection, so it is cleared a
        // second time and the caller finds it empty rather than half read.
        obj.elementSelection().clear();
        throw py::value_error("the saved state cannot be read: " + load.ErrorText());
    }
    obj.invalidate();
}

// These words are what parameter_table() shows to Python, so changing one changes the interface
// for scripts that compare them. A type without a case falls out of the switch to "unknown".
const char* TypeName(ParamType t) {
    switch (t) {
    case TYPE_INT: return "int";
    case TYPE_FLOAT: return "float";
    case TYPE_BOOL: return "bool";
    case TYPE_WORLD: return "world";
    case TYPE_FILENAME: return "filename";
    case TYPE_INODE: return "node";
    case TYPE_INODE_TAB: return "node_list";
    case TYPE_FLOAT_TAB: return "float_list";
    }
    return "unknown";
}

const char* ControlName(ParamControl c) {
    switch (c) {
    case ParamControl::Spinner: return "spinner";
    case ParamControl::Combo: return "combo";
    case ParamControl::CheckBox: return "checkbox";
    case ParamControl::CheckButton: return "checkbutton";
    case ParamControl::Radio: return "radio";
    case ParamControl::PickNodeButton: return "picknode";
    case ParamControl::None: break;
    }
    return "none";
}

// Built from the class descriptor alone, so it needs neither a scene nor a cache object. The dicts
// are new on each call, and editing them does not affect the descriptor.
py::list ParameterTable() {
    const ParamBlockDesc2& d = CacheParamsDesc();
    const std::vector<ParamMapDesc>& maps = d.Maps();
    py::list out;
    for (int i = 0; i < d.Count(); ++i) {
        const ParamDef& p = d.GetParamDefByIndex(i);
        py::dict e;
        e["name"] = Utf8(p.name);
        e["type"] = TypeName(p.type);
        // File names give their default as text and every other type as a float, so an int or bool
        // default of 1 appears as 1.0.
        e["default"] = p.type == TYPE_FILENAME ? py::object(py::str(Utf8(p.defaultString)))
                                               : py::object(py::float_(p.defaultValue));
        e["range"] = p.hasRange ? py::object(py::make_tuple(p.rangeMin, p.rangeMax)) : py::object(py::none());
        e["animatable"] = p.HasFlag(PF_ANIMATABLE);
        e["scriptable"] = !p.HasFlag(PF_NO_SCRIPT);
        // The negative test must come before the size_t cast, which would turn -1 into a huge
        // index. A parameter whose index matches no rollout gets None as its title.
        const bool shown = p.ui.map >= 0 && size_t(p.ui.map) < maps.size();
        e["rollout"] = shown ? py::object(py::str(Utf8(maps[size_t(p.ui.map)].title))) : py::object(py::none());
        e["control"] = ControlName(p.ui.control);
        py::list items;
        for (const std::wstring& s : p.ui.items) items.append(Utf8(s));
        e["items"] = items;
        e["radio_values"] = p.ui.radioValues;
        e["label"] = Utf8(p.localName);
        e["tooltip"] = Utf8(p.toolTip);
        py::list enables;
        // The descriptor stores IDs and Python gets names. An ID with no definition is left out,
        // so the list can be shorter than p.enables.
        for (const ParamID id : p.enables)
            if (const ParamDef* q = d.GetParamDef(id)) enables.append(Utf8(q->name));
        e["enables"] = enables;
        out.append(e);
    }
    return out;
}

// Titles are converted the same way as the "rollout" entries of ParameterTable, so a host can
// group the parameters by comparing the two.
py::list Rollouts() {
    py::list out;
    for (const ParamMapDesc& m : CacheParamsDesc().Maps()) out.append(py::make_tuple(Utf8(m.title), m.initiallyOpen));
    return out;
}

} // namespace

// Extends the class that BindObject registered instead of declaring it again; m.attr raises if
// that has not happened yet.
void BindObjectState(py::module_& m) {
    py::class_<PyCacheObject> cls = py::reinterpret_borrow<py::class_<PyCacheObject>>(m.attr("CacheObject"));
    cls.def("save_state", &SaveState,
            "The object's element selection and groups in its scene-file form (bytes); the per-group\n"
            "frames are the parameter elementFrames. Saving drops group elements past a loaded cache's end.")
        .def("load_state", &LoadState, py::arg("data"),
             "Replaces the element selection and groups with those of save_state's bytes; a ValueError\n"
             "when they cannot be read (the groups are then empty).")
        .def_property(
            "element_frames",
            [](const PyCacheObject& o) {
                IParamBlock2& b = o.get().params();
                std::vector<float> out;
                // Read at time 0, the same time the setter below writes, so a value set there is
                // read back from the same place.
                for (int i = 0; i < b.Count(pb_elementFrames); ++i) out.push_back(b.GetFloat(pb_elementFrames, 0, i));
                return out;
            },
            [](const PyCacheObject& o, const std::vector<float>& frames) {
                tsCache_obj& obj = o.get();
                // One entry per group, as the block keeps them.
                if (frames.size() != size_t(obj.playbackState().groups.size()))
                    throw py::value_error("element_frames takes one value per group");
                IParamBlock2& b = obj.params();
                // The size test has already passed, so a list of the wrong length changes nothing.
                // The count is set before the values to give each index a slot.
                b.SetCount(pb_elementFrames, int(frames.size()));
                for (size_t i = 0; i < frames.size(); ++i) b.SetValue(pb_elementFrames, 0, frames[i], int(i));
            },
            "The frame value of each group (the parameter elementFrames, at time 0), in list order;\n"
            "scripts set them through the groups, a host restoring saved groups sets them here.")
        .def("render_begin", [](const PyCacheObject& o, TimeValue t) { o.get().RenderBegin(t); }, py::arg("t") = 0,
             "The render settings apply from now until render_end.")
        .def("render_end", [](const PyCacheObject& o, TimeValue t) { o.get().RenderEnd(t); }, py::arg("t") = 0);
    m.def("parameter_table", &ParameterTable,
          "Every parameter of a cache object in the block's order: name, type, default, range,\n"
          "animatable, scriptable, rollout (its title; None when no rollout shows it), control,\n"
          "items, radio_values, label, tooltip and enables (the parameters a check box enables).");
    m.def("rollouts", &Rollouts, "The rollouts in panel order: (title, open at start).");
}

} // namespace tspy
