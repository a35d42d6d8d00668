/*
 * Keeps a file dialog's state and changes it in response to clicks, typed names and buttons. Moves
 * to another folder go through goTo(), which resolves the path, checks it and has list() rebuild
 * the entries, the note and the chosen index together. confirm() checks the name field against the
 * disk and stores the folder and name that answer() later hands out for Ok, so it has to return
 * true first. Problems with a listing end up in note_, problems with an event in error_.
 */
#include "ui/file_browser.h"

#include "host/assets.h"
#include "host/text.h"

#include <algorithm>
#include <cwctype>
#include <system_error>

namespace TesselTools {

namespace fs = std::filesystem;

namespace {

// Built from char8_t because a path made from plain char reads the bytes in the platform's narrow
// encoding, which need not be UTF-8.
fs::path PathOf(std::wstring_view text) {
    const std::string u8 = ToUTF8Path(text);
    return fs::path(std::u8string(u8.begin(), u8.end()));
}

std::wstring Problem(const std::error_code& ec) { return FromUTF8(ec.message()); }

// Case folded first, so "b" sorts between "A" and "C"; then as typed, so the order is total.
bool NameLess(const FileBrowser::Entry& a, const FileBrowser::Entry& b) {
    const auto fold = [](wchar_t c) { return std::towlower(std::wint_t(c)); };
    const bool less = std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                                   [&](wchar_t x, wchar_t y) { return fold(x) < fold(y); });
    const bool more = std::lexicographical_compare(b.name.begin(), b.name.end(), a.name.begin(), a.name.end(),
                                                   [&](wchar_t x, wchar_t y) { return fold(x) < fold(y); });
    // When neither name is less after folding, they differ in case at most and the raw text
    // decides: "A" comes before "a".
    return less || (!more && a.name < b.name);
}

// The folder as the browser lists it: absolute, and canonical when it exists.
fs::path Canonical(const fs::path& folder, std::error_code& ec) {
    const fs::path absolute = fs::absolute(folder, ec);
    if (ec) return {};
    const fs::path canonical = fs::canonical(absolute, ec);
    // ec stays set when canonical() fails, so the caller learns that the folder could not be
    // resolved even though a path is returned.
    return ec ? absolute.lexically_normal() : canonical;
}

} // namespace

FileBrowser::FileBrowser(const FileDialogRequest& request) : FileBrowser(request, Limits{}) {}

FileBrowser::FileBrowser(const FileDialogRequest& request, Limits limits)
    : request_(request), limits_(limits), fileName_(request.fileName) {
    std::error_code ec;
    folder_ = Canonical(request.folder.empty() ? fs::path(".") : request.folder, ec);
    // A folder that is gone still opens, showing why it lists nothing; ".." leads out.
    if (ec) folder_ = request.folder.lexically_normal();
    list();
}

// Sees only entries that are neither folders nor unreadable; with no patterns, each of those is
// listed.
bool FileBrowser::matches(const std::wstring& name) const {
    if (request_.patterns.empty()) return true;
    return std::any_of(request_.patterns.begin(), request_.patterns.end(),
                       [&](const std::wstring& p) { return MatchPattern(name, p); });
}

// Rebuilds the listing from folder_. chosen_ is an index into entries_, so it is dropped with the
// old entries; fileName_ and error_ are left as they are.
void FileBrowser::list() {
    entries_.clear();
    note_.clear();
    chosen_ = -1;
    // A root such as "/" has no relative part and gets no ".."; up() stops on the same test. The
    // entry is added before the folder is opened, so it is there even when listing fails.
    if (folder_.has_relative_path()) entries_.push_back({EntryKind::Parent, L"..", {}});
    std::error_code ec;
    fs::directory_iterator it(folder_, ec);
    if (ec) {
        note_ = L"Cannot list " + WidePathText(folder_) + L": " + Problem(ec);
        return;
    }
    std::vector<Entry> folders, files;
    size_t scanned = 0, unreadable = 0;
    bool cut = false;
    // An iterator that fails to advance becomes the end iterator, so the loop finishes with ec
    // still set and the note below can report it.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // Tested before the item is examined: with maxEntries at 2, the third item read cuts the
        // listing whatever it is. ".." is in neither vector and does not count.
        if (folders.size() + files.size() >= limits_.maxEntries || ++scanned > limits_.maxScanned) {
            cut = true;
            break;
        }
        Entry e{EntryKind::File, WidePathText(it->path().filename()), {}};
        // A code of its own, so that one bad entry does not overwrite ec and pass for a listing
        // that stopped early.
        std::error_code sec;
        // The link's target decides; a link that loops or dangles is reported, not followed.
        const fs::file_status st = it->status(sec);
        if (sec) {
            e.kind = EntryKind::Unreadable, e.problem = Problem(sec);
            ++unreadable;
            // Unreadable entries join the files without a pattern check, so a broken link shows up
            // whatever its name.
            files.push_back(std::move(e));
        } else if (fs::is_directory(st)) {
            e.kind = EntryKind::Folder;
            folders.push_back(std::move(e));
        } else if (matches(e.name)) {
            files.push_back(std::move(e));
        }
    }
    // Sorting follows the scan, so a cut listing holds the entries the directory gave first, not
    // those first by name.
    std::sort(folders.begin(), folders.end(), NameLess);
    std::sort(files.begin(), files.end(), NameLess);
    entries_.insert(entries_.end(), std::make_move_iterator(folders.begin()), std::make_move_iterator(folders.end()));
    entries_.insert(entries_.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    // Moving the entries out leaves both vectors at their old length, so their sizes still give
    // the count.
    if (ec) note_ = L"The listing stopped early: " + Problem(ec);
    else if (cut) note_ = L"Only the first " + std::to_wstring(folders.size() + files.size()) + L" entries are listed.";
    if (unreadable > 0) {
        if (!note_.empty()) note_ += L" ";
        note_ += std::to_wstring(unreadable) + (unreadable == 1 ? L" entry cannot" : L" entries cannot") + L" be read.";
    }
}

