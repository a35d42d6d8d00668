#pragma once
// The file dialog of a front end without the system's common dialogs, as a model: a
// folder browser over a FileDialogRequest. It lists the current folder (".." first, then
// its folders, then the files the request's patterns match, each sorted), enters folders,
// takes typed names and paths, moves to a folder of the History list, and confirms only a
// choice the request allows. The prompts of file_prompts.h take its answer; the replace
// question of a save is theirs.
//
// Folders are listed as they are found on disk, which is untrusted: at most maxEntries
// entries are listed and maxScanned read, with a note when a listing is cut; an entry
// that cannot be read (a broken link, a link that loops) is listed as unreadable; a folder
// that is missing or cannot be listed shows its error. Folders are entered by their
// canonical path, so a link back to a parent folder never deepens the path.

#include "ui/file_prompts.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace TesselTools {

// The dialog's controls, as a front end draws them and scripted runs name them: the
// folder field, the entry list, the file name field, the History combo and "+".
inline constexpr int kFolderFieldID = 1137;
inline constexpr int kEntryListID = 1120;
inline constexpr int kFileNameFieldID = 1152;
inline constexpr int kHistoryComboID = 1021;
inline constexpr int kNumberedSaveID = 1023;

class FileBrowser {
public:
    struct Limits {
        size_t maxEntries = 10000;  // listed
        size_t maxScanned = 200000; // read from one folder, listed or not
    };
    enum class EntryKind { Parent, Folder, File, Unreadable };
    struct Entry {
        EntryKind kind = EntryKind::File;
        std::wstring name;
        std::wstring problem; // unreadable entries: why
    };

    explicit FileBrowser(const FileDialogRequest& request);
    FileBrowser(const FileDialogRequest& request, Limits limits);

    const FileDialogRequest& request() const { return request_; }
    // The folder listed, and its entries.
    const std::filesystem::path& folder() const { return folder_; }
    const std::vector<Entry>& entries() const { return entries_; }
    // What the listing leaves out: the error of a folder that cannot be listed, entries
    // cut at the limits, entries that cannot be read. Empty when the listing is whole.
    const std::wstring& listingNote() const { return note_; }
    // Why the last event did not go through (a missing folder, a file to open that is not
    // there); cleared by the next event that does.
    const std::wstring& error() const { return error_; }

    // The file name field: typed, or filled by a click on a file.
    const std::wstring& fileName() const { return fileName_; }
    void setFileName(std::wstring name);
    // The file entry a click chose, or -1.
    int chosenEntry() const { return chosen_; }

    // A click: ".." goes up (from a folder that is gone, to the nearest one there), a folder is entered, a file fills the name field; an
    // unreadable entry shows its problem.
    void click(int entry);
    // A double-click: as click, and on a file also confirm(). True when the dialog closes.
    bool doubleClick(int entry);
    // A typed folder (relative to the current one) or the History list's entry: the folder
    // is listed; false with error() when it is not a folder.
    bool goTo(const std::filesystem::path& folder);
    bool chooseHistory(int index);
    bool up();
    // Lists the folder again.
    void refresh();

    // OK. A typed name that is a folder enters it; a name in a folder that does not exist,
    // an empty name, or with fileMustExist a file that is not there, is refused with
    // error(). True when the dialog closes; answer() is then the choice.
    bool confirm();
    // The dialog's answer for a button: for Ok the confirmed choice, for Plus the folder
    // and the name field as they are.
    FileDialogAnswer answer(FileDialogAnswer::Button button) const;

private:
    void list();
    bool matches(const std::wstring& name) const;
    std::filesystem::path resolve(const std::wstring& typed) const;

    FileDialogRequest request_;
    Limits limits_;
    std::filesystem::path folder_;
    std::vector<Entry> entries_;
    std::wstring note_, error_, fileName_;
    int chosen_ = -1;
    std::filesystem::path confirmedFolder_;
    std::wstring confirmedName_;
};

} // namespace TesselTools
