/*
 * Looks texts up by number in a constant table and copies the one found into a single static
 * buffer. The lookup is a binary search, so it depends on the table's order, which is checked
 * while compiling. A module handle works as a switch in front of the search: it is set before
 * ordinary static objects are built, cleared after they are destroyed, and while it is null every
 * fetch fails whatever the number. Callers that need to keep a text take the copying route, which
 * also turns a failed fetch into an empty string.
 */
#include "resources/strings.h"

#include "host/dynamic_module.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

namespace TesselTools {

namespace {

// Made of constants only, so the table needs no construction at start-up and can be read by code
// that runs before any static object is built.
struct Entry {
    int id;
    // Points at a string literal, which lives as long as the image and is not owned by the entry.
    const wchar_t* text;
};

// In ascending order of number (checked below), so a fetch is a binary search.
constexpr Entry kTable[] = {
    {IDS_LIB_DESCRIPTION, L"Tessel"},
    {IDS_CATEGORY, L"Tessel"},
    {IDS_CLASS_NAME, L"TS Cache"},
    {IDS_INTERNAL_NAME, L"TS_Cache"},
    {IDS_ROLLOUT_CACHE_FILE, L"Cache File"},
    {IDS_PICK_PROMPT, L"Select objects to add"},
    {IDS_ADD, L"Add"},
    {IDS_ROLLOUT_RECORD, L"Record"},
    {IDS_ROLLOUT_PLAYBACK, L"Playback"},
    {IDS_ROLLOUT_VIEWPORT_RENDER, L"Viewport / Render"},
    {IDS_TIP_NEW_CACHE, L"Create a new cache file"},
    {IDS_TIP_LOAD_CACHE, L"Load an existing cache file"},
    {IDS_TIP_UNLOAD_CACHE, L"Unload the current cache file"},
    {IDS_TIP_RELOAD_CACHE, L"Reload the current cache file"},
    {IDS_UNDO_ADD_NODE, L"Add node"},
    {IDS_UNDO_SELECT_MULTIPLE, L"Select Multiple"},
    {IDS_UNDO_EMPTY_NODE_LIST, L"Empty node list"},
    {IDS_UNDO_REMOVE_NODES, L"Remove node(s)"},
    {IDS_STATUS_LOADING, L"Loading ..."},
    {IDS_STATUS_SAVING, L"Saving ..."},
    {IDS_DELETED_NODE, L"<Deleted>"},
    {IDS_NO_CACHE_FILE, L"No cache file."},
    {IDS_NO_FILE, L"<None>"},
    {IDS_REPLACE_QUESTION, L"%s already exists.\nDo you wish to replace it?"},
    {IDS_SAVE_CACHE, L"Save Cache"},
    {IDS_MODE_DELETE, L"Delete"},
    {IDS_MODE_HOLD_IN, L"Hold In"},
    {IDS_MODE_HOLD_OUT, L"Hold Out"},
    {IDS_MODE_OFFSET, L"Offset"},
    {IDS_MODE_SET_FRAME, L"Set Frame"},
    {IDS_MODE_SET_MATID, L"Set Material ID"},
    {IDS_ROLLOUT_PER_ELEMENT, L"Per-Element Control"},
    {IDS_ROLLOUT_FILE_INFO, L"File Info"},
    {IDS_TIP_TIME_RANGE, L"Set to current time range"},
    {IDS_TIP_ADD_ELEMENTS, L"Add the selected elements to the group"},
    {IDS_TIP_GROUP_BY_NAME, L"Select elements by name"},
    {IDS_TIP_NEW_GROUP, L"Create a new group"},
    {IDS_TIP_SELECT_BY_NAME, L"Select elements by name"},
    {IDS_SET_GROUP_TITLE, L"Select group elements"},
    {IDS_SET_GROUP_PROMPT, L"Select elements to add to this group"},
    {IDS_SELECT_BY_NAME_TITLE, L"Select elements by name"},
    {IDS_SELECT_BY_NAME_PROMPT, L"Select elements by name"},
    {IDS_FILE_NOT_FOUND, L"File not found."},
    {IDS_ROLLOUT_EXPLODE, L"Explode to Objects"},
    {IDS_TIP_SET_ELEMENTS, L"Set the group's elements to the selected elements"},
    {IDS_TIP_REMOVE_ELEMENTS, L"Remove selected elements"},
    {IDS_STATUS_REDUCING_KEYS, L"Reducing Keys ..."},
    {IDS_ERROR_CONTROLLER_ARGUMENT, L"controller parameter must be (an array of) nodes/controllers, got: "},
    {IDS_STATUS_CREATING_ANIMATION, L"Creating Animation ..."},
    {IDS_UNDO_TOGGLE_GROUP, L"Toggle Group"},
    {IDS_UNDO_TOGGLE_GROUP_TRIGGER, L"Toggle Group Trigger"},
    {IDS_UNDO_GROUP_DISTANCE, L"Group Distance"},
    {IDS_UNDO_GROUP_BY_DISTANCE, L"Group By Distance"},
    {IDS_UNDO_GROUP_AGE, L"Group Age"},
    {IDS_UNDO_GROUP_BY_AGE, L"Group By Age"},
    {IDS_UNDO_GROUP_MATID, L"Group MatID"},
    {IDS_UNDO_GROUP_OFFSET, L"Group Offset"},
    {IDS_UNDO_GROUP_MODE, L"Group Mode"},
    {IDS_UNDO_REMOVE_ALL_GROUPS, L"Remove All Groups"},
    {IDS_UNDO_REMOVE_GROUP, L"Remove Group"},
    {IDS_UNDO_GROUP_NODES, L"Group Nodes"},
    {IDS_UNDO_RENAME_GROUP, L"Rename Group"},
    {IDS_UNDO_ADD_GROUP, L"Add Group"},
    {IDS_UNDO_SELECT_GROUP_NODES, L"Select Group Nodes"},
    {IDS_UNDO_REMOVE_GROUP_NODES, L"Remove Group Nodes"},
    {IDS_UNDO_SET_RECORD_RANGE, L"Set Record Range"},
    {IDS_UNDO_UNLOAD_CACHE, L"Unload Cache"},
    {IDS_UNDO_SET_FILENAME, L"Set Filename"},
    {IDS_UNDO_MOVE_GROUP, L"Move Group"},
    {IDS_TIP_REMOVE_FROM_OTHERS, L"Remove the group's elements from every other group"},
    {IDS_STATUS_CREATING_OBJECTS, L"Creating Objects ..."},
    {IDS_TIP_RELOAD_MATERIAL, L"Apply the material of the cache file again"},
    {IDS_UNDO_APPLY_MATERIALS, L"Apply Material(s)"},
    {IDS_TIP_DELETE_OBJECTS,
     L"Forces invisible elements to be deleted instead of just hidden. This can be useful when using TS Cache in "
     L"conjunction with FumeFX. Note that enabling this option has a negative impact on viewport performance"},
    {IDS_ROLLOUT_ABOUT, L"About"},
    {IDS_TIP_RECORD_TRANSFORMS, L"Record Transformations"},
    {IDS_TIP_RECORD_DEFORMS, L"Record Deformations"},
    {IDS_TIP_RECORD_TOPOLOGY, L"Record Topology"},
    {IDS_TIP_PICK_NODE, L"Pick Node"},
    {IDS_TIP_ADD_FROM_LIST, L"Add Node From List"},
    {IDS_TIP_SELECT_ALL, L"Select All"},
    {IDS_TIP_INVERT_SELECTED, L"Invert Selected"},
    {IDS_TIP_REMOVE_SELECTED, L"Remove Selected"},
};

// Compares each entry with the one before it, hence the start at 1. Using >= refuses equal numbers
// as well as falling ones: 5 then 9 passes, 9 then 9 fails.
constexpr bool Ascending() {
    for (size_t i = 1; i < std::size(kTable); ++i)
        if (kTable[i - 1].id >= kTable[i].id) return false;
    return true;
}
// A new text put in the wrong place stops the build here; without this the binary search could
// miss entries that are in the table.
static_assert(Ascending(), "the string table must be in ascending order of number, each number once");

// Static storage, so the pointer GetString returns stays valid after the call; only the contents
// change with the next fetch.
wchar_t g_buffer[kStringBufferSize];
// The initial null is a constant initialization, done before any code runs, so it cannot overwrite
// the value ImageLoaded stores.
const void* g_module = nullptr;

// The module entry: runs when the image holding the table is loaded, before the image's
// static objects are built (some fetch their texts), and when it is unloaded, after them.
__attribute__((constructor(101))) void ImageLoaded() { g_module = ImageContaining(kTable); }
// For destructors the order of priorities is reversed: 101 runs after those of default priority,
// so static objects can still fetch texts while they are destroyed.
__attribute__((destructor(101))) void ImageUnloaded() { g_module = nullptr; }

} // namespace

// The handle is only tested for null. The texts come from the table itself, so any other value
// gives the same answers.
const wchar_t* GetString(int id) {
    if (!g_module) return nullptr;
    const Entry* end = std::end(kTable);
    const Entry* e = std::lower_bound(std::begin(kTable), end, id, [](const Entry& a, int n) { return a.id < n; });
    // The search gives the first entry whose number is not below id, which need not be a match: 6
    // lands on the entry numbered 9 and is refused. A number above the last gives end, which must
    // be tested first because it cannot be read.
    if (e == end || e->id != id) return nullptr;
    // One place is kept for the terminator: with 512 characters of buffer at most 511 are copied,
    // and the terminator then falls on index 511 at the latest.
    const size_t n = std::min(std::wcslen(e->text), size_t(kStringBufferSize - 1));
    std::wmemcpy(g_buffer, e->text, n);
    g_buffer[n] = L'\0';
    return g_buffer;
}

// A std::wstring must not be built from a null pointer, so the test is needed. The caller cannot
// tell a missing number from a text that is empty.
std::wstring StringText(int id) {
    const wchar_t* s = GetString(id);
    return s ? std::wstring(s) : std::wstring();
}

const void* ResourceModule() { return g_module; }
// Takes effect at the next GetString; a text already in the buffer stays there.
void SetResourceModule(const void* module) { g_module = module; }

} // namespace TesselTools
