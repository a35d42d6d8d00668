#pragma once
// The common base of the cache reader and writer: the path and buffered file, the cache
// interval, step and version, the last error and the progress callback.
//
// No operation throws. Each returns success or failure and leaves an error code
// (CacheError) that stays until the next operation that resets it.

#include "cachefile/cache_error.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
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

    // Opens the path ("rb" for a reader, "wb" for a writer) unless already open; error 1 on failure.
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
    // The system's reason (errno) for the last failure to open, write or flush the file, 0
    // when there was none: what tells a full disk from a missing folder.
    int systemError() const { return systemError_; }
    std::wstring errorText() const { return CacheErrorText(error_); }
    // A cancel is not a failure.
    bool hasFailed() const { return error_ != kErrNone && error_ != kErrCancelled; }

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
    // Reader: measures the file size now (0 when the file cannot be opened).
    explicit tsCacheBase(std::filesystem::path path);
    // Writer.
    tsCacheBase(std::filesystem::path path, int32_t version, int32_t start, int32_t end, int32_t step);

    Mode mode_;
    int error_ = kErrNone;
    int systemError_ = 0;
    std::filesystem::path path_;
    int64_t fileSize_ = 0;
    std::FILE* file_ = nullptr;
    int32_t start_, end_, step_ = 0, version_ = 0;
    ProgressCallback progress_;
};

} // namespace TesselTools
