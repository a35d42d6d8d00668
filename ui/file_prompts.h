#pragma once
// Asking the user for a cache file: the open prompt ("Load..") and the save prompt
// ("New.." and recording without a file), as logic behind an interface that a front end
// supplies. The front end shows its dialog and reports the button, folder and name; the
// naming rules, the replace question and the folder history live here.

#include "resources/strings.h"
#include "ui/message_box.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TesselTools {

inline constexpr const wchar_t* kCacheFileFilter = L"Tessel Cache Files (*.tsc)";
inline constexpr const wchar_t* kCacheFilePattern = L"*.tsc";
inline constexpr const wchar_t* kCacheFileExtension = L"tsc";
inline constexpr ResString kFolderHistoryTitle{IDS_CLASS_NAME};
inline constexpr ResString kReplaceQuestion{IDS_REPLACE_QUESTION};
inline constexpr ResString kSaveCacheCaption{IDS_SAVE_CACHE};

// The save prompt's initial name. With makeFileName (a node name, say) every character
// that is not an ASCII letter or digit becomes "_" and ".tsc" is appended ("Box 01_"
// gives "Box_01_.tsc"); otherwise name is used as it is.
std::wstring ProposedCacheFileName(std::wstring_view name, bool makeFileName);

// The "+" rule. A "." among the last four characters (the first such from the left)
// splits off the extension. A base longer than two characters ending in two digits has
// them replaced by their value + 1, at least two digits wide; any other base gets "01".
// shot_07.tsc -> shot_08.tsc, shot.tsc -> shot01.tsc, take99 -> take100, 07 -> 0701.
std::wstring NextNumberedFileName(std::wstring_view name);

// The recently used folders, most recent first, each once. Kept in memory; with a file
// of our own (one UTF-8 path per line) it is loaded on construction and saved on change.
class FolderHistory {
public:
    static constexpr size_t kDefaultCapacity = 20;

    explicit FolderHistory(std::filesystem::path file = {}, size_t capacity = kDefaultCapacity);

    // Moves folder to the front (adding it when new) and drops the oldest past capacity.
    // An empty folder is ignored.
    void add(const std::filesystem::path& folder);
    const std::vector<std::filesystem::path>& folders() const { return folders_; }
    // The most recent folder, or empty.
    std::filesystem::path mostRecent() const {
        return folders_.empty() ? std::filesystem::path() : folders_.front();
    }
    // Writes the file (true without one) through a temporary file, so that a failed save
    // leaves the old list; false when it cannot be written.
    bool save() const;

private:
    std::filesystem::path file_;
    size_t capacity_;
    std::vector<std::filesystem::path> folders_;
};

// What the front end's dialog starts with.
struct FileDialogRequest {
    std::wstring title;
    std::filesystem::path folder;               // the folder shown first
    std::wstring fileName;                      // the file name field
    std::vector<std::filesystem::path> history; // the History list, most recent first
    std::vector<std::wstring> patterns;         // the files listed ("*.tsc"); none: every file
    std::wstring defaultExtension;              // added to a name without one ("tsc"); empty: none
    bool fileMustExist = false;                 // an open dialog: only an existing file confirms
    bool numberedSave = false;                  // show the "+" button (save prompt only)
};

// How the front end's dialog was closed.
struct FileDialogAnswer {
    enum class Button { Ok, Cancel, Plus };
    Button button = Button::Cancel;
    std::filesystem::path folder; // the folder the dialog showed
    std::wstring fileName;        // the file name field; a path relative to folder
};

class CacheFileDialogs {
public:
    virtual ~CacheFileDialogs() = default;
    virtual FileDialogAnswer showOpenDialog(const FileDialogRequest& request) = 0;
    virtual FileDialogAnswer showSaveDialog(const FileDialogRequest& request) = 0;
};

// Everything the prompts use. defaultFolder is where a prompt starts when the history is
// empty (the scene's folder in the host); empty means the current directory.
struct CacheFilePrompts {
    CacheFileDialogs& dialogs;
    MessageBoxes& messages;
    FolderHistory& history;
    std::filesystem::path defaultFolder;
};

// The open prompt for any kind of file: request as the dialog starts, its folder taken
// from the history (or defaultFolder) when empty. The chosen file's full path, or nothing
// when cancelled; its folder goes to the history.
std::optional<std::filesystem::path> PromptOpenFile(const CacheFilePrompts& prompts, FileDialogRequest request);

// The save prompt for any kind of file: as PromptOpenFile, and "+" numbers the typed name
// and confirms, an empty name shows the dialog again, the default extension is added to a
// name without one, and for a file that exists the replace question is asked with caption:
// No shows the dialog again; Yes only confirms the choice, leaving the file in place.
std::optional<std::filesystem::path> PromptSaveFile(const CacheFilePrompts& prompts, FileDialogRequest request,
                                                    const std::wstring& caption);

// Select Cache File: starts at current (when set) and gives the chosen file's full path,
// or nothing when cancelled. The folder goes to the history.
std::optional<std::filesystem::path> SelectCacheFile(const CacheFilePrompts& prompts,
                                                     const std::filesystem::path& current);

// Specify Cache File: proposes ProposedCacheFileName(proposedName, makeFileName) and gives
// the chosen file's full path (".tsc" appended to a name without extension), or nothing
// when cancelled. "+" numbers the typed name and confirms; an empty name shows the prompt
// again, as a dialog stays open on one. For a file that exists the
// replace question is asked: No shows the prompt again; Yes only confirms the choice. The
// file itself is left alone, so a recording that fails later still finds it in place.
std::optional<std::filesystem::path> SpecifyCacheFile(const CacheFilePrompts& prompts,
                                                      std::wstring_view proposedName, bool makeFileName);

} // namespace TesselTools
