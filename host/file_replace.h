#pragma once
// Replacing files without ever leaving one half written.
//
// Each new file is written to a hidden temporary file in its target's folder, created
// exclusively so that no other run writes into it. Commit makes every file durable (the
// file and its folder synced) and only then renames each over its target, so a reader, a
// crash or a power loss sees the old file or the complete new one, never a part. Several
// files commit together: none is renamed until all are complete, and a rename that fails
// puts back the targets renamed before it. Whatever is not committed (a failure, a cancel,
// an exception unwinding) leaves the targets untouched and the temporary files removed.
//
// Failures carry the system's reason (errno) and a message naming the file and that reason.
// POSIX only; one thread at a time.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One new file on its way to its target.
class StagedFile {
public:
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::filesystem::path& target() const { return target_; }
    // The temporary file. Writers with handles of their own may open it by this name (as
    // often as they like); they must have flushed and closed them before the commit, which
    // syncs the file's data whichever handle wrote it.
    const std::filesystem::path& path() const { return temp_; }

    // Appends through the file's own descriptor. False on a failure (the first one is kept:
    // error, errorText); every later write fails too.
    bool write(const void* data, size_t size);
    bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // Records a failure a writer of its own met (errno value; 0 for one without a system
    // reason), so that the file is not committed and errorText says why.
    void fail(int errnum);
    // Ends the writing now: the file is synced and its descriptor closed, so that a long
    // sequence of files need not hold them all open. False on a failure. The commit does
    // this for every file not yet complete.
    bool complete() { return finish(); }

    // errno of the first failure; 0 none (or one without a system reason).
    int error() const { return error_; }
    bool failed() const { return failed_; }

private:
    friend class FileReplacement;
    StagedFile(std::filesystem::path target, std::filesystem::path temp, int fd, const bool& sync);
    bool finish(); // syncs (unless the replacement does not) and closes the descriptor
    void discard();         // removes the temporary file unless committed

    std::filesystem::path target_, temp_;
    int fd_ = -1;
    const bool& sync_; // the replacement's setting
    int error_ = 0;
    bool failed_ = false;
    bool renamed_ = false;
};

class FileReplacement {
public:
    FileReplacement() = default;
    // Removes every temporary file (and backup) still there.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // A new temporary file beside target, kept until the commit or destruction. nullptr
    // when it cannot be created (the folder does not exist, is not writable, ...).
    StagedFile* stage(const std::filesystem::path& target);
    // Removes target (when it is there) at the commit, all or nothing with the files staged.
    void removeOnCommit(const std::filesystem::path& target);

    // Finishes every staged file, then replaces the targets in the order staged and
    // performs the removals. False, with every target as it was and nothing left behind,
    // when anything failed: a failure recorded on a staged file, the sync, or a rename.
    // proceed, when given, is asked once everything is on disk, just before the first
    // rename: false is a cancel (cancelled() true, nothing replaced). Once true the targets
    // hold the new files. Commits once; later calls answer false.
    bool commit(const std::function<bool()>& proceed = {});
    bool cancelled() const { return cancelled_; }

    // Whether anything has failed so far: staging, a write recorded on a staged file, or the
    // commit. A caller may ask before committing, to report a failure rather than a cancel.
    bool failed() const;
    // The first failure: errno (0 none) and a message such as
    // "cannot write out/x.glb: No space left on device"; empty while nothing has failed.
    int error() const;
    std::string errorText() const;

    // Whether the files and folders are synced before the rename (default on). Off, a power
    // loss shortly after a commit can leave a target empty; only benchmarks turn it off to
    // measure what syncing costs.
    void setSync(bool sync) { sync_ = sync; }

private:
    bool failWith(int errnum, const std::string& what, const std::filesystem::path& path);
    int syncFolders() const; // 0, or the errno of the first folder that failed
    bool replaceAll();

    std::vector<std::unique_ptr<StagedFile>> staged_;
    std::vector<std::filesystem::path> removals_;
    std::vector<std::filesystem::path> backups_; // removed after a commit, or on destruction
    int error_ = 0;
    std::string errorText_;
    bool sync_ = true;
    bool committed_ = false;
    bool cancelled_ = false;
};

// One whole file replaced by bytes. False, with error telling why, when it failed; the old
// file is then as it was.
bool ReplaceFileWith(const std::filesystem::path& target, std::string_view bytes, std::string& error);

// "<what> <path>: <system reason>" (without the reason when errnum is 0).
std::string FileErrorText(const std::string& what, const std::filesystem::path& path, int errnum);
