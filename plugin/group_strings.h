#pragma once
// Texts of the string table that the group and selection edits use. The undo labels name
// the steps in the host's Edit menu; the dialog texts are the titles and prompts of the Set
// Group Elements dialog.

#include "resources/strings.h"

namespace TesselTools {

// Set Group Elements dialog.
inline constexpr ResString kStrSelectGroupElementsTitle{IDS_SET_GROUP_TITLE};
inline constexpr ResString kStrSelectGroupElementsPrompt{IDS_SET_GROUP_PROMPT};
inline constexpr ResString kStrSelectByNameTitle{IDS_SELECT_BY_NAME_TITLE};
inline constexpr ResString kStrSelectByNamePrompt{IDS_SELECT_BY_NAME_PROMPT};

// Undo labels.
inline constexpr ResString kUndoToggleGroup{IDS_UNDO_TOGGLE_GROUP};
inline constexpr ResString kUndoToggleGroupTrigger{IDS_UNDO_TOGGLE_GROUP_TRIGGER};
inline constexpr ResString kUndoGroupDistance{IDS_UNDO_GROUP_DISTANCE};
inline constexpr ResString kUndoGroupByDistance{IDS_UNDO_GROUP_BY_DISTANCE};
inline constexpr ResString kUndoGroupAge{IDS_UNDO_GROUP_AGE};
inline constexpr ResString kUndoGroupByAge{IDS_UNDO_GROUP_BY_AGE};
inline constexpr ResString kUndoGroupMatID{IDS_UNDO_GROUP_MATID};
inline constexpr ResString kUndoGroupOffset{IDS_UNDO_GROUP_OFFSET};
inline constexpr ResString kUndoGroupMode{IDS_UNDO_GROUP_MODE};
inline constexpr ResString kUndoRemoveAllGroups{IDS_UNDO_REMOVE_ALL_GROUPS};
inline constexpr ResString kUndoRemoveGroup{IDS_UNDO_REMOVE_GROUP};
inline constexpr ResString kUndoGroupNodes{IDS_UNDO_GROUP_NODES};
inline constexpr ResString kUndoRenameGroup{IDS_UNDO_RENAME_GROUP};
inline constexpr ResString kUndoAddGroup{IDS_UNDO_ADD_GROUP};
inline constexpr ResString kUndoSelectGroupNodes{IDS_UNDO_SELECT_GROUP_NODES};
inline constexpr ResString kUndoRemoveGroupNodes{IDS_UNDO_REMOVE_GROUP_NODES};
inline constexpr ResString kUndoMoveGroup{IDS_UNDO_MOVE_GROUP};

} // namespace TesselTools
