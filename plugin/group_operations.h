#pragma once
// Every change the rollouts, the dialogs and scripts make to an object's element groups or
// its element selection. Each edit finds its group by name, records the state before it in
// the open hold (opening one when none is), changes the list, keeps the per-group frame
// table (elementFrames) one entry per group, labels the undo step and refreshes the object.
// Failures are false results: a hold the edit used is cancelled, and nothing changes. No
// edit shows a message.

#include "groups/element_group.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TesselTools {

class GroupDialogs;
class tsCache_obj;

// Refreshes ----------------------------------------------------------------------------------
// The standard invalidation (the object evaluates again) and, with redraw, the viewports.
void GroupRefresh(tsCache_obj& obj, bool redraw = true);
// The open rollout's group list and group controls; nothing while it is closed.
void RebuildGroupList(tsCache_obj& obj);

// Records for callers that manage the hold themselves (the rollout's spinner protocol, the
// file name rule): each puts its record and sets the held mark when a hold is open.
void PutGroupsRestore(tsCache_obj& obj);
void PutSelectionRestore(tsCache_obj& obj);

// Group options. A value equal to the current one (floats exactly) records and refreshes
// nothing. With undoable false the change is made without a record or label: the caller
// holds the hold (a spinner drag). The refresh follows when the option can change what
// playback shows: always for enabled; for the others only on an enabled group, and for the
// age and distance thresholds only while their condition is on.
bool SetGroupEnabled(tsCache_obj& obj, std::wstring_view name, bool on, bool undoable = true);
bool ToggleGroupEnabled(tsCache_obj& obj, std::wstring_view name, bool undoable = true);
bool SetGroupRespectActivation(tsCache_obj& obj, std::wstring_view name, bool on, bool undoable = true);
// mode 0..5 (clamped); the open rollout lays the group area out again.
bool SetGroupMode(tsCache_obj& obj, std::wstring_view name, int32_t mode, bool undoable = true);
bool SetGroupDelay(tsCache_obj& obj, std::wstring_view name, float frames, bool undoable = true);
// matID is 0-based (0..98, clamped); the rollout and scripts show it + 1.
bool SetGroupMatID(tsCache_obj& obj, std::wstring_view name, int32_t matID, bool undoable = true);
bool SetGroupDeleteByAge(tsCache_obj& obj, std::wstring_view name, bool on, bool undoable = true);
bool SetGroupDeleteAge(tsCache_obj& obj, std::wstring_view name, float frames, bool undoable = true);
bool SetGroupDeleteByDistance(tsCache_obj& obj, std::wstring_view name, bool on, bool undoable = true);
bool SetGroupDeleteDistance(tsCache_obj& obj, std::wstring_view name, float distance, bool undoable = true);

// List and element-set edits ("Remove All Groups" aside, each needs its group) ---------------
// useDefaultName: the next free "Group001" name, not selected. Otherwise name, selected;
// an empty name asks the Group Name dialog (again while the answer is empty or used; no
// dialogs or Cancel: false). fillFromSelection: the group takes the element selection. The
// frame table grows to the group count, the new entry 0 at the current time.
bool AddGroup(tsCache_obj& obj, std::wstring name, bool useDefaultName, bool fillFromSelection,
              GroupDialogs* dialogs = nullptr);
// The group's frame entry goes with it.
bool RemoveGroup(tsCache_obj& obj, std::wstring_view name);
// The frame table empties. Without undoable nothing is recorded (scene load).
void RemoveAllGroups(tsCache_obj& obj, bool undoable);
// An empty newName asks the Group Name dialog with the old name; the old name itself
// changes nothing; an empty or used name fails.
bool RenameGroup(tsCache_obj& obj, std::wstring_view name, std::wstring newName, GroupDialogs* dialogs = nullptr);
// direction < 0 up, > 0 down; past either end changes nothing. Frame entries stay at their
// positions.
bool MoveGroup(tsCache_obj& obj, std::wstring_view name, int32_t direction);
// add: the group keeps its elements and gains elements. exclusive: every other group
// loses them.
bool SetGroupElements(tsCache_obj& obj, std::wstring_view name, ElementSet elements, bool add, bool exclusive);
bool RemoveGroupElements(tsCache_obj& obj, std::wstring_view name, const ElementSet& elements);
// Every other group loses this group's elements.
bool RemoveFromOthers(tsCache_obj& obj, std::wstring_view name);
// The Set Group Elements dialog with the group's elements and the remembered filter; OK
// remembers the filter and sets the elements. False without a loaded cache.
bool SetGroupElementsByDialog(tsCache_obj& obj, std::wstring_view name, GroupDialogs& dialogs);

// Element selection ------------------------------------------------------------------------
// The selection becomes the group's elements, as one undo step.
bool SelectGroupElements(tsCache_obj& obj, std::wstring_view name);
// The Set Group Elements dialog on the selection, with an empty filter it does not remember;
// OK replaces the selection as one undo step. False without a loaded cache or on Cancel.
bool SelectElementsByName(tsCache_obj& obj, GroupDialogs& dialogs);
// Script and sub-object selection: recorded only into a hold that is already open; neither
// opens nor closes one.
void SetElementSelection(tsCache_obj& obj, ElementSet selection);
// By hit: the first hit (every hit with all) is selected or deselected.
void SelectElementsByHit(tsCache_obj& obj, const std::vector<int32_t>& hits, bool selected, bool all);
// Every element, none, or the others, of the loaded cache (none without one).
void SelectAllElements(tsCache_obj& obj);
void ClearElementSelection(tsCache_obj& obj);
void InvertElementSelection(tsCache_obj& obj);

} // namespace TesselTools
