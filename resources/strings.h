#pragma once
// The program's string table: every user-visible text by its number.
//
// GetString(n) copies text n into one shared buffer of kStringBufferSize wide characters
// (longer texts are cut to fit) and answers the buffer. Every fetch overwrites it, so a
// caller copies the text before fetching another; StringText does. Texts are resources of
// the module that holds the table: GetString answers null when the module handle is not
// set, and for a number the table does not have.

#include <string>

namespace TesselTools {

enum StringID : int {
    IDS_LIB_DESCRIPTION = 1,
    IDS_CATEGORY = 2,
    IDS_CLASS_NAME = 3,
    IDS_INTERNAL_NAME = 4,
    IDS_ROLLOUT_CACHE_FILE = 5,
    IDS_PICK_PROMPT = 9, // the node pick mode and the select-by-name dialog's title
    IDS_ADD = 12,
    IDS_ROLLOUT_RECORD = 16,
    IDS_ROLLOUT_PLAYBACK = 17,
    IDS_ROLLOUT_VIEWPORT_RENDER = 35,
    IDS_TIP_NEW_CACHE = 45,
    IDS_TIP_LOAD_CACHE = 46,
    IDS_TIP_UNLOAD_CACHE = 47,
    IDS_TIP_RELOAD_CACHE = 48,
    IDS_UNDO_ADD_NODE = 50,
    IDS_UNDO_SELECT_MULTIPLE = 51,
    IDS_UNDO_EMPTY_NODE_LIST = 52,
    IDS_UNDO_REMOVE_NODES = 53,
    IDS_STATUS_LOADING = 54,
    IDS_STATUS_SAVING = 55,
    IDS_DELETED_NODE = 56,
    IDS_NO_CACHE_FILE = 57,
    IDS_NO_FILE = 58,
    IDS_REPLACE_QUESTION = 59,
    IDS_SAVE_CACHE = 63,
    IDS_MODE_DELETE = 75, // the group modes 0 to 5 are 75 to 80
    IDS_MODE_HOLD_IN = 76,
    IDS_MODE_HOLD_OUT = 77,
    IDS_MODE_OFFSET = 78,
    IDS_MODE_SET_FRAME = 79,
    IDS_MODE_SET_MATID = 80,
    IDS_ROLLOUT_PER_ELEMENT = 85,
    IDS_ROLLOUT_FILE_INFO = 94,
    IDS_TIP_TIME_RANGE = 98,
    IDS_TIP_ADD_ELEMENTS = 99,
    IDS_TIP_GROUP_BY_NAME = 100,
    IDS_TIP_NEW_GROUP = 101,
    IDS_TIP_SELECT_BY_NAME = 102,
    IDS_SET_GROUP_TITLE = 103,
    IDS_SET_GROUP_PROMPT = 104,
    IDS_SELECT_BY_NAME_TITLE = 105,
    IDS_SELECT_BY_NAME_PROMPT = 106,
    IDS_FILE_NOT_FOUND = 108,
    IDS_ROLLOUT_EXPLODE = 109,
    IDS_TIP_SET_ELEMENTS = 110,
    IDS_TIP_REMOVE_ELEMENTS = 111,
    IDS_STATUS_REDUCING_KEYS = 113,
    IDS_ERROR_CONTROLLER_ARGUMENT = 114,
    IDS_STATUS_CREATING_ANIMATION = 123,
    IDS_UNDO_TOGGLE_GROUP = 128,
    IDS_UNDO_TOGGLE_GROUP_TRIGGER = 129,
    IDS_UNDO_GROUP_DISTANCE = 130,
    IDS_UNDO_GROUP_BY_DISTANCE = 131,
    IDS_UNDO_GROUP_AGE = 132,
    IDS_UNDO_GROUP_BY_AGE = 133,
    IDS_UNDO_GROUP_MATID = 134,
    IDS_UNDO_GROUP_OFFSET = 135,
    IDS_UNDO_GROUP_MODE = 136,
    IDS_UNDO_REMOVE_ALL_GROUPS = 137,
    IDS_UNDO_REMOVE_GROUP = 138,
    IDS_UNDO_GROUP_NODES = 139,
    IDS_UNDO_RENAME_GROUP = 140,
    IDS_UNDO_ADD_GROUP = 141,
    IDS_UNDO_SELECT_GROUP_NODES = 142,
    IDS_UNDO_REMOVE_GROUP_NODES = 143,
    IDS_UNDO_SET_RECORD_RANGE = 144,
    IDS_UNDO_UNLOAD_CACHE = 145,
    IDS_UNDO_SET_FILENAME = 146,
    IDS_UNDO_MOVE_GROUP = 149,
    IDS_TIP_REMOVE_FROM_OTHERS = 150,
    IDS_STATUS_CREATING_OBJECTS = 151,
    IDS_TIP_RELOAD_MATERIAL = 156,
    IDS_UNDO_APPLY_MATERIALS = 157,
    IDS_TIP_DELETE_OBJECTS = 159,
    IDS_ROLLOUT_ABOUT = 160,
    IDS_TIP_RECORD_TRANSFORMS = 2004,
    IDS_TIP_RECORD_DEFORMS = 2006,
    IDS_TIP_RECORD_TOPOLOGY = 2008,
    IDS_TIP_PICK_NODE = 2009,
    IDS_TIP_ADD_FROM_LIST = 2010,
    IDS_TIP_SELECT_ALL = 2011,
    IDS_TIP_INVERT_SELECTED = 2012,
    IDS_TIP_REMOVE_SELECTED = 2013,
};

inline constexpr int kStringBufferSize = 512;

// The shared buffer holding text id, or null.
const wchar_t* GetString(int id);
// A copy of text id; empty when GetString answers null.
std::wstring StringText(int id);

// A text of the table where a constant would stand: fetched and copied when it is used.
struct ResString {
    int id;
    operator std::wstring() const { return StringText(id); }
};

// The module handle resources come from: the base of the image holding the table. Set when
// that image is loaded, before any of its static objects is built, and cleared when it is
// unloaded. SetResourceModule replaces it (null takes the resources away).
const void* ResourceModule();
void SetResourceModule(const void* module);

} // namespace TesselTools
