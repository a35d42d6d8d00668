/*
 * Runs the open and save prompts on top of the dialogs, message boxes and folder history that
 * CacheFilePrompts refers to. SelectCacheFile() and SpecifyCacheFile() fill in a request;
 * PromptOpenFile() and PromptSaveFile() settle its start folder, show the dialog and turn the
 * answer into a full path through Chosen(). The history is shared by reference, so a folder
 * confirmed in one prompt is where the next one starts if its request names none. An empty
 * optional means that no file was chosen.
 */
#include "ui/file_prompts.h"

#include "host/assets.h"
#include "host/file_replace.h"
#include "host/text.h"

#include <algorithm>
#include <cwchar>
#include <fstream>
#include <system_error>

namespace TesselTools {

namespace {

// Fixed ranges keep the result independent of the locale: an accented letter does not count.
bool IsAsciiAlnum(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}
bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

// Paths travel as UTF-8: a direct wide conversion depends on the C locale.
std::wstring WidePath(const std::filesystem::path& p) {
    const std::u8string u8 = p.u8string();
    return FromUTF8Path(std::string(u8.begin(), u8.end()));
}
std::filesystem::path PathOf(std::wstring_view text) {
    const std::string u8 = ToUTF8Path(text);
    return std::filesystem::path(std::u8string(u8.begin(), u8.end()));
}

// The first that is not empty wins: latest history folder, defaultFolder, current directory. The
// result is empty if even the current directory cannot be read.
std::filesystem::path StartFolder(const CacheFilePrompts& prompts) {
    std::filesystem::path folder = prompts.history.mostRecent();
    if (folder.empty()) folder = prompts.defaultFolder;
    if (folder.empty()) {
        std::error_code ec;
        folder = std::filesystem::current_path(ec);
    }
    return folder;
}

// The full path of name in folder, normalised the way every asset path is.
std::filesystem::path Chosen(const std::filesystem::path& folder, std::wstring_view name,
                             std::wstring_view defaultExtension) {
    // An absolute name replaces folder here, as operator/ does for paths, so a full path typed
    // into the name field works.
    std::filesystem::path p = folder / PathOf(name);
    if (!defaultExtension.empty() && !p.has_extension()) p += PathOf(L"." + std::wstring(defaultExtension));
    return GetFullFilePath(WidePath(p));
}

FileDialogRequest CacheFileRequest(std::wstring title) {
    FileDialogRequest request;
    request.title = std::move(title);
    request.patterns = {kCacheFilePattern};
    request.defaultExtension = kCacheFileExtension;
    return request;
}

std::wstring ReplaceQuestion(const std::filesystem::path& file) {
    std::wstring text = kReplaceQuestion;
    // Only the first %s is filled in, with the file name without its folder; a text without %s is
    // used unchanged.
    if (const size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, WidePath(file.filename()));
    return text;
}

} // namespace

std::wstring ProposedCacheFileName(std::wstring_view name, bool makeFileName) {
    if (!makeFileName) return std::wstring(name);
    std::wstring out(name);
    // Characters are replaced one for one, so different names can meet: "A 1" and "A-1" both give
    // "A_1.tsc".
    std::replace_if(
        out.begin(), out.end(), [](wchar_t c) { return !IsAsciiAlnum(c); }, L'_');
    return out + L".tsc";
}

std::wstring NextNumberedFileName(std::wstring_view name) {
    if (name.empty()) return {};
    // For "shot_07.tsc", 11 characters, the search starts at index 7 and finds the dot there. For
    // "a.json" it starts at index 2, past the dot, so the whole name is the base and the result is
    // "a.json01".
    const size_t dot = name.find(L'.', name.size() >= 4 ? name.size() - 4 : 0);
    std::wstring base(name.substr(0, dot));
    const std::wstring_view ext = dot == std::wstring_view::npos ? std::wstring_view() : name.substr(dot);
    const size_t n = base.size();
    if (n > 2 && IsDigit(base[n - 2]) && IsDigit(base[n - 1])) {
        const int next = (base[n - 2] - L'0') * 10 + (base[n - 1] - L'0') + 1;
        // next lies between 1 and 100, so three digits and the terminator fit.
        wchar_t digits[8];
        std::swprintf(digits, 8, L"%02d", next);
        base.resize(n - 2);
        base += digits;
    } else {
        base += L"01";
    }
    return base.append(ext);
}

FolderHistory::FolderHistory(std::filesystem::path file, size_t capacity)
    : file_(std::move(file)), capacity_(capacity) {
    if (file_.empty()) return;
    std::ifstream in(file_, std::ios::binary);
    // Blank lines and repeats take up no place in the capacity. A file that cannot be opened
    // yields no lines, which leaves the history empty.
    for (std::string line; std::getline(in, line) && folders_.size() < capacity_;) {
        // The stream is binary, so a file with CRLF line ends keeps its '\r', which would
        // otherwise become part of the path.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const std::filesystem::path p(std::u8string(line.begin(), line.end()));
        if (std::find(folders_.begin(), folders_.end(), p) == folders_.end()) folders_.push_back(p);
    }
}

// The list in memory changes even when saving it fails, as the result of save() is dropped.
void FolderHistory::add(const std::filesystem::path& folder) {
    if (folder.empty()) return;
    // Normalised before the search, so "/a/./b" and "/a/b" count as one folder.
    const std::filesystem::path p = folder.lexically_normal();
    const auto old = std::find(folders_.begin(), folders_.end(), p);
    if (old != folders_.end()) folders_.erase(old);
    // The old place was erased first, so adding c to a, b, c gives c, a, b. The list grows by one
    // at most, and the resize then drops the last.
    folders_.insert(folders_.begin(), p);
    if (folders_.size() > capacity_) folders_.resize(capacity_);
    (void)save();
}

bool FolderHistory::save() const {
    if (file_.empty()) return true;
    std::string text;
    // One path per line with '\n', the form the constructor reads back.
    for (const std::filesystem::path& p : folders_) {
        const std::u8string u8 = p.u8string();
        text.append(u8.begin(), u8.end());
        text += '\n';
    }
    std::string error;
    return ReplaceFileWith(file_, text, error);
}

std::optional<std::filesystem::path> PromptOpenFile(const CacheFilePrompts& prompts, FileDialogRequest request) {
    if (request.folder.empty()) request.folder = StartFolder(prompts);
    // Added before the history is copied into the request, so the start folder heads the list the
    // dialog shows. It stays in the history even if the user cancels.
    prompts.history.add(request.folder);
    request.history = prompts.history.folders();
    const FileDialogAnswer answer = prompts.dialogs.showOpenDialog(request);
    // An empty name ends this prompt like Cancel, whereas the save prompt asks again.
    if (answer.button == FileDialogAnswer::Button::Cancel || answer.fileName.empty()) return std::nullopt;
    // No default extension is passed, so the name is taken as the dialog gave it.
    const std::filesystem::path file = Chosen(answer.folder, answer.fileName, {});
    if (file.empty()) return std::nullopt;
    // The name may lead to another folder than the one shown, so the folder is taken from the
    // final path.
    prompts.history.add(file.parent_path());
    return file;
}

std::optional<std::filesystem::path> PromptSaveFile(const CacheFilePrompts& prompts, FileDialogRequest request,
                                                    const std::wstring& caption) {
    if (request.folder.empty()) request.folder = StartFolder(prompts);
    prompts.history.add(request.folder);
    // Each further round starts from the folder and name of the last answer, since both are
    // written back into request.
    for (;;) {
        request.history = prompts.history.folders();
        const FileDialogAnswer answer = prompts.dialogs.showSaveDialog(request);
        if (answer.button == FileDialogAnswer::Button::Cancel) return std::nullopt;
        request.folder = answer.folder;
        // "+" on "shot_07.tsc" makes it "shot_08.tsc" and then goes the way of Ok. If that file
        // exists and the user answers No, the dialog returns with "shot_08.tsc" in the field.
        request.fileName = answer.button == FileDialogAnswer::Button::Plus
                               ? NextNumberedFileName(answer.fileName)
                               : answer.fileName;
        // A dialog does not close on an empty name: it stays, as here.
        if (request.fileName.empty()) continue;
        const std::filesystem::path file = Chosen(answer.folder, request.fileName, request.defaultExtension);
        if (file.empty()) return std::nullopt;
        std::error_code ec;
        // Tests the final path, extension included, so typing "shot" asks about an existing
        // shot.tsc. The question is put only when the file exists.
        if (std::filesystem::exists(file, ec) && !prompts.messages.askYesNo(ReplaceQuestion(file), caption)) continue;
        prompts.history.add(file.parent_path());
        return file;
    }
}

std::optional<std::filesystem::path> SelectCacheFile(const CacheFilePrompts& prompts,
                                                     const std::filesystem::path& current) {
    FileDialogRequest request = CacheFileRequest(L"Select Cache File");
    request.fileMustExist = true;
    // A current path without a folder part leaves request.folder empty, and PromptOpenFile() then
    // picks the start folder.
    if (!current.empty()) {
        request.folder = current.parent_path();
        request.fileName = WidePath(current.filename());
    }
    return PromptOpenFile(prompts, std::move(request));
}

std::optional<std::filesystem::path> SpecifyCacheFile(const CacheFilePrompts& prompts,
                                                      std::wstring_view proposedName, bool makeFileName) {
    FileDialogRequest request = CacheFileRequest(L"Specify Cache File");
    // No folder is set here, so PromptSaveFile() starts in the latest history folder or its
    // fallbacks.
    request.fileName = ProposedCacheFileName(proposedName, makeFileName);
    request.numberedSave = true;
    return PromptSaveFile(prompts, std::move(request), kSaveCacheCaption);
}

} // namespace TesselTools