void FileBrowser::refresh() { list(); }

void FileBrowser::setFileName(std::wstring name) {
    fileName_ = std::move(name);
    // The field may no longer name the entry that was clicked.
    chosen_ = -1;
}

bool FileBrowser::goTo(const fs::path& folder) {
    std::error_code ec;
    // A relative folder is taken from the one listed. folder_ and entries_ change only after the
    // target proves to be a directory, so a refused move keeps the current listing and just sets
    // error_.
    const fs::path target = Canonical(folder.is_absolute() ? folder : folder_ / folder, ec);
    if (ec || !fs::is_directory(target, ec)) {
        error_ = L"The folder " + WidePathText(folder) + L" does not exist.";
        return false;
    }
    error_.clear();
    folder_ = target;
    list();
    return true;
}

bool FileBrowser::chooseHistory(int index) {
    if (index < 0 || size_t(index) >= request_.history.size()) return false;
    return goTo(request_.history[size_t(index)]);
}

bool FileBrowser::up() {
    // From a folder that is gone, to the nearest one that is still there.
    fs::path parent = folder_;
    std::error_code ec;
    // Steps up once before testing, so an existing folder moves to its parent too. From /a/b/c
    // with b gone, /a/b fails the test and /a is entered.
    do {
        if (!parent.has_relative_path()) return false;
        parent = parent.parent_path();
    } while (!fs::is_directory(parent, ec));
    return goTo(parent);
}

void FileBrowser::click(int entry) {
    if (entry < 0 || size_t(entry) >= entries_.size()) return;
    // A copy, since up() and goTo() rebuild entries_ and a reference into it would dangle.
    const Entry e = entries_[size_t(entry)];
    switch (e.kind) {
    case EntryKind::Parent: up(); break;
    case EntryKind::Folder: goTo(folder_ / PathOf(e.name)); break;
    case EntryKind::Unreadable: error_ = e.name + L" cannot be read: " + e.problem; break;
    case EntryKind::File:
        error_.clear();
        fileName_ = e.name;
        chosen_ = entry;
        break;
    }
}

bool FileBrowser::doubleClick(int entry) {
    if (entry < 0 || size_t(entry) >= entries_.size()) return false;
    // Read before click(), which may list another folder and leave the index pointing at a
    // different entry.
    const bool file = entries_[size_t(entry)].kind == EntryKind::File;
    click(entry);
    return file && confirm();
}

fs::path FileBrowser::resolve(const std::wstring& typed) const {
    fs::path p = PathOf(typed);
    if (!p.is_absolute()) p = folder_ / p;
    // Works on the text alone: with /data/shots listed, "../x.tsc" becomes /data/x.tsc.
    return p.lexically_normal();
}

bool FileBrowser::confirm() {
    if (fileName_.empty()) return error_ = L"Type a file name, or choose a file.", false;
    fs::path target = resolve(fileName_);
    std::error_code ec;
    // Comes before the extension is added, so typing "shots" enters a folder of that name instead
    // of choosing shots.tsc. The name is cleared on entry, or the next OK would look for "shots"
    // inside it.
    if (fs::is_directory(target, ec)) {
        if (!goTo(target)) return false;
        fileName_.clear();
        return false;
    }
    if (!fs::is_directory(target.parent_path(), ec))
        return error_ = L"The folder " + WidePathText(target.parent_path()) + L" does not exist.", false;
    // Added before the existence test, so "shot" can find shot.tsc. A name like "shot.v2" already
    // has an extension and stays.
    if (!request_.defaultExtension.empty() && !target.has_extension())
        target += PathOf(L"." + request_.defaultExtension);
    if (request_.fileMustExist && !fs::is_regular_file(target, ec))
        return error_ = WidePathText(target.filename()) + L" was not found.", false;
    error_.clear();
    // Split from the resolved path: for a typed "sub/a.tsc" the answer's folder is sub, not the
    // folder listed.
    confirmedFolder_ = target.parent_path();
    confirmedName_ = WidePathText(target.filename());
    return true;
}

// Ok gives what the last successful confirm() stored, Plus the unchecked field, and Cancel leaves
// folder and name empty.
FileDialogAnswer FileBrowser::answer(FileDialogAnswer::Button button) const {
    FileDialogAnswer a;
    a.button = button;
    if (button == FileDialogAnswer::Button::Ok) {
        a.folder = confirmedFolder_;
        a.fileName = confirmedName_;
    } else if (button == FileDialogAnswer::Button::Plus) {
        a.folder = folder_;
        a.fileName = fileName_;
    }
    return a;
}

} // namespace TesselTools
