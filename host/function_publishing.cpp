// Interface descriptors: the table of functions and properties, and calls by ID.

#include "host/function_publishing.h"

#include <algorithm>
#include <cwctype>

FPInterfaceDesc::FPInterfaceDesc(Interface_ID id, std::wstring name, FPInterfaceKind kind)
    : id_(id), name_(std::move(name)), kind_(kind) {}

// One ID space covers functions, getters and setters. FP_NO_FUNCTION never counts as taken, so any
// number of read-only properties can carry it as their setter.
bool FPInterfaceDesc::Taken(FunctionID id) const {
    return id != FP_NO_FUNCTION && (FindFunction(id) || FindProperty(id));
}

namespace {
// Keywords follow the positional parameters, as calls give them.
bool KeywordsLast(const std::vector<FPParamDef>& params) {
    // True for an empty list and for a list of one kind; positional, keyword, positional gives
    // false. The FPArgs form of Invoke depends on this order, since it uses the count of
    // positional parameters as the index of the first keyword one.
    return std::is_partitioned(params.begin(), params.end(), [](const FPParamDef& p) { return !p.keyword; });
}

// Script names ignore case, as the host's scripting language does.
bool SameName(std::wstring_view a, std::wstring_view b) {
    // The sizes are compared first because this form of std::equal takes no end for b and would
    // read past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(wint_t(x)) == std::towlower(wint_t(y));
           });
}

std::wstring CountError(const std::wstring& name, size_t wanted, size_t got) {
    return L"Argument count error: " + name + L" wanted " + std::to_wstring(wanted) + L", got " +
           std::to_wstring(got);
}
} // namespace

bool FPInterfaceDesc::AddFunction(FPFunctionDef def) {
    // Every check comes before the push, so a refused definition leaves the table as it was.
    // Functions and properties share their names as well as their IDs. An empty handler is refused
    // here because Invoke calls it without testing it.
    if (def.id == FP_NO_FUNCTION || Taken(def.id) || FindFunction(def.name) || FindProperty(def.name) ||
        !KeywordsLast(def.params) || !def.handler)
        return false;
    // Growing the vector can move its entries, so pointers from an earlier FindFunction don't
    // outlive this call.
    functions_.push_back(std::move(def));
    return true;
}

bool FPInterfaceDesc::AddProperty(FPPropertyDef def) {
    // Getter and setter need different IDs because Invoke tells a read from a write by the ID
    // alone. The setter's ID and its handler come together or not at all: ID 5 with an empty set
    // is refused, and so is a set without an ID.
    if (def.getter == FP_NO_FUNCTION || def.getter == def.setter || Taken(def.getter) || Taken(def.setter) ||
        FindFunction(def.name) || FindProperty(def.name) || !def.get || (def.setter != FP_NO_FUNCTION) != bool(def.set))
        return false;
    properties_.push_back(std::move(def));
    return true;
}

const FPFunctionDef* FPInterfaceDesc::FindFunction(FunctionID id) const {
    for (const FPFunctionDef& f : functions_)
        if (f.id == id) return &f;
    return nullptr;
}

const FPFunctionDef* FPInterfaceDesc::FindFunction(std::wstring_view name) const {
    for (const FPFunctionDef& f : functions_)
        if (f.name == name) return &f;
    return nullptr;
}

const FPPropertyDef* FPInterfaceDesc::FindProperty(FunctionID id) const {
    // Without this test FP_NO_FUNCTION would match the setter field of the first read-only
    // property, and Invoke would go on to call its empty set handler.
    if (id == FP_NO_FUNCTION) return nullptr;
    for (const FPPropertyDef& p : properties_)
        if (p.getter == id || p.setter == id) return &p;
    return nullptr;
}

const FPPropertyDef* FPInterfaceDesc::FindProperty(std::wstring_view name) const {
    for (const FPPropertyDef& p : properties_)
        if (p.name == name) return &p;
    return nullptr;
}

