// The script interfaces of the cache object, bound from their descriptor tables: nothing
// here knows a function by name. The package (tesselcache/__init__.py) makes a method per
// function and an attribute per property from _interfaces(), with the table's keywords,
// defaults and descriptions; every call comes to _invoke with the function's ID.
#include "host/function_publishing.h"
#include "host/storage/class_directory.h"
#include "plugin/class_desc.h"
#include "plugin/group_dialogs.h"
#include "python/py_bitarray.h"
#include "python/py_object.h"
#include "python/py_progress.h"
#ifdef TS_PYTHON_SCRIPT
#include "script/cache_fns.h"
#endif

#include <pybind11/stl.h>

#include <charconv>
#include <climits>
#include <cstdlib>

namespace tspy {

using namespace TesselTools;

namespace {

// Declared ahead for ToTyped, which falls back on it and converts the items of Indices with it.
FPValue ToValue(const SceneRef& scene, const py::handle& v);

// Reads 64 bits first, so that the range test sees the real number: 2147483648 is refused and does
// not wrap to a negative one. An integer too large even for long long already fails in the cast.
FPValue ToInt(const py::handle& v) {
    const long long i = v.cast<long long>();
    if (i < INT32_MIN || i > INT32_MAX) throw py::value_error("an integer argument is out of range");
    return FPValue::Int(int32_t(i));
}

bool IsNode(const py::handle& v) { return py::isinstance<PyNode>(v) || py::isinstance<PyCacheObject>(v); }

// A Python value as the declared type asks for it; what does not fit goes as its own kind,
// so the interface reports the mismatch in its own words.
FPValue ToTyped(const SceneRef& scene, const py::handle& v, FPType type) {
    if (v.is_none()) return FPValue();
    switch (type) {
    case FPType::Bool:
        // A kind test that fails breaks out of the switch to ToValue at the end: the integer 1 for
        // a Bool parameter goes on as an Int.
        if (py::isinstance<py::bool_>(v)) return FPValue::Bool(v.cast<bool>());
        break;
    case FPType::Int:
    case FPType::Time:
        // Python's bool is a subclass of int, so True passes the int_ test and has to be excluded;
        // it then goes on as a Bool.
        if (py::isinstance<py::int_>(v) && !py::isinstance<py::bool_>(v)) {
            const FPValue i = ToInt(v);
            return type == FPType::Time ? FPValue::Time(i.asInt()) : i;
        }
        break;
    case FPType::Float:
        if (py::isinstance<py::float_>(v) || (py::isinstance<py::int_>(v) && !py::isinstance<py::bool_>(v)))
            return FPValue::Float(v.cast<float>());
        break;
    case FPType::String: if (py::isinstance<py::str>(v)) return FPValue::String(Wide(v.cast<std::string>())); break;
    case FPType::Filename:
        if (py::isinstance<py::str>(v)) return FPValue::Filename(Wide(v.cast<std::string>()));
        if (py::hasattr(v, "__fspath__")) return FPValue::Filename(FromUTF8Path(PathArg(py::reinterpret_borrow<py::object>(v)).string()));
        break;
    case FPType::Name:
        if (py::isinstance<py::str>(v)) {
            std::string s = v.cast<std::string>();
            // A name may be given with or without its number sign: #all and all give the same
            // value. Only one sign is removed.
            if (!s.empty() && s[0] == '#') s.erase(0, 1);
            return FPValue::Name(Wide(s));
        }
        break;
    case FPType::Interval:
        if (py::isinstance<py::tuple>(v) || py::isinstance<py::list>(v)) {
            const py::sequence s = py::reinterpret_borrow<py::sequence>(v);
            // A sequence of the wrong length throws here and does not fall through to ToValue,
            // which would make an array of it.
            if (s.size() != 2) throw py::value_error("an interval is a (start, end) pair of ticks");
            return FPValue::IntervalValue(Interval(ToInt(s[0]).asInt(), ToInt(s[1]).asInt()));
        }
        break;
    // There is no kind test and no fallback: BitsFromPython alone decides what it accepts.
    case FPType::BitArray: return FPValue::Bits(BitsFromPython(v));
    case FPType::Indices:
        if (py::isinstance<PyBitArray>(v)) return FPValue::Bits(v.cast<const PyBitArray&>().bits);
        // A str can be iterated too; without this test "12" would be split into the items "1" and
        // "2".
        if (!py::isinstance<py::str>(v) && py::hasattr(v, "__iter__")) {
            FPValue::Array items;
            for (const py::handle item : v) items.push_back(ToValue(scene, item));
            return FPValue::Items(std::move(items));
        }
        break;
    case FPType::Node:
        if (IsNode(v)) return FPValue::Node(NodeFromPython(scene, v));
        break;
    case FPType::NodeList:
        if (!py::isinstance<py::str>(v) && py::hasattr(v, "__iter__")) {
            std::vector<INode*> nodes;
            // Unlike the items of Indices, these do not fall back on their own kind: each one goes
            // straight to NodeFromPython.
            for (const py::handle item : v) nodes.push_back(NodeFromPython(scene, item));
            return FPValue::Nodes(std::move(nodes));
        }
        break;
    default: break;
    }
    return ToValue(scene, v);
}

// A Python value by its own kind. A value the interface has no kind for goes as its
// printed text, so an error can quote it.
FPValue ToValue(const SceneRef& scene, const py::handle& v) {
    if (v.is_none()) return FPValue();
    // Has to come before the int test, which True would pass as well and go as an integer.
    if (py::isinstance<py::bool_>(v)) return FPValue::Bool(v.cast<bool>());
    if (py::isinstance<py::int_>(v)) return ToInt(v);
    if (py::isinstance<py::float_>(v)) return FPValue::Float(v.cast<float>());
    if (py::isinstance<py::str>(v)) return FPValue::String(Wide(v.cast<std::string>()));
    if (IsNode(v)) return FPValue::Node(NodeFromPython(scene, v));
    if (py::isinstance<PyBitArray>(v)) return FPValue::Bits(v.cast<const PyBitArray&>().bits);
    // Only lists and tuples become arrays. Another iterable, such as the set {1, 2}, reaches the
    // last line and goes as its text.
    if (py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v)) {
        FPValue::Array items;
        for (const py::handle item : v) items.push_back(ToValue(scene, item));
        return FPValue::Items(std::move(items));
    }
    return FPValue::String(Wide(py::str(v).cast<std::string>()));
}

// Turns results and default values into Python objects; lists and arrays are converted item by
// item. scene matters to the node kinds only, which lets ParamTable pass null for defaults of
// other kinds.
py::object FromValue(const SceneRef& scene, const FPValue& v) {
    if (v.undefined()) return py::none();
    switch (v.type()) {
    case FPType::Bool: return py::bool_(v.asBool());
    case FPType::Int:
    case FPType::Time: return py::int_(v.asInt());
    case FPType::Float: {
        // The float's shortest decimal form: 0.02f reads 0.02, not 0.0199999995.
        char text[32];
        // to_chars writes no terminator, so end marks where the text stops. Parsing it as a double
        // gives Python the number nearest to the short decimal, not the widened float.
        const auto end = std::to_chars(text, text + sizeof text, v.asFloat()).ptr;
        return py::float_(std::strtod(std::string(text, end).c_str(), nullptr));
    }
    case FPType::String:
    case FPType::Filename:
    case FPType::Name: return py::str(Utf8(v.asString()));
    case FPType::Interval: return py::make_tuple(v.asInterval().Start(), v.asInterval().End());
    case FPType::BitArray: return py::cast(PyBitArray{v.asBits()});
    case FPType::Node: return NodeToPython(scene, v.asNode());
    case FPType::NodeList: {
        py::list out;
        for (INode* n : v.asNodes()) out.append(NodeToPython(scene, n));
        return out;
    }
    case FPType::Array: {
        py::list out;
        for (const FPValue& item : v.asArray()) out.append(FromValue(scene, item));
        return out;
    }
    default: return py::str(Utf8(FormatValue(v)));
    }
}

std::vector<FPInterfaceDesc*> Interfaces() {
    std::vector<FPInterfaceDesc*> out;
    ClassDesc& cd = GetCacheObjDesc();
    for (int i = 0; i < cd.NumInterfaces(); ++i) out.push_back(cd.GetInterfaceAt(i));
    return out;
}

// The first interface that knows the ID is taken. _invoke receives the ID alone, so IDs have to be
// unique across all interfaces of the object.
const FPInterfaceDesc& InterfaceOf(FunctionID id) {
    for (FPInterfaceDesc* d : Interfaces())
        if (d->FindFunction(id) || d->FindProperty(id)) return *d;
    throw py::value_error("no published function has ID " + std::to_string(id));
}

// Finds a positional argument by its index and a keyword by its name. An argument the table does
// not list gets Value, which makes ToTyped pass it by its own kind; a surplus or misspelled
// argument is thus not refused here but reaches the interface's Invoke.
FPType DeclaredType(const FPInterfaceDesc& d, FunctionID id, size_t i, bool keyword, const std::wstring& name) {
    if (const FPFunctionDef* f = d.FindFunction(id)) {
        if (!keyword) return i < f->params.size() ? f->params[i].type : FPType::Value;
        for (const FPParamDef& p : f->params)
            if (p.name == name) return p.type;
        return FPType::Value;
    }
    // A property has a single type, so neither index nor name is looked at.
    if (const FPPropertyDef* p = d.FindProperty(id)) return p->type;
    return FPType::Value;
}

// Runs in three stages: arguments are converted with the GIL held, the function runs without it
// under the core lock, and the result is converted once the GIL is back. Python objects must not
// be touched inside the CoreWork block, so conversions belong before or after it.
py::object Invoke(const PyCacheObject& o, FunctionID id, const py::tuple& positional, const py::dict& keywords,
                  const py::object& progress) {
    tsCache_obj& obj = o.get();
    const FPInterfaceDesc& d = InterfaceOf(id);
    FPArgs args;
    // A None here is not skipped as it is among the keywords: it stays as an empty value, so the
    // arguments after it keep their positions.
    for (size_t i = 0; i < positional.size(); ++i)
        args.positional.push_back(ToTyped(o.scene, positional[i], DeclaredType(d, id, i, false, {})));
    for (const auto& [k, v] : keywords) {
        // An unset keyword keeps its default.
        if (v.is_none()) continue;
        const std::wstring name = Wide(k.cast<std::string>());
        args.keywords.emplace_back(name, ToTyped(o.scene, v, DeclaredType(d, id, 0, true, name)));
    }
    // Built before the GIL is released and destroyed after it has been taken back, because it
    // stands outside the block below.
    ProgressScope scope(obj.progress(), progress);
    // Declared outside the block so that it outlives CoreWork; it is filled before the block ends.
    std::optional<FPResult> result;
    {
        CoreWork work;
        result = d.Invoke(id, obj, args);
    }
    // Comes before the test of the result, so an exception rethrown here wins over the function's
    // own error text.
    scope.rethrow();
    if (!result->ok()) throw std::runtime_error(Utf8(result->error()));
    return FromValue(o.scene, result->value());
}

py::dict ParamTable(const FPParamDef& p) {
    py::dict out;
    out["name"] = Utf8(p.name);
    out["type"] = Utf8(FPTypeName(p.type));
    out["kind"] = int(p.type);
    out["keyword"] = p.keyword;
    // The tables describe the class and not an object, so there is no scene to pass.
    out["default"] = p.defaultValue.undefined() ? py::none() : FromValue(nullptr, p.defaultValue);
    out["default_text"] = Utf8(FormatValue(p.defaultValue));
    out["description"] = Utf8(p.description);
    return out;
}

// The tables as plain data, for the package to bind and the stub generator to print.
py::list Tables() {
    py::list out;
    for (FPInterfaceDesc* d : Interfaces()) {
        py::dict i;
        i["name"] = Utf8(d->Name());
        i["id"] = py::make_tuple(d->ID().PartA(), d->ID().PartB());
        py::list functions, properties;
        for (const FPFunctionDef& f : d->Functions()) {
            py::dict fd;
            fd["id"] = f.id;
            fd["name"] = Utf8(f.name);
            fd["result"] = Utf8(FPTypeName(f.result));
            fd["kind"] = int(f.result);
            fd["description"] = Utf8(f.description);
            py::list params;
            for (const FPParamDef& p : f.params) params.append(ParamTable(p));
            fd["params"] = params;
            functions.append(fd);
        }
        for (const FPPropertyDef& p : d->Properties()) {
            py::dict pd;
            // Reading and writing are separate calls to _invoke, so the table gives an ID for
            // each.
            pd["getter"] = p.getter;
            pd["setter"] = p.setter;
            pd["name"] = Utf8(p.name);
            pd["type"] = Utf8(FPTypeName(p.type));
            pd["kind"] = int(p.type);
            pd["description"] = Utf8(p.description);
            properties.append(pd);
        }
        i["functions"] = functions;
        i["properties"] = properties;
        out.append(i);
    }
    return out;
}

// The group dialogs of scripts: a Python handler answers the Group Name dialog.
class PyGroupDialogs : public GroupDialogs {
public:
    py::object handler;
    std::optional<std::wstring> askGroupName(const std::wstring& current) override {
        // Invoke runs functions with the GIL released, so it has to be taken before the handler is
        // even looked at. The core lock can stay held meanwhile: CoreWork waits for that lock only
        // after giving up the GIL, so a thread waiting there does not block this line.
        py::gil_scoped_acquire gil;
        if (!handler || handler.is_none()) return std::nullopt;
        // A handler that raises answers Cancel: the error must not cross the C++ frames.
        try {
            const py::object answer = handler(Utf8(current));
            if (answer.is_none()) return std::nullopt;
            // An answer that is not text, such as 5, throws cast_error and counts as Cancel.
            return Wide(answer.cast<std::string>());
        } catch (py::error_already_set& e) {
            e.discard_as_unraisable("tesselcache group name handler");
            return std::nullopt;
        } catch (const py::cast_error&) {
            return std::nullopt;
        }
    }
    // Python has no handler for this dialog, so it always answers without a pick.
    std::optional<ElementPick> chooseElements(const ElementPickRequest&) override { return std::nullopt; }
};

PyGroupDialogs& Dialogs() {
    // Destroying it at exit would drop the reference to the handler when there may be no
    // interpreter left to do so.
    static PyGroupDialogs* dialogs = new PyGroupDialogs; // kept past interpreter shutdown
    return *dialogs;
}

} // namespace

void BindFunctions(py::module_& m) {
#ifdef TS_PYTHON_SCRIPT
    // Hands over a bare pointer, which stays valid because the dialogs object is never deleted.
    SetScriptGroupDialogs(&Dialogs());
#endif
    m.def(
        "set_group_name_handler", [](const py::object& handler) { Dialogs().handler = handler; }, py::arg("handler"),
        "Installs handler(current_name) -> new name, or None for Cancel, as the Group Name dialog\n"
        "renameGroup opens for an empty new name. None removes it: the dialog then answers Cancel.");
    m.def("_interfaces", &Tables, "The published interfaces of the cache object, as tables.");
    // Reopens the class to add a method. CacheObject has to be bound before this runs, since
    // m.attr throws when the name is missing.
    py::class_<PyCacheObject> cls = py::reinterpret_borrow<py::class_<PyCacheObject>>(m.attr("CacheObject"));
    cls.def("_invoke", &Invoke, py::arg("id"), py::arg("positional"), py::arg("keywords"),
            py::arg("progress") = py::none());
}

} // namespace tspy
