#pragma once
// Texts of the string table that the group and selection edits use, with their numbers.
// The undo labels name the steps in the host's Edit menu; the dialog texts are the titles
// and prompts of the Set Group Elements dialog.

#include <string_view>

namespace TesselTools {

struct TableString {
    int id;
    std::wstring_view text;
};

// Set Group Elements dialog.
inline constexpr TableString kStrSelectGroupElementsTitle{103, L"Select group elements"};
inline constexpr TableString kStrSelectGroupElementsPrompt{104, L"Select elements to add to this group"};
inline constexpr TableString kStrSelectByNameTitle{105, L"Select elements by name"};
inline constexpr TableString kStrSelectByNamePrompt{106, L"Select elements by name"};

// Undo labels.
inline constexpr TableString kUndoToggleGroup{128, L"Toggle Group"};
inline constexpr TableString kUndoToggleGroupTrigger{129, L"Toggle Group Trigger"};
inline constexpr TableString kUndoGroupDistance{130, L"Group Distance"};
inline constexpr TableString kUndoGroupByDistance{131, L"Group By Distance"};
inline constexpr TableString kUndoGroupAge{132, L"Group Age"};
inline constexpr TableString kUndoGroupByAge{133, L"Group By Age"};
inline constexpr TableString kUndoGroupMatID{134, L"Group MatID"};
inline constexpr TableString kUndoGroupOffset{135, L"Group Offset"};
inline constexpr TableString kUndoGroupMode{136, L"Group Mode"};
inline constexpr TableString kUndoRemoveAllGroups{137, L"Remove All Groups"};
inline constexpr TableString kUndoRemoveGroup{138, L"Remove Group"};
inline constexpr TableString kUndoGroupNodes{139, L"Group Nodes"};
inline constexpr TableString kUndoRenameGroup{140, L"Rename Group"};
inline constexpr TableString kUndoAddGroup{141, L"Add Group"};
inline constexpr TableString kUndoSelectGroupNodes{142, L"Select Group Nodes"};
inline constexpr TableString kUndoRemoveGroupNodes{143, L"Remove Group Nodes"};
inline constexpr TableString kUndoMoveGroup{149, L"Move Group"};

} // namespace TesselTools
