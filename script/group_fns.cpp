// The group list and the groups' elements: add, delete, rename, select, mode, elements.

#include "plugin/group_operations.h"
#include "script/cache_fns.h"
#include "script/script_support.h"

#include <cwctype>

namespace TesselTools {

namespace {

// The reference is into the argument itself, so it may be used only while the argument lives.
const std::wstring& Text(const FPValue& v) { return v.asString(); }
FPResult Bool(bool v) { return FPResult::Value(FPValue::Bool(v)); }
// The script error for an unknown group name. deleteGroup, renameGroup and makeGroupElementsUnique
// do not use it: they hand the name on and answer with the Bool they get back.
FPResult NoGroup() { return FPResult::Error(std::wstring(kErrNoGroup)); }

// A bit array result can be no larger than this: a scene may store any element index, and a
// script must not allocate by it. No cache holds this many elements.
constexpr int32_t kMaxBitResult = 1 << 24;

FPResult AddGroupFn(tsCache_obj& obj, const Args& a) {
    const std::wstring& name = Text(a[0]);
    // Without a name the group takes the next free default name and the selection, and the
    // selected group stays.
    if (name.empty()) return Bool(AddGroup(obj, L"", true, true));
    // addSelected is read only on this path; without a name the group takes the selection whatever
    // the script passed.
    return Bool(AddGroup(obj, name, false, a[1].asBool()));
}

FPResult DeleteGroupFn(tsCache_obj& obj, const Args& a) { return Bool(RemoveGroup(obj, Text(a[0]))); }

FPResult RenameGroupFn(tsCache_obj& obj, const Args& a) {
    // The handler may be null, as none is installed at the start; an empty new name then counts as
    // a cancelled dialog.
    return Bool(RenameGroup(obj, Text(a[0]), Text(a[1]), ScriptGroupDialogs()));
}

FPResult GetSelectedGroupFn(tsCache_obj& obj, const Args&) {
    const ElementGroupList& groups = obj.playbackState().groups;
    const int32_t i = groups.selectedIndex();
    // The index is tested at both ends before it is used, and having no selected group gives an
    // empty string, not an error.
    return FPResult::Value(FPValue::String(i >= 0 && i < groups.size() ? std::wstring(groups[i].name()) : std::wstring()));
}

FPResult SetSelectedGroupFn(tsCache_obj& obj, const Args& a) {
    const int32_t i = FindGroup(obj, Text(a[0]));
    if (i < 0) return NoGroup();
    // select answers false when the group is selected already. Nothing has changed then, so the
    // list is not rebuilt.
    if (!obj.playbackState().groups.select(i)) return Bool(false);
    RebuildGroupList(obj);
    return Bool(true);
}

FPResult GetGroupModeFn(tsCache_obj& obj, const Args& a) {
    const int32_t i = FindGroup(obj, Text(a[0]));
    if (i < 0) return NoGroup();
    const GroupMode mode = GroupAt(obj, i).mode();
    // The stored value is tested before it is turned into a name, so a value outside the known
    // modes becomes a script error.
    if (!IsValidGroupMode(mode)) return FPResult::Error(L"Group mode invalid");
    return FPResult::Value(FPValue::Name(std::wstring(GroupModeScriptName(mode))));
}

FPResult SetGroupModeFn(tsCache_obj& obj, const Args& a) {
    std::wstring name = Text(a[1]);
    // The names are matched in lower case, so a script may write #HoldIn for #holdin.
    for (wchar_t& c : name) c = wchar_t(std::towlower(wint_t(c)));
    // The mode is tested before the group, so a bad mode names itself even for a bad group.
    const std::optional<GroupMode> mode = GroupModeFromScriptName(name);
    if (!mode)
        return FPResult::Error(
            L"Invalid mode, expected one of : #delete, #holdin, #holdout, #delay, #setframe, #setmatid");
    // The lookup here serves only the error for an unknown group; SetGroupMode takes the name
    // again, not the index.
    if (FindGroup(obj, Text(a[0])) < 0) return NoGroup();
    SetGroupMode(obj, Text(a[0]), static_cast<int32_t>(*mode));
    return Bool(true);
}

FPResult GetGroupElementsFn(tsCache_obj& obj, const Args& a) {
    const int32_t i = FindGroup(obj, Text(a[0]));
    if (i < 0) return NoGroup();
    const ElementSet& elements = GroupAt(obj, i).elements();
    // back() is taken as the highest element, which relies on the set being in ascending order.
    // Elements 0 and 4 give highest 4 and an array of 5 bits, which a script reads as numbers 1
    // and 5. An empty set gives -1 and so 0 bits. An index of 2^31 - 1 is cut to 2^24 - 1, which
    // also keeps the + 1 below from overflowing.
    const int32_t highest = elements.empty() ? -1 : std::min(elements.back(), kMaxBitResult - 1);
    return FPResult::Value(FPValue::Bits(ElementBits(elements, size_t(highest + 1))));
}

// setGroupElements and addGroupElements: the group's elements become (or gain) the set.
FPResult AssignElements(tsCache_obj& obj, const Args& a, bool add) {
    // The indices are converted first, then the group is looked up, then the cache. An unknown
    // group is therefore an error even without a loaded cache, and only a known group gets the
    // plain false for a missing one.
    const ElementSet marked = MarkedElements(a[1], ScriptElementCount(obj));
    if (FindGroup(obj, Text(a[0])) < 0) return NoGroup();
    if (!ScriptCache(obj)) return Bool(false);
    // add decides between the two script functions: true keeps the group's present elements and
    // adds the marked ones, false replaces them.
    return Bool(SetGroupElements(obj, Text(a[0]), marked, add, false));
}

FPResult SetGroupElementsFn(tsCache_obj& obj, const Args& a) { return AssignElements(obj, a, false); }
FPResult AddGroupElementsFn(tsCache_obj& obj, const Args& a) { return AssignElements(obj, a, true); }

// Keeps the same order of checks as AssignElements, so that the three functions that edit elements
// answer bad input alike.
FPResult RemoveGroupElementsFn(tsCache_obj& obj, const Args& a) {
    const ElementSet marked = MarkedElements(a[1], ScriptElementCount(obj));
    if (FindGroup(obj, Text(a[0])) < 0) return NoGroup();
    if (!ScriptCache(obj)) return Bool(false);
    return Bool(RemoveGroupElements(obj, Text(a[0]), marked));
}

// Takes no indices from the script, so it converts none and does not ask for a loaded cache.
FPResult MakeGroupElementsUniqueFn(tsCache_obj& obj, const Args& a) {
    return Bool(RemoveFromOthers(obj, Text(a[0])));
}

FPResult DeleteAllGroupsFn(tsCache_obj& obj, const Args&) {
    RemoveAllGroups(obj, true);
    return FPResult::Void();
}

// Shared by the functions that work on an existing group, so the name is a[0] in each of them.
// addGroup declares its own, since its name may be left out.
FPParamDef GroupName() { return Positional(L"groupName", FPType::String, L"the group's name"); }
// Goes second, after the group name, because AssignElements and RemoveGroupElementsFn read the
// indices from a[1].
FPParamDef Indices() {
    return Positional(L"indices", FPType::Indices, L"element numbers from 1, as an array or a bit array");
}

// Puts OnCacheObject around each function in one place, so the functions above can take the object
// as a tsCache_obj reference.
void Add(FPInterfaceDesc& d, FunctionID id, const wchar_t* name, FPType result, std::vector<FPParamDef> params,
         const wchar_t* description, CacheFn fn) {
    d.AddFunction({id, name, result, std::move(params), description, OnCacheObject(fn)});
}

} // namespace

// The IDs are fixed and scripts call by these names, so an entry may move within this list but
// should keep both. The declared result type has to match what the function builds, as with Name
// for getGroupMode and BitArray for getGroupElements.
void AddGroupFunctions(FPInterfaceDesc& d) {
    Add(d, kFnAddGroup, L"addGroup", FPType::Bool,
        {Keyword(L"groupName", FPType::String, FPValue::String(L""), L"the new group's name; empty: the next free GroupNNN"),
         Keyword(L"addSelected", FPType::Bool, FPValue::Bool(false), L"the new group takes the element selection")},
        L"Adds a group and selects it. Without a name it is named Group001 (or the next free number), "
        L"holds the element selection and is not selected. False when the name is used.",
        AddGroupFn);
    Add(d, kFnDeleteGroup, L"deleteGroup", FPType::Bool, {GroupName()},
        L"Removes the group; false when there is none of that name.", DeleteGroupFn);
    Add(d, kFnRenameGroup, L"renameGroup", FPType::Bool,
        {GroupName(), Positional(L"newName", FPType::String, L"the new name; empty asks the Group Name dialog")},
        L"Renames the group; false when there is none, or the new name is empty or used.", RenameGroupFn);
    Add(d, kFnGetSelectedGroup, L"getSelectedGroup", FPType::String, {},
        L"The selected group's name; empty when none is selected.", GetSelectedGroupFn);
    Add(d, kFnSetSelectedGroup, L"setSelectedGroup", FPType::Bool, {GroupName()},
        L"Selects the group; false when it is selected already.", SetSelectedGroupFn);
    Add(d, kFnGetGroupMode, L"getGroupMode", FPType::Name, {GroupName()},
        L"The group's mode: #delete, #holdin, #holdout, #delay, #setframe or #setmatid.", GetGroupModeFn);
    Add(d, kFnSetGroupMode, L"setGroupMode", FPType::Bool,
        {GroupName(), Positional(L"mode", FPType::Name, L"delete, holdin, holdout, delay, setframe or setmatid (any case)")},
        L"Sets the group's mode.", SetGroupModeFn);
    Add(d, kFnGetGroupElements, L"getGroupElements", FPType::BitArray, {GroupName()},
        L"The group's elements as a bit array, numbered from 1.", GetGroupElementsFn);
    Add(d, kFnSetGroupElements, L"setGroupElements", FPType::Bool, {GroupName(), Indices()},
        L"The group's elements become the given ones; false without a loaded cache.", SetGroupElementsFn);
    Add(d, kFnAddGroupElements, L"addGroupElements", FPType::Bool, {GroupName(), Indices()},
        L"The group gains the given elements; false without a loaded cache.", AddGroupElementsFn);
    Add(d, kFnRemoveGroupElements, L"removeGroupElements", FPType::Bool, {GroupName(), Indices()},
        L"The group loses the given elements; false without a loaded cache.", RemoveGroupElementsFn);
    Add(d, kFnMakeGroupElementsUnique, L"makeGroupElementsUnique", FPType::Bool, {GroupName()},
        L"Every other group loses this group's elements; false when there is no such group.",
        MakeGroupElementsUniqueFn);
    // Declared Void, as DeleteAllGroupsFn answers nothing; a script cannot tell from the call
    // whether there were groups to remove.
    Add(d, kFnDeleteAllGroups, L"deleteAllGroups", FPType::Void, {}, L"Removes every group.", DeleteAllGroupsFn);
}

} // namespace TesselTools
