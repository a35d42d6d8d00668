/*
 * Carries out the edits to a cache object's groups and element selection and records them for
 * undo. An edit of a named group looks it up first, answers false when there is none, and usually
 * leaves early with true when nothing would change. Otherwise it opens a hold, records the old
 * state, makes the change and accepts the hold under a label; redrawing comes after that. The
 * groups and the pb_elementFrames table are separate stores with separate undo records, so adding
 * and removing groups has to update both. Selection edits use their own pair, PutSelectionRestore
 * and selectionChanged.
 */
#include "plugin/group_operations.h"

#include "cachefile/reader.h"
#include "host/interface.h"
#include "host/undo.h"
#include "plugin/cache_object.h"
#include "plugin/group_dialogs.h"
#include "plugin/group_restore.h"
#include "plugin/group_strings.h"

#include <memory>
#include <optional>
#include <utility>

namespace TesselTools {

// Drops only the mesh, where GroupRefresh invalidates the object, because a new selection leaves
// the groups as they were. Dependents get the full change before the redraw and the narrower
// selection and display change after it.
void tsCache_obj::selectionChanged(bool redraw) {
    forgetMesh();
    NotifyDependents(REFMSG_CHANGE, PART_ALL);
    if (redraw) {
        Interface* ip = GetCOREInterface();
        ip->RedrawViews(ip->GetTime());
    }
    NotifyDependents(REFMSG_CHANGE, PART_SELECT | PART_DISPLAY);
}

void GroupRefresh(tsCache_obj& obj, bool redraw) {
    obj.invalidate();
    if (redraw) {
        Interface* ip = GetCOREInterface();
        ip->RedrawViews(ip->GetTime());
    }
}

// The panel pointer is null while no panel is attached, so edits made without a user interface
// pass through here without effect.
void RebuildGroupList(tsCache_obj& obj) {
    if (GroupPanel* panel = obj.groupEdit().panel) panel->rebuildGroupList();
}

// Has to run before the change, while obj still holds the old groups. Without an open hold nothing
// is recorded and held keeps its value.
void PutGroupsRestore(tsCache_obj& obj) {
    if (!theHold.Holding()) return;
    theHold.Put(std::make_unique<Restore_Groups>(obj));
    obj.groupEdit().held = true;
}

void PutSelectionRestore(tsCache_obj& obj) {
    if (!theHold.Holding()) return;
    theHold.Put(std::make_unique<Restore_Selection>(obj));
    obj.groupEdit().held = true;
}

namespace {

ElementGroupList& Groups(tsCache_obj& obj) { return obj.playbackState().groups; }

// The start of every recorded group edit: a hold (when none is open) and the record.
void BeginGroupsEdit(tsCache_obj& obj) {
    // Each path after this call must end in Accept or Cancel, or the hold stays open. Checks and
    // dialogs that can end an edit early therefore come before it.
    theHold.Begin();
    PutGroupsRestore(obj);
}

void Accept(const ResString& label) { theHold.Accept(label); }

// The frame table's entries as they are, for undo; the block records none itself.
void PutFramesRestore(tsCache_obj& obj) {
    if (theHold.Holding()) theHold.Put(std::make_unique<FloatTabRestore>(obj.params(), pb_elementFrames));
}

// The reader of a cache that loaded, or null.
const tsCacheReader* LoadedReader(tsCache_obj& obj) {
    // A reader can exist without being usable, so it must be both loaded and not failed before its
    // elements are counted or offered in a dialog.
    const tsCacheReader* r = obj.reader();
    return r && r->isLoaded() && !r->hasFailed() ? r : nullptr;
}

int32_t LoadedElementCount(tsCache_obj& obj) {
    const tsCacheReader* r = LoadedReader(obj);
    return r ? r->cacheNumNodes() : 0;
}

// The selected group's control shows the new value; a new mode lays the whole area out.
void ShowField(tsCache_obj& obj, int32_t index, GroupField field) {
    GroupPanel* panel = obj.groupEdit().panel;
    if (!panel || index != Groups(obj).selectedIndex()) return;
    if (field == GroupField::Mode) panel->refreshGroupArea();
    else panel->showGroupField(field);
}

// One option edit: same(group) tells an unchanged value, change(group) sets it, and
// refresh(group), asked after the change, whether playback can show a difference.
template <class Same, class Change, class Refresh>
bool EditGroupOption(tsCache_obj& obj, std::wstring_view name, bool undoable, GroupField field,
                     const ResString& label, Same same, Change change, Refresh refresh) {
    ElementGroupList& groups = Groups(obj);
    const int32_t i = groups.find(name);
    if (i < 0) return false;
    // An unchanged value counts as success but leaves no undo step and no redraw. Float options
    // are compared exactly, so any difference, however small, is an edit.
    if (same(groups[i])) return true;
    // When undoable is false the change is not recorded at all, not even in a hold that the caller
    // has open.
    if (undoable) BeginGroupsEdit(obj);
    change(groups[i]);
    ShowField(obj, i, field);
    if (undoable) Accept(label);
    // Setting the delay of a disabled group from 0 to 5 is stored and shown in the panel, but the
    // views are not redrawn because Enabled answers false.
    if (refresh(groups[i])) GroupRefresh(obj);
    return true;
}

bool Enabled(const ElementGroup& g) { return g.enabled(); }

// The Group Name dialog until it gives a name that is free, or is cancelled.
std::optional<std::wstring> AskFreeName(const ElementGroupList& groups, GroupDialogs* dialogs) {
    if (!dialogs) return std::nullopt;
    // The suggestion is already free, so accepting it unchanged ends the loop at once. An empty or
    // taken answer becomes the starting text of the next round, letting the user correct it
    // instead of typing it again.
    std::wstring name = groups.uniqueName(L"Group001");
    for (;;) {
        std::optional<std::wstring> answer = dialogs->askGroupName(name);
        if (!answer) return std::nullopt;
        name = std::move(*answer);
        if (!name.empty() && groups.find(name) < 0) return name;
    }
}

} // namespace

// Group options ----------------------------------------------------------------------------

bool SetGroupEnabled(tsCache_obj& obj, std::wstring_view name, bool on, bool undoable) {
    // The refresh test is constant here: switching a group off changes playback as much as
    // switching it on, and asking Enabled after the change would miss the first case.
    return EditGroupOption(
        obj, name, undoable, GroupField::Enabled, kUndoToggleGroup,
        [on](const ElementGroup& g) { return g.enabled() == on; }, [on](ElementGroup& g) { g.setEnabled(on); },
        [](const ElementGroup&) { return true; });
}

bool ToggleGroupEnabled(tsCache_obj& obj, std::wstring_view name, bool undoable) {
    const int32_t i = Groups(obj).find(name);
    // The index is tested before it is used, since find gives a negative one for an unknown name.
    return i >= 0 && SetGroupEnabled(obj, name, !Groups(obj)[i].enabled(), undoable);
}

bool SetGroupRespectActivation(tsCache_obj& obj, std::wstring_view name, bool on, bool undoable) {
    return EditGroupOption(
        obj, name, undoable, GroupField::RespectActivation, kUndoToggleGroupTrigger,
        [on](const ElementGroup& g) { return g.respectActivation() == on; },
        [on](ElementGroup& g) { g.setRespectActivation(on); }, Enabled);
}

bool SetGroupMode(tsCache_obj& obj, std::wstring_view name, int32_t mode, bool undoable) {
    return EditGroupOption(
        obj, name, undoable, GroupField::Mode, kUndoGroupMode,
        [mode](const ElementGroup& g) { return static_cast<int32_t>(g.mode()) == mode; },
        [mode](ElementGroup& g) { g.setMode(mode); }, Enabled);
}

bool SetGroupDelay(tsCache_obj& obj, std::wstring_view name, float frames, bool undoable) {
    return EditGroupOption(
        obj, name, undoable, GroupField::Delay, kUndoGroupOffset,
        [frames](const ElementGroup& g) { return g.delay() == frames; },
        [frames](ElementGroup& g) { g.setDelay(frames); }, Enabled);
}

bool SetGroupMatID(tsCache_obj& obj, std::wstring_view name, int32_t matID, bool undoable) {
    return EditGroupOption(
        obj, name, undoable, GroupField::MatID, kUndoGroupMatID,
        [matID](const ElementGroup& g) { return g.groupMatID() == matID; },
        [matID](ElementGroup& g) { g.setGroupMatID(matID); }, Enabled);
}

bool SetGroupDeleteByAge(tsCache_obj& obj, std::wstring_view name, bool on, bool undoable) {
    return EditGroupOption(
        obj, name, undoable, GroupField::DeleteByAge, kUndoGroupByAge,
        [on](const ElementGroup& g) { return g.deleteByAge() == on; },
        [on](ElementGroup& g) { g.setDeleteByAge(on); }, Enabled);
}

bool SetGroupDeleteAge(tsCache_obj& obj, std::wstring_view name, float frames, bool undoable) {
    // A new age matters only while the group is enabled and deletes by age; otherwise it is stored
    // without a redraw. SetGroupDeleteDistance applies the same rule to its own switch.
    return EditGroupOption(
        obj, name, undoable, GroupField::DeleteAge, kUndoGroupAge,
        [frames](const ElementGroup& g) { return g.deleteAge() == frames; },
        [frames](ElementGroup& g) { g.setDeleteAge(frames); },
        [](const ElementGroup& g) { return g.enabled() && g.deleteByAge(); });
}

bool SetGroupDeleteByDistance(tsCache_obj& obj, std::wstring_view name, bool on, bool undoable) {
    return EditGroupOption(
        obj, name, undoable, GroupField::DeleteByDistance, kUndoGroupByDistance,
        [on](const ElementGroup& g) { return g.deleteByDistance() == on; },
        [on](ElementGroup& g) { g.setDeleteByDistance(on); }, Enabled);
}

bool SetGroupDeleteDistance(tsCache_obj& obj, std::wstring_view name, float distance, bool undoable) {
    return EditGroupOption(
        obj, name, undoable, GroupField::DeleteDistance, kUndoGroupDistance,
        [distance](const ElementGroup& g) { return g.deleteDistance() == distance; },
        [distance](ElementGroup& g) { g.setDeleteDistance(distance); },
        [](const ElementGroup& g) { return g.enabled() && g.deleteByDistance(); });
}

// List and element-set edits ---------------------------------------------------------------

bool AddGroup(tsCache_obj& obj, std::wstring name, bool useDefaultName, bool fillFromSelection,
              GroupDialogs* dialogs) {
    ElementGroupList& groups = Groups(obj);
    // useDefaultName wins over any name passed in. Otherwise an empty name means asking the user,
    // which fails when dialogs is null. The question comes before the hold, so cancelling it
    // leaves nothing to undo.
    if (!useDefaultName && name.empty()) {
        std::optional<std::wstring> asked = AskFreeName(groups, dialogs);
        if (!asked) return false;
        name = std::move(*asked);
    }
    BeginGroupsEdit(obj);
    // A refused append cancels the hold, which drops the groups record with it.
    if (!(useDefaultName ? groups.appendDefault() : groups.appendNamed(std::move(name)))) {
        theHold.Cancel();
        return false;
    }
    // The new group is at the end, and its frame entry must get the same index: with three groups
    // before, last is 3, the table grows to 4 and entry 3 is set to 0.
    const int32_t last = groups.size() - 1;
    if (fillFromSelection) groups[last].setElements(obj.elementSelection());
    // Must come before SetCount, or undo would bring back the table with the new entry already in
    // it.
    PutFramesRestore(obj);
    IParamBlock2& b = obj.params();
    b.SetCount(pb_elementFrames, groups.size());
    b.SetValue(pb_elementFrames, GetCOREInterface()->GetTime(), 0.0f, last);
    RebuildGroupList(obj);
    Accept(kUndoAddGroup);
    if (groups[last].enabled()) GroupRefresh(obj);
    return true;
}

bool RemoveGroup(tsCache_obj& obj, std::wstring_view name) {
    ElementGroupList& groups = Groups(obj);
    // The index is taken before the erase because the frame entry at the same position is deleted
    // afterwards, when the name can no longer be found.
    const int32_t i = groups.find(name);
    if (i < 0) return false;
    const std::wstring key(name); // name may view the group that goes
    BeginGroupsEdit(obj);
    groups.erase(key);
    IParamBlock2& b = obj.params();
    // The table may be shorter than the group list, and then there is no entry to record or
    // delete. Removing B from A, B, C deletes entry 1, so C's entry moves down to 1 together with
    // its group.
    if (i < b.Count(pb_elementFrames)) {
        PutFramesRestore(obj);
        b.Delete(pb_elementFrames, i, 1);
    }
    RebuildGroupList(obj);
    Accept(kUndoRemoveGroup);
    GroupRefresh(obj);
    return true;
}

void RemoveAllGroups(tsCache_obj& obj, bool undoable) {
    if (undoable) BeginGroupsEdit(obj);
    Groups(obj).clear();
    // The frames are still untouched at this point; clearing the groups does not alter the
    // parameter block, so the record holds the old entries.
    if (undoable) PutFramesRestore(obj);
    obj.params().SetCount(pb_elementFrames, 0);
    RebuildGroupList(obj);
    if (undoable) Accept(kUndoRemoveAllGroups);
    GroupRefresh(obj);
}

bool RenameGroup(tsCache_obj& obj, std::wstring_view name, std::wstring newName, GroupDialogs* dialogs) {
    ElementGroupList& groups = Groups(obj);
    const int32_t i = groups.find(name);
    if (i < 0) return false;
    // name may view the string that rename replaces, so the lookup and the dialog's starting text
    // use a copy.
    const std::wstring key(name);
    if (newName.empty()) {
        std::optional<std::wstring> asked = dialogs ? dialogs->askGroupName(key) : std::nullopt;
        if (!asked) return false;
        newName = std::move(*asked);
    }
    if (newName == key) return true;
    BeginGroupsEdit(obj);
    // A refused name ends the edit with false and is not asked for again, unlike in AskFreeName.
    if (!groups.rename(key, std::move(newName))) {
        theHold.Cancel();
        return false;
    }
    RebuildGroupList(obj);
    Accept(kUndoRenameGroup);
    return true;
}

bool MoveGroup(tsCache_obj& obj, std::wstring_view name, int32_t direction) {
    ElementGroupList& groups = Groups(obj);
    const int32_t i = groups.find(name);
    if (i < 0 || direction == 0) return false;
    // A group already at the end it is pushed towards counts as moved: index 0 with direction -1
    // returns true and records nothing. A direction of 0 is refused above.
    if ((direction < 0 && i == 0) || (direction > 0 && i == groups.size() - 1)) return true;
    const std::wstring key(name);
    BeginGroupsEdit(obj);
    groups.moveBy(key, direction);
    Accept(kUndoMoveGroup);
    RebuildGroupList(obj);
    GroupRefresh(obj);
    return true;
}

bool SetGroupElements(tsCache_obj& obj, std::wstring_view name, ElementSet elements, bool add, bool exclusive) {
    ElementGroupList& groups = Groups(obj);
    const int32_t i = groups.find(name);
    if (i < 0) return false;
    // The union goes into the by-value parameter, so the group keeps its old elements until the
    // undo record has been put.
    if (add) elements.unite(groups[i].elements());
    // An exclusive assignment cannot stop here even when the set is the same, because other groups
    // may still hold some of these elements.
    if (!exclusive && elements == groups[i].elements()) return true;
    const std::wstring key(name);
    BeginGroupsEdit(obj);
    groups.assignElements(key, std::move(elements), exclusive);
    Accept(kUndoGroupNodes);
    RebuildGroupList(obj);
    if (groups[i].enabled()) GroupRefresh(obj);
    return true;
}

bool RemoveGroupElements(tsCache_obj& obj, std::wstring_view name, const ElementSet& elements) {
    ElementGroupList& groups = Groups(obj);
    const int32_t i = groups.find(name);
    if (i < 0) return false;
    // Works on a copy so that the result can be compared before a hold is opened. Taking {2, 9}
    // from {1, 2, 3} leaves {1, 3}; taking {9} alone changes nothing and records nothing.
    ElementSet rest = groups[i].elements();
    rest.subtract(elements);
    if (rest == groups[i].elements()) return true; // an empty group included
    const std::wstring key(name);
    BeginGroupsEdit(obj);
    groups.assignElements(key, std::move(rest), false);
    Accept(kUndoRemoveGroupNodes);
    RebuildGroupList(obj);
    if (groups[i].enabled()) GroupRefresh(obj);
    return true;
}

bool RemoveFromOthers(tsCache_obj& obj, std::wstring_view name) {
    ElementGroupList& groups = Groups(obj);
    const int32_t i = groups.find(name);
    if (i < 0) return false;
    // An empty group has no elements that the other groups could share, so there is nothing to
    // take from them.
    if (groups[i].elements().empty()) return true;
    const std::wstring key(name);
    BeginGroupsEdit(obj);
    groups.removeFromOthers(key);
    Accept(kUndoGroupNodes);
    RebuildGroupList(obj);
    if (groups[i].enabled()) GroupRefresh(obj);
    return true;
}

bool SetGroupElementsByDialog(tsCache_obj& obj, std::wstring_view name, GroupDialogs& dialogs) {
    const tsCacheReader* reader = LoadedReader(obj);
    const int32_t i = Groups(obj).find(name);
    if (!reader || i < 0) return false;
    // The copy outlasts the dialog, and SetGroupElements looks the group up again by it; a group
    // that has gone by then gives false.
    const std::wstring key(name);
    ElementPickRequest request{std::wstring(kStrSelectGroupElementsTitle),
                               std::wstring(kStrSelectGroupElementsPrompt), obj.groupEdit().elementFilter,
                               Groups(obj)[i].elements(), reader};
    std::optional<ElementPick> pick = dialogs.chooseElements(request);
    if (!pick) return false;
    // The filter is kept for the next opening even if the chosen elements turn out to be
    // unchanged. Cancel leaves the earlier filter in place.
    obj.groupEdit().elementFilter = std::move(pick->filter);
    return SetGroupElements(obj, key, std::move(pick->selection), false, false);
}

// Element selection ------------------------------------------------------------------------

bool SelectGroupElements(tsCache_obj& obj, std::wstring_view name) {
    ElementGroupList& groups = Groups(obj);
    const int32_t i = groups.find(name);
    if (i < 0) return false;
    // Needs no loaded cache: the group's indices are copied as they are, without a check against
    // an element count.
    if (obj.elementSelection() == groups[i].elements()) return true;
    theHold.Begin();
    PutSelectionRestore(obj);
    obj.elementSelection() = groups[i].elements();
    Accept(kUndoSelectGroupNodes);
    obj.selectionChanged();
    return true;
}

bool SelectElementsByName(tsCache_obj& obj, GroupDialogs& dialogs) {
    const tsCacheReader* reader = LoadedReader(obj);
    if (!reader) return false;
    // This dialog starts with an empty filter and the filter it returns is dropped; elementFilter
    // belongs to the group dialog.
    ElementPickRequest request{std::wstring(kStrSelectByNameTitle), std::wstring(kStrSelectByNamePrompt),
                               std::wstring(), obj.elementSelection(), reader};
    std::optional<ElementPick> pick = dialogs.chooseElements(request);
    if (!pick) return false;
    if (pick->selection == obj.elementSelection()) return true;
    theHold.Begin();
    PutSelectionRestore(obj);
    obj.elementSelection() = std::move(pick->selection);
    Accept(kUndoGroupNodes);
    // The element boxes show the selection, so they are drawn again as after any other
    // selection change.
    obj.selectionChanged();
    return true;
}

// Opens no hold of its own, so the change can be undone only when the caller already has one open.
// It also notifies and redraws when the selection is the same as before.
void SetElementSelection(tsCache_obj& obj, ElementSet selection) {
    PutSelectionRestore(obj);
    obj.elementSelection() = std::move(selection);
    obj.selectionChanged();
}

void SelectElementsByHit(tsCache_obj& obj, const std::vector<int32_t>& hits, bool selected, bool all) {
    ElementSet selection = obj.elementSelection();
    // Without all, only the first hit counts: hits 4 and 7 with selected set add just 4. The
    // changes are made on a copy, so one record covers them together.
    for (size_t k = 0; k < hits.size() && (all || k == 0); ++k) {
        if (selected) selection.insert(hits[k]);
        else selection.erase(hits[k]);
    }
    SetElementSelection(obj, std::move(selection));
}

void SelectAllElements(tsCache_obj& obj) {
    // Without a loaded cache the count is 0 and the selection becomes empty.
    std::vector<int32_t> all(static_cast<size_t>(LoadedElementCount(obj)));
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int32_t>(i);
    SetElementSelection(obj, ElementSet(std::move(all)));
}

void ClearElementSelection(tsCache_obj& obj) { SetElementSelection(obj, ElementSet()); }

void InvertElementSelection(tsCache_obj& obj) {
    // Only indices below the count are looked at: with 5 elements, {1, 3, 8} becomes {0, 2, 4},
    // and the 8 is dropped. Without a loaded cache the result is empty.
    const int32_t n = LoadedElementCount(obj);
    std::vector<int32_t> others;
    for (int32_t i = 0; i < n; ++i)
        if (!obj.elementSelection().contains(i)) others.push_back(i);
    SetElementSelection(obj, ElementSet(std::move(others)));
}

} // namespace TesselTools
