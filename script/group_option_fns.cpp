// The options of one group: enabled, delay, delete by age or distance, material ID.

#include "plugin/group_operations.h"
#include "script/cache_fns.h"
#include "script/script_support.h"

#include <algorithm>
#include <cwchar>

namespace TesselTools {

namespace {

// A getter answers one option of the named group.
template <class Get> FPResult GetOption(tsCache_obj& obj, const Args& a, Get get) {
    // The name is turned into an index on each call and the index is used at once, so a group list
    // that changes between two calls cannot leave a stale index behind.
    const int32_t i = FindGroup(obj, a[0].asString());
    // FindGroup answers -1 for an unknown name, and GroupAt subscripts the group list without a
    // test of its own, so this check has to come first.
    if (i < 0) return FPResult::Error(std::wstring(kErrNoGroup));
    return FPResult::Value(get(GroupAt(obj, i)));
}

// A setter runs the undoable edit; the edit itself leaves an unchanged value unrecorded.
template <class Set> FPResult SetOption(tsCache_obj& obj, const Args& a, Set set) {
    const std::wstring& name = a[0].asString();
    // The lookup is just an existence test here: its index is dropped, because the edit functions
    // take the group's name.
    if (FindGroup(obj, name) < 0) return FPResult::Error(std::wstring(kErrNoGroup));
    set(name, a[1]);
    // True means that the group was found and the edit was called; a value equal to the current
    // one answers true as well.
    return FPResult::Value(FPValue::Bool(true));
}

FPResult GetEnabled(tsCache_obj& o, const Args& a) {
    return GetOption(o, a, [](const ElementGroup& g) { return FPValue::Bool(g.enabled()); });
}
FPResult SetEnabled(tsCache_obj& o, const Args& a) {
    // The lambda may hold the object by reference because SetOption calls it before returning and
    // does not store it.
    return SetOption(o, a, [&](const std::wstring& n, const FPValue& v) { SetGroupEnabled(o, n, v.asBool()); });
}
FPResult GetDelay(tsCache_obj& o, const Args& a) {
    return GetOption(o, a, [](const ElementGroup& g) { return FPValue::Float(g.delay()); });
}
FPResult SetDelay(tsCache_obj& o, const Args& a) {
    // The delay is passed on as given, negative values included; the clamp to 0 belongs to the two
    // delete thresholds.
    return SetOption(o, a, [&](const std::wstring& n, const FPValue& v) { SetGroupDelay(o, n, v.asFloat()); });
}
FPResult GetByAge(tsCache_obj& o, const Args& a) {
    return GetOption(o, a, [](const ElementGroup& g) { return FPValue::Bool(g.deleteByAge()); });
}
FPResult SetByAge(tsCache_obj& o, const Args& a) {
    return SetOption(o, a, [&](const std::wstring& n, const FPValue& v) { SetGroupDeleteByAge(o, n, v.asBool()); });
}
FPResult GetAge(tsCache_obj& o, const Args& a) {
    return GetOption(o, a, [](const ElementGroup& g) { return FPValue::Float(g.deleteAge()); });
}
// Negative thresholds store 0; clamped before the edit compares, so -1 on a group at 0 is
// an unchanged value and records nothing.
FPResult SetAge(tsCache_obj& o, const Args& a) {
    return SetOption(o, a, [&](const std::wstring& n, const FPValue& v) {
        // For example, -2.5 becomes 0 and 12.5 stays 12.5.
        SetGroupDeleteAge(o, n, std::max(v.asFloat(), 0.0f));
    });
}
FPResult GetByDistance(tsCache_obj& o, const Args& a) {
    return GetOption(o, a, [](const ElementGroup& g) { return FPValue::Bool(g.deleteByDistance()); });
}
FPResult SetByDistance(tsCache_obj& o, const Args& a) {
    return SetOption(o, a,
                     [&](const std::wstring& n, const FPValue& v) { SetGroupDeleteByDistance(o, n, v.asBool()); });
}
FPResult GetDistance(tsCache_obj& o, const Args& a) {
    return GetOption(o, a, [](const ElementGroup& g) { return FPValue::Float(g.deleteDistance()); });
}
FPResult SetDistance(tsCache_obj& o, const Args& a) {
    return SetOption(o, a, [&](const std::wstring& n, const FPValue& v) {
        // Same rule as for the age: a distance of -3 is handed to the edit as 0.
        SetGroupDeleteDistance(o, n, std::max(v.asFloat(), 0.0f));
    });
}
FPResult GetMatID(tsCache_obj& o, const Args& a) {
    // Material IDs are stored from 0 and shown to scripts from 1, so a stored 4 reads as 5.
    // SetMatID takes the 1 off again; the two offsets must change together.
    return GetOption(o, a, [](const ElementGroup& g) { return FPValue::Int(g.groupMatID() + 1); });
}

// Builds the whole message for a rejected ID: 100 gives "Material ID out of range (1-99) < 1 or >
// 99: 100". The %g format keeps six significant digits, so 1234567 is shown as 1.23457e+06, and
// any 32-bit value fits the buffer.
std::wstring MatIDError(int32_t v) {
    wchar_t value[32];
    std::swprintf(value, 32, L"%g", double(v));
    return std::wstring(L"Material ID out of range (1-99)") + L" < " + L"1" + L" or > " + L"99" + L": " + value;
}

// Does not go through SetOption, because the range test must sit between the group lookup and the
// edit and can fail with an error of its own. With both an unknown group and a bad ID, the missing
// group is what gets reported.
FPResult SetMatID(tsCache_obj& o, const Args& a) {
    const std::wstring& name = a[0].asString();
    if (FindGroup(o, name) < 0) return FPResult::Error(std::wstring(kErrNoGroup));
    const int32_t v = a[1].asInt();
    // The upper bound follows kMaxGroupMatID, which counts from 0, while MatIDError spells out its
    // limits as text; a new maximum needs both changed.
    if (v < 1 || v > ElementGroup::kMaxGroupMatID + 1) return FPResult::Error(MatIDError(v));
    SetGroupMatID(o, name, v - 1);
    return FPResult::Value(FPValue::Bool(true));
}

// One published function. A null value field is what marks a row as a getter;
// AddGroupOptionFunctions decides both the parameter list and the result type by it.
struct OptionRow {
    FunctionID id;
    const wchar_t* name;
    FPType type;          // result of a getter, value of a setter
    const wchar_t* value; // the setter's parameter name; null for a getter
    const wchar_t* description;
    CacheFn fn;
};

// The type in a row must agree with the accessor its handler uses (asBool, asFloat or asInt), as
// nothing else ties the two together. A getter and its setter share one type, so a script can pass
// back what it read.
constexpr OptionRow kOptions[] = {
    {kFnGetGroupEnabled, L"getGroupEnabled", FPType::Bool, nullptr, L"Whether the group acts.", GetEnabled},
    {kFnSetGroupEnabled, L"setGroupEnabled", FPType::Bool, L"enabled", L"Turns the group on or off.", SetEnabled},
    {kFnGetGroupDelay, L"getGroupDelay", FPType::Float, nullptr, L"The group's delay, in frames.", GetDelay},
    {kFnSetGroupDelay, L"setGroupDelay", FPType::Float, L"delay", L"Sets the group's delay, in frames.", SetDelay},
    {kFnGetGroupDeleteByAge, L"getGroupDeleteByAge", FPType::Bool, nullptr,
     L"Whether the group deletes its elements by age.", GetByAge},
    {kFnSetGroupDeleteByAge, L"setGroupDeleteByAge", FPType::Bool, L"byAge",
     L"Turns deleting by age on or off.", SetByAge},
    {kFnGetGroupDeleteAge, L"getGroupDeleteAge", FPType::Float, nullptr, L"The age, in frames, at which elements go.",
     GetAge},
    {kFnSetGroupDeleteAge, L"setGroupDeleteAge", FPType::Float, L"age",
     L"Sets the age at which elements go; negative values store 0.", SetAge},
    {kFnGetGroupDeleteByDistance, L"getGroupDeleteByDistance", FPType::Bool, nullptr,
     L"Whether the group deletes its elements by distance.", GetByDistance},
    {kFnSetGroupDeleteByDistance, L"setGroupDeleteByDistance", FPType::Bool, L"byDistance",
     L"Turns deleting by distance on or off.", SetByDistance},
    {kFnGetGroupDeleteDistance, L"getGroupDeleteDistance", FPType::Float, nullptr,
     L"The distance at which elements go.", GetDistance},
    {kFnSetGroupDeleteDistance, L"setGroupDeleteDistance", FPType::Float, L"dist",
     L"Sets the distance at which elements go; negative values store 0.", SetDistance},
    {kFnGetGroupMatID, L"getGroupMatID", FPType::Int, nullptr, L"The group's material ID, 1 to 99.", GetMatID},
    {kFnSetGroupMatID, L"setGroupMatID", FPType::Int, L"matID", L"Sets the group's material ID, 1 to 99.", SetMatID},
};

} // namespace

// Turns each row into a descriptor entry. The row for getGroupDelay gives one parameter,
// groupName, and a Float result; the row for setGroupDelay gives groupName and a Float named
// delay, and a Bool result.
void AddGroupOptionFunctions(FPInterfaceDesc& d) {
    for (const OptionRow& r : kOptions) {
        // The order of the parameters is the order the handlers read: a[0] is the group's name and
        // a[1] the new value.
        std::vector<FPParamDef> params{Positional(L"groupName", FPType::String, L"the group's name")};
        if (r.value) params.push_back(Positional(r.value, r.type, L"the new value"));
        d.AddFunction({r.id, r.name, r.value ? FPType::Bool : r.type, std::move(params), r.description,
                       OnCacheObject(r.fn)});
    }
}

} // namespace TesselTools
