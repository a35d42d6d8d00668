#pragma once
// The record command: the object's node list becomes a cache file, which the object (and
// every other object playing that file) then plays.
//
// The cache and its material library are written into temporary files next to their
// targets and replace them together (host/file_replace.h), synced to disk, only once both
// are complete (the deformation section included); without a library to save, the old one
// goes at that moment. A failed or cancelled run (Escape, Ctrl-C on the command line: error
// 7, up to the moment of the replace) removes the temporary files and leaves the previous
// cache and library as they were; a library that cannot be written fails the run too. A
// write error names the system's reason after its own text. Main thread only.

#include "cachefile/long_operation.h"
#include "playback/playback_state.h"
#include "recording/record_limits.h"
#include "resources/strings.h"
#include "recording/scene_analysis.h"
#include "ui/file_prompts.h"
#include "ui/message_box.h"
#include "ui/progress.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace TesselTools {

class tsCacheReader;

// What one run records, as the object's parameters give it (read at tick 0).
struct RecordSettings {
    std::vector<INode*> nodes; // the node list, in list order; empty entries are skipped
    std::wstring fileName;     // the object's current file; empty when it has none
    RecordRange range;         // frames
    bool saveMaterial = true;
    bool clearNodeList = true;
    bool writeDeform = false;
    bool writeTopology = false;
};

// What recording needs of the object that records. The object itself (for the node tests,
// its own node and material assignment) and its invalidation come with PlaybackOwner.
class RecordingObject : public PlaybackOwner {
public:
    virtual ProgressState& progress() = 0;
    // The guard the progress state polls.
    virtual LongOperationGuard& guard() = 0;
    // The registry user that plays the new file afterwards.
    virtual PlaybackState& playbackState() = 0;
    // Whether a rollout of the object is open; write errors are shown only over one.
    virtual bool hasRolloutWindow() const = 0;
    // After a success, with undo suspended: playback and explode start at range.start,
    // explode ends at range.end, and the object's file becomes file.
    virtual void recorded(const RecordRange& range, const std::filesystem::path& file) = 0;
    // The reader of the object's file, from the registry; the object's next build takes it
    // as newly attached. Null without a file.
    virtual tsCacheReader* reader() = 0;
    // Empties the node list as one undo step (kUndoEmptyNodeList).
    virtual void emptyNodeList() = 0;
};

// How recording talks to the user. Without messages nothing is shown; without prompts a
// run that has no file to write stops as if the save prompt were cancelled. A run that
// would pass limits (record_limits.h) stops before it samples anything, shows why as an
// error (kLimitCaption) and, given refusal, leaves the reason there.
struct RecordFrontEnd {
    MessageBoxes* messages = nullptr;
    const CacheFilePrompts* prompts = nullptr;
    RecordLimits limits = {};
    LimitRefusal* refusal = nullptr;
};

inline constexpr const wchar_t* kNothingToCache = L"Nothing to cache!";
inline constexpr const wchar_t* kNothingToCacheCaption = L"Error!";
inline constexpr const wchar_t* kWriteErrorCaption = L"Write Error!";
inline constexpr const wchar_t* kLimitCaption = L"Cache Too Large";
inline constexpr ResString kUndoEmptyNodeList{IDS_UNDO_EMPTY_NODE_LIST};
// The save prompt's proposal for an object without a scene node.
inline constexpr const wchar_t* kDefaultCacheFileName = L"TSCache_";

// Records the settings' nodes over their range into a cache file and points the object at
// it; true only when the file was written. The file is fileName (resolved as an asset
// path; false when it does not resolve), else settings.fileName, else what the save prompt
// gives (false when cancelled). quiet (scripts, the command line) suppresses "Nothing to
// cache!" and the write error box; a cancel shows nothing anyway.
//
// After a success the object hears recorded() and, with clearNodeList, emptyNodeList().
// Undo is suspended while the file is written and always resumed.
bool RecordCache(RecordingObject& object, const RecordSettings& settings,
                 const std::optional<std::wstring>& fileName, bool quiet,
                 const RecordFrontEnd& frontEnd = {});

} // namespace TesselTools
