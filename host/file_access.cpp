#include "host/file_access.h"

#include <cerrno>

#if defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(_WIN32)

OpenedFile OpenForReading(const std::filesystem::path& path) {
    OpenedFile r;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        r.notRegular = true;
        return r;
    }
    errno = 0;
    if (_wfopen_s(&r.file, path.c_str(), L"rb") != 0 || !r.file) {
        r.file = nullptr;
        r.systemError = errno ? errno : ENOENT;
        return r;
    }
    struct _stat64 st;
    if (_fstat64(_fileno(r.file), &st) != 0) {
        r.systemError = errno;
        std::fclose(r.file);
        r.file = nullptr;
        return r;
    }
    // Windows gives no file number here; device, size and time still tell most replacements apart.
    r.identity = {uint64_t(st.st_dev), 0, int64_t(st.st_size), int64_t(st.st_mtime) * 1000000000};
    return r;
}

#else

namespace {

// Opens path read-only as a regular file, or answers -1 with why in r (an OpenedFile or a
// WholeFile). O_NONBLOCK keeps a FIFO from holding the open; the type is then checked on the
// handle, so nothing can take the name between the check and the open.
template <class Result> int OpenRegular(const std::filesystem::path& path, Result& r) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        r.systemError = errno;
        return -1;
    }
    struct stat st;
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        if (statted) r.notRegular = true;
        else r.systemError = errno;
        ::close(fd);
        return -1;
    }
#if defined(__APPLE__)
    const auto& mtime = st.st_mtimespec;
#else
    const auto& mtime = st.st_mtim;
#endif
    r.identity = {uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
                  int64_t(mtime.tv_sec) * 1000000000 + int64_t(mtime.tv_nsec)};
    return fd;
}

} // namespace

OpenedFile OpenForReading(const std::filesystem::path& path) {
    OpenedFile r;
    const int fd = OpenRegular(path, r);
    if (fd < 0) return r;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    r.file = ::fdopen(fd, "rb");
    if (!r.file) {
        r.systemError = errno;
        r.identity = {};
        ::close(fd);
    }
    return r;
}

#endif

#if defined(_WIN32)

WholeFile ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes) {
    WholeFile r;
    const OpenedFile opened = OpenForReading(path);
    r.identity = opened.identity;
    r.systemError = opened.systemError;
    r.notRegular = opened.notRegular;
    if (!opened.file) return r;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(opened.file, &std::fclose);
    if (opened.identity.size < 0 || uint64_t(opened.identity.size) > maxBytes) {
        r.tooLarge = true;
        return r;
    }
    const size_t size = size_t(opened.identity.size);
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size + 1);
    if (std::fread(bytes.get(), 1, size + 1, file.get()) != size) {
        r.changed = !std::ferror(file.get());
        r.systemError = r.changed ? 0 : EIO;
        return r;
    }
    r.bytes = std::move(bytes);
    r.size = size;
    return r;
}

#else

WholeFile ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes) {
    WholeFile r;
    // Opened as OpenForReading opens, but read through the descriptor: a whole file needs
    // no stream buffer, and O_NONBLOCK does nothing to the reads of a regular file.
    const int fd = OpenRegular(path, r);
    if (fd < 0) return r;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (r.identity.size < 0 || uint64_t(r.identity.size) > maxBytes) {
        r.tooLarge = true;
        return r;
    }
    // One byte more than the size: a file that grew meanwhile shows in the same read.
    const size_t size = size_t(r.identity.size);
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size + 1);
    size_t done = 0;
    while (done <= size) {
        const size_t asked = size + 1 - done;
        const ssize_t n = ::read(fd, bytes.get() + done, asked);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.systemError = errno;
            return r;
        }
        done += size_t(n);
        // A regular file reads short only at its end: no second call to learn that.
        if (size_t(n) < asked) break;
    }
    if (done != size) {
        r.changed = true;
        return r;
    }
    r.bytes = std::move(bytes);
    r.size = size;
    return r;
}

#endif

#if defined(_WIN32)

int64_t ReadAt(std::FILE*, int64_t, void*, size_t) {
    errno = ENOSYS;
    return -1;
}

#else

int64_t ReadAt(std::FILE* f, int64_t offset, void* dst, size_t bytes) {
    const int fd = ::fileno(f);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pread(fd, static_cast<uint8_t*>(dst) + done, bytes - done, off_t(offset) + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break; // the end of the file
        done += size_t(n);
    }
    return int64_t(done);
}

#endif
