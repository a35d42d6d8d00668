/*
 * Keeps one stdio file for a cache reader or writer and turns failed opens, seeks, reads and
 * writes into an error code, with the cause behind it where one is known. open() has to succeed
 * before seek, read or write, which otherwise leave error 2. The first open for reading fixes the
 * file's size and identity, and later opens are checked against that identity. The destructor
 * closes whatever is still open.
 */
#include "cachefile/cache_base.h"

#include <cerrno>
#include <limits>

namespace TesselTools {

namespace {
constexpr int32_t kNoTime = std::numeric_limits<int32_t>::min();
}

tsCacheBase::tsCacheBase(std::filesystem::path path)
    : mode_(kReader), path_(std::move(path)), start_(kNoTime), end_(kNoTime) {}

tsCacheBase::tsCacheBase(std::filesystem::path path, int32_t version, int32_t start, int32_t end, int32_t step)
    : mode_(kWriter), path_(std::move(path)), start_(start), end_(end), step_(step), version_(version) {}

tsCacheBase::~tsCacheBase() { close(); }

// Records the code twice, because fault() trusts the cause only while error_ still equals
// faultCode_: a plain error_ = 2 after a fault under 4 hides that cause without clearing it.
void tsCacheBase::fail(int code, Fault fault, int systemError) {
    error_ = faultCode_ = code;
    fault_ = fault;
    systemError_ = systemError;
}

bool tsCacheBase::open() {
    if (file_) return true;
    if (mode_ == kReader) {
        file_ = openForReading(true);
        return file_ != nullptr;
    }
    errno = 0;
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) {
        fail(kErrFileNotFound, errno ? kFaultSystem : kFaultNone, errno);
        return false;
    }
    return true;
}

std::FILE* tsCacheBase::openForReading(bool reportFailure) {
    const OpenedFile f = OpenForReading(path_);
    // Taken once, even when this open fails, so after a failed first open fileSize_ stays 0 until
    // sizeTaken_ is reset.
    if (!sizeTaken_) {
        sizeTaken_ = true;
        fileSize_ = f.file ? f.identity.size : 0;
    }
    if (!f.file) {
        if (reportFailure) fail(kErrFileNotFound, f.notRegular ? kFaultNotRegular : kFaultSystem, f.systemError);
        return nullptr;
    }
    if (!opened_) {
        opened_ = f.identity;
    } else if (f.identity != *opened_) {
        // This handle is not yet in file_, so close() would never reach it.
        std::fclose(f.file);
        fail(kErrInvalidCache, kFaultChanged);
        return nullptr;
    }
    return f.file;
}

void tsCacheBase::close() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

bool tsCacheBase::seek(int64_t offset, Origin origin, int failureCode) {
    if (!file_) {
        error_ = kErrFileNotOpen;
        return false;
    }
    // fseek takes a long, so where long has 32 bits an offset of 3,000,000,000 is refused here
    // instead of being cut by the cast.
    if (offset < std::numeric_limits<long>::min() || offset > std::numeric_limits<long>::max()) {
        error_ = failureCode;
        return false;
    }
    if (std::fseek(file_, long(offset), origin) != 0) {
        fail(failureCode, kFaultSystem, errno);
        return false;
    }
    return true;
}

int64_t tsCacheBase::tell() const { return file_ ? std::ftell(file_) : -1; }

bool tsCacheBase::read(void* dst, size_t size, size_t count) {
    if (!file_) {
        error_ = kErrFileNotOpen;
        return false;
    }
    if (count == 0) return true;
    errno = 0;
    if (std::fread(dst, size, count, file_) != count) {
        if (std::feof(file_)) error_ = kErrReadPastEOF;
        else fail(kErrFile, kFaultSystem, errno);
        // Clearing the end-of-file and error flags lets a later read on the same handle be judged
        // afresh.
        std::clearerr(file_);
        return false;
    }
    return true;
}

bool tsCacheBase::write(const void* src, size_t size, size_t count) {
    if (!file_) {
        error_ = kErrFileNotOpen;
        return false;
    }
    errno = 0;
    if (count != 0 && std::fwrite(src, size, count, file_) != count) {
        fail(kErrFile, kFaultSystem, errno);
        return false;
    }
    return true;
}

} // namespace TesselTools
