#include "host/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

namespace {

// A hidden name beside target that keeps the target's own: ".take.tsc.1a2b3c4d.tmp".
std::filesystem::path SiblingName(const std::filesystem::path& target, std::mt19937& random, const char* kind) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", unsigned(random()));
    std::filesystem::path name(".");
    name += target.filename();
    name += ".";
    name += tag;
    name += kind;
    std::filesystem::path sibling = target;
    sibling.replace_filename(name);
    return sibling;
}

std::mt19937& Random() {
    static std::mt19937 random{std::random_device{}()};
    return random;
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

bool Exists(const std::filesystem::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// 0, or the errno of the failure. A file system that cannot sync a folder says EINVAL;
// there is nothing more to make durable then.
int SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int failure = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return failure;
}

} // namespace

std::string FileErrorText(const std::string& what, const std::filesystem::path& path, int errnum) {
    std::string text = what + " " + path.string();
    if (errnum != 0) text += ": " + std::generic_category().message(errnum);
    return text;
}

StagedFile::StagedFile(std::filesystem::path target, std::filesystem::path temp, int fd, const bool& sync)
    : target_(std::move(target)), temp_(std::move(temp)), fd_(fd), sync_(sync) {}

StagedFile::~StagedFile() { discard(); }

bool StagedFile::write(const void* data, size_t size) {
    if (failed_) return false;
    if (fd_ < 0) {
        fail(EBADF); // written after complete()
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

void StagedFile::fail(int errnum) {
    if (failed_) return;
    failed_ = true;
    error_ = errnum;
}

bool StagedFile::finish() {
    if (fd_ < 0) return !failed_;
    // The new file keeps the permissions of the one it replaces; only now, so that a
    // read-only old file does not keep the writers out of the new one.
    struct stat old;
    if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd_, old.st_mode & 07777);
    if (!failed_ && sync_ && ::fsync(fd_) != 0) fail(errno);
    // Some file systems report a failed write-back only here.
    if (::close(fd_) != 0 && !failed_) fail(errno);
    fd_ = -1;
    return !failed_;
}

void StagedFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!renamed_) ::unlink(temp_.c_str());
    renamed_ = true;
}

FileReplacement::~FileReplacement() {
    for (const std::filesystem::path& b : backups_) ::unlink(b.c_str());
}

bool FileReplacement::failed() const {
    return !errorText_.empty() ||
           std::any_of(staged_.begin(), staged_.end(), [](const auto& f) { return f->failed(); });
}

int FileReplacement::error() const {
    if (!errorText_.empty()) return error_;
    for (const auto& f : staged_)
        if (f->failed()) return f->error();
    return 0;
}

std::string FileReplacement::errorText() const {
    if (!errorText_.empty()) return errorText_;
    for (const auto& f : staged_)
        if (f->failed()) return FileErrorText("cannot write", f->target(), f->error());
    return {};
}

StagedFile* FileReplacement::stage(const std::filesystem::path& target) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::filesystem::path temp = SiblingName(target, Random(), ".tmp");
        // O_EXCL: fails when the name exists, so two runs never share a file.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            failWith(errno, "cannot write", target);
            return nullptr;
        }
        staged_.push_back(std::unique_ptr<StagedFile>(new StagedFile(target, std::move(temp), fd, sync_)));
        return staged_.back().get();
    }
    failWith(EEXIST, "cannot write", target);
    return nullptr;
}

void FileReplacement::removeOnCommit(const std::filesystem::path& target) { removals_.push_back(target); }

bool FileReplacement::failWith(int errnum, const std::string& what, const std::filesystem::path& path) {
    if (errorText_.empty()) {
        error_ = errnum;
        errorText_ = FileErrorText(what, path, errnum);
    }
    return false;
}

int FileReplacement::syncFolders() const {
    std::vector<std::filesystem::path> done;
    auto sync = [&](const std::filesystem::path& target) {
        const std::filesystem::path folder = FolderOf(target);
        for (const std::filesystem::path& d : done)
            if (d == folder) return 0;
        done.push_back(folder);
        return SyncFolder(folder);
    };
    for (const auto& f : staged_)
        if (const int failure = sync(f->target())) return failure;
    for (const std::filesystem::path& r : removals_)
        if (const int failure = sync(r)) return failure;
    return 0;
}

bool FileReplacement::commit(const std::function<bool()>& proceed) {
    if (committed_) return false;
    committed_ = true;
    for (const auto& f : staged_) {
        if (!f->finish()) {
            failWith(f->error(), "cannot write", f->target());
            for (const auto& other : staged_) other->discard();
            return false;
        }
    }
    // The folders first, so that the temporary names are on disk before they change.
    if (const int failure = sync_ ? syncFolders() : 0) {
        failWith(failure, "cannot write", staged_.empty() ? removals_.front() : staged_.front()->target());
        for (const auto& f : staged_) f->discard();
        return false;
    }
    if (proceed && !proceed()) {
        cancelled_ = true;
        for (const auto& f : staged_) f->discard();
        return false;
    }
    if (!replaceAll()) return false;
    for (const std::filesystem::path& b : backups_) ::unlink(b.c_str());
    backups_.clear();
    // And again, so that the renames themselves survive a power loss.
    if (sync_) (void)syncFolders();
    return true;
}

// The renames, then the removals. Every step but the last keeps the old target as a hard
// link, so that a later step that fails can put it back.
bool FileReplacement::replaceAll() {
    const size_t steps = staged_.size() + removals_.size();
    std::vector<std::filesystem::path> backup(steps);
    std::vector<char> existed(steps, 0);
    auto targetOf = [&](size_t i) -> const std::filesystem::path& {
        return i < staged_.size() ? staged_[i]->target() : removals_[i - staged_.size()];
    };
    for (size_t i = 0; i < steps; ++i) {
        const std::filesystem::path& target = targetOf(i);
        existed[i] = Exists(target);
        if (i + 1 < steps && existed[i]) {
            for (int attempt = 0; attempt < 64 && backup[i].empty(); ++attempt) {
                std::filesystem::path b = SiblingName(target, Random(), ".old");
                if (::link(target.c_str(), b.c_str()) == 0) {
                    backup[i] = b;
                    backups_.push_back(b);
                } else if (errno != EEXIST) {
                    break; // no hard links here: this step cannot be undone
                }
            }
        }
        int failure = 0;
        if (i < staged_.size()) {
            StagedFile& f = *staged_[i];
            if (::rename(f.path().c_str(), target.c_str()) == 0)
                f.renamed_ = true;
            else
                failure = errno;
        } else if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
            failure = errno;
        }
        if (failure == 0) continue;
        failWith(failure, i < staged_.size() ? "cannot replace" : "cannot remove", target);
        // Back to the old files, newest first; a target that did not exist goes again. One
        // without a backup (no hard links) keeps its new file: the old one is gone.
        for (size_t k = i; k-- > 0;) {
            if (!backup[k].empty())
                (void)::rename(backup[k].c_str(), targetOf(k).c_str());
            else if (!existed[k] && k < staged_.size())
                (void)::unlink(targetOf(k).c_str());
        }
        for (const auto& f : staged_) f->discard();
        return false;
    }
    return true;
}

bool ReplaceFileWith(const std::filesystem::path& target, std::string_view bytes, std::string& error) {
    FileReplacement replacement;
    StagedFile* file = replacement.stage(target);
    if (file) file->write(bytes);
    if (file && replacement.commit()) return true;
    error = replacement.errorText();
    return false;
}
