#pragma once
// What the group edits need of the object besides its groups and selection: the open
// Per-Element Control rollout, the remembered filter of the Set Group Elements dialog and
// the held mark that tells a record was put in the open hold.

#include <string>

namespace TesselTools {

// The selected group's controls, one per option a group setter changes.
enum class GroupField {
    Enabled,
    RespectActivation,
    Mode,
    Delay,
    MatID,
    DeleteByAge,
    DeleteAge,
    DeleteByDistance,
    DeleteDistance,
};

// The Per-Element Control rollout while it is open; the front end implements it.
class GroupPanel {
public:
    virtual ~GroupPanel() = default;
    // The group list lines, the selected line and the group controls (after every list
    // edit, undo and redo).
    virtual void rebuildGroupList() = 0;
    // The selected group's control for field shows its new value.
    virtual void showGroupField(GroupField field) = 0;
    // The whole group area again, laid out for the selected group's mode.
    virtual void refreshGroupArea() = 0;
};

struct GroupEditState {
    GroupPanel* panel = nullptr; // null while the rollout is closed
    std::wstring elementFilter;  // filter text last used to choose a group's elements
    bool held = false;           // a record of the object is in the open hold
};

} // namespace TesselTools
