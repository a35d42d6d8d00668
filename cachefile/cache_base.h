#pragma once
// The common base of the cache reader and writer: the path and buffered file, the cache
// interval, step and version, the last error and the progress callback.
//
// No operation throws. Each returns success or failure and leaves an error code
// (CacheError) that stays until the next operation that resets it.

#include "cachefile/cache_error.h"
#include "host/file_access.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace TesselTools {

// done and total in any unit the operation chooses; false asks to cancel.
using ProgressCallback = std::function<bool(uint32_t done, uint32_t total)>;

class tsCacheBase {
public:
    enum Mode : uint32_t { kReader = 0, kWriter = 1 };
    enum Origin : int { kSeekStart = SEEK_SET, kSeekCurrent = SEEK_CUR, kSeekEnd = SEEK_END };

    virtual ~tsCacheBase();
    tsCacheBase(const tsCacheBase&) = delete;
    tsCacheBase& operator=(const tsCacheBase&) = delete;

    // Opens the path ("rb" for a reader, "wb" for a writer) unless already open; error 1 on
    // failure. A reader opens only a regular file, and every open after the first (since the
    // last reload) must find the very file the first one did: another file at the path has
    // another layout, so it fails with error 6 and fileChanged().
    bool open();
    void close();
    bool isOpen() const { return file_ != nullptr; }
    // Error 2 when no file is open; failureCode when positioning fails.
    bool seek(int64_t offset, Origin origin, int failureCode = kErrFile);
    int64_t tell() const;
    // count items of size bytes. Error 2 when no file is open; on a short read error 3 at
    // the end of the file, else 4.
    bool read(void* dst, size_t size, size_t count);
    // Error 2 when no file is open; error 4 on a short write.
    bool write(const void* src, size_t size, size_t count);

    int errorCode() const { return error_; }
    void setErrorCode(int code) { error_ = code; }
    std::wstring errorText() const { return CacheErrorText(error_); }
    // A cancel is not a failure.
    bool hasFailed() const { return error_ != kErrNone && error_ != kErrCancelled; }

    // What lies behind the current error, for messages; kFaultNone when the code says it all.
    enum Fault : int {
        kFaultNone = 0,
        kFaultSystem,     // a call of the system failed: systemError() says why
        kFaultNotRegular, // the path names a directory, FIFO, device or socket
        kFaultChanged,    // another file has taken the path since the reader opened it
    };
    Fault fault() const { return error_ != kErrNone && faultCode_ == error_ ? fault_ : kFaultNone; }
    // errno of the failed call behind the current error; 0 when there is none.
    int systemError() const { return fault() == kFaultSystem ? systemError_ : 0; }
    bool fileChanged() const { return fault() == kFaultChanged; }

    void setProgressCallback(ProgressCallback cb) { progress_ = std::move(cb); }
    void clearProgressCallback() { progress_ = nullptr; }
    // Reports to the callback; true (go on) when none is installed.
    bool reportProgress(uint32_t done, uint32_t total) const { return progress_ ? progress_(done, total) : true; }

    const std::filesystem::path& path() const { return path_; }
    int64_t fileSize() const { return fileSize_; }
    int32_t intervalStart() const { return start_; }
    int32_t intervalEnd() const { return end_; }
    int32_t step() const { return step_; }
    int32_t version() const { return version_; }
    Mode mode() const { return mode_; }

protected:
    // Reader. The file size is taken by the first open, which the reader makes as it is
    // constructed (0 when the file cannot be opened), so the file is opened once for both.
    explicit tsCacheBase(std::filesystem::path path);
    // Writer.
    tsCacheBase(std::filesystem::path path, int32_t version, int32_t start, int32_t end, int32_t step);

    // Leaves code with what lies behind it.
    void fail(int code, Fault fault, int systemError = 0);
    // Opens the path for reading as open() does for a reader, apart from the handle open()
    // keeps. Null on failure; the error is left when the file changed, and otherwise only
    // when reportFailure is set.
    std::FILE* openForReading(bool reportFailure);

    Mode mode_;
    int error_ = kErrNone;
    Fault fault_ = kFaultNone;
    int faultCode_ = kErrNone, systemError_ = 0;
    // The file the reader opened first since its last reload; later opens must find it again.
    std::optional<FileIdentity> opened_;
    std::filesystem::path path_;
    int64_t fileSize_ = 0;
    bool sizeTaken_ = false;
    std::FILE* file_ = nullptr;
    int32_t start_, end_, step_ = 0, version_ = 0;
    ProgressCallback progress_;
};

} // namespace TesselTools