namespace {
// Every argument converted to its parameter's type; an unset keyword keeps its default as
// it is (an undefined default means "not given" to the function).
bool ConvertArgs(const std::vector<FPParamDef>& params, const std::vector<FPValue>& args,
                 const std::vector<bool>& given, std::vector<FPValue>& out, std::wstring& error) {
    out.resize(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        const FPValue& v = given[i] ? args[i] : params[i].defaultValue;
        // A keyword passed explicitly as undefined also takes this path when its default is
        // undefined. With a default of 3 and type Int, an explicit undefined goes to ConvertValue
        // instead and fails.
        if (params[i].keyword && v.undefined() && params[i].defaultValue.undefined()) {
            out[i] = v;
        } else if (!ConvertValue(v, params[i].type, out[i])) {
            error = L"Unable to convert: " + FormatValue(v) + L" to type: " + FPTypeName(params[i].type);
            return false;
        }
    }
    return true;
}
} // namespace

FPResult FPInterfaceDesc::Invoke(FunctionID id, ReferenceTarget& object, const std::vector<FPValue>& args) const {
    std::vector<FPValue> converted;
    std::wstring error;
    if (const FPFunctionDef* f = FindFunction(id)) {
        // Keywords count here too: two positional parameters and one keyword want exactly three
        // values.
        if (args.size() != f->params.size()) return FPResult::Error(CountError(f->name, f->params.size(), args.size()));
        if (!ConvertArgs(f->params, args, std::vector<bool>(args.size(), true), converted, error))
            return FPResult::Error(error);
        return f->handler(object, converted);
    }
    if (const FPPropertyDef* p = FindProperty(id)) {
        if (id == p->getter) {
            if (!args.empty()) return FPResult::Error(CountError(p->name, 0, args.size()));
            return p->get(object, args);
        }
        // FindProperty matched but the ID is not the getter's, so this is the setter, and
        // AddProperty has made sure that set is callable.
        if (args.size() != 1) return FPResult::Error(CountError(p->name, 1, args.size()));
        FPValue v;
        if (!ConvertValue(args[0], p->type, v))
            return FPResult::Error(L"Unable to convert: " + FormatValue(args[0]) + L" to type: " + FPTypeName(p->type));
        return p->set(object, {v});
    }
    return FPResult::Error(L"No function with ID " + std::to_wstring(id) + L" in interface " + name_);
}

FPResult FPInterfaceDesc::Invoke(FunctionID id, ReferenceTarget& object, const FPArgs& args) const {
    const FPFunctionDef* f = FindFunction(id);
    if (!f) {
        // An unknown ID with keywords falls through to the other Invoke, which reports the ID
        // rather than the keywords.
        if (!args.keywords.empty() && FindProperty(id))
            return FPResult::Error(L"Properties take no keyword arguments: " + FindProperty(id)->name);
        return Invoke(id, object, args.positional);
    }
    const auto& params = f->params;
    const size_t positional = size_t(std::count_if(params.begin(), params.end(), [](const FPParamDef& p) { return !p.keyword; }));
    // Extra positional values don't spill over into keywords: with two positional parameters and
    // one keyword, three values give "wanted 2, got 3".
    if (args.positional.size() > positional) return FPResult::Error(CountError(f->name, positional, args.positional.size()));

    std::vector<FPValue> values(params.size());
    std::vector<bool> given(params.size(), false);
    for (size_t i = 0; i < args.positional.size(); ++i) values[i] = args.positional[i], given[i] = true;
    // A keyword may also name a positional parameter, so a front end can pass every
    // argument by name.
    for (const auto& [name, value] : args.keywords) {
        const auto& keyword = name; // clang 14 cannot capture a structured binding
        const auto it =
            std::find_if(params.begin(), params.end(), [&](const FPParamDef& p) { return SameName(p.name, keyword); });
        if (it == params.end()) return FPResult::Error(L"Unknown keyword argument: " + name + L" for " + f->name);
        const size_t i = size_t(it - params.begin());
        // Catches both a keyword repeated in the call and one that names a parameter already
        // filled by position.
        if (given[i]) return FPResult::Error(L"Argument given twice: " + it->name + L" for " + f->name);
        values[i] = value, given[i] = true;
    }
    // Only the positional range is counted, so a given keyword can't stand in for a missing
    // positional argument. With parameters a, b and keyword k, passing a and k gives "wanted 2,
    // got 1".
    const size_t filled = size_t(std::count(given.begin(), given.begin() + std::ptrdiff_t(positional), true));
    if (filled < positional) return FPResult::Error(CountError(f->name, positional, filled));

    std::vector<FPValue> converted;
    std::wstring error;
    if (!ConvertArgs(params, values, given, converted, error)) return FPResult::Error(error);
    return f->handler(object, converted);
}
