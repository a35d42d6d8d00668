#include "cachefile/cache_base.h"

#include <cerrno>
#include <limits>

namespace TesselTools {

namespace {
constexpr int32_t kNoTime = std::numeric_limits<int32_t>::min();
}

tsCacheBase::tsCacheBase(std::filesystem::path path)
    : mode_(kReader), path_(std::move(path)), start_(kNoTime), end_(kNoTime) {
    if (std::FILE* f = std::fopen(path_.c_str(), "rb")) {
        if (std::fseek(f, 0, SEEK_END) == 0) {
            const long pos = std::ftell(f);
            fileSize_ = pos > 0 ? pos : 0;
        }
        std::fclose(f);
    }
}

tsCacheBase::tsCacheBase(std::filesystem::path path, int32_t version, int32_t start, int32_t end, int32_t step)
    : mode_(kWriter), path_(std::move(path)), start_(start), end_(end), step_(step), version_(version) {}

tsCacheBase::~tsCacheBase() { close(); }

bool tsCacheBase::open() {
    if (file_) return true;
    file_ = std::fopen(path_.c_str(), mode_ == kWriter ? "wb" : "rb");
    if (!file_) {
        systemError_ = errno;
        error_ = kErrFileNotFound;
        return false;
    }
    return true;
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
    if (offset < std::numeric_limits<long>::min() || offset > std::numeric_limits<long>::max() ||
        std::fseek(file_, long(offset), origin) != 0) {
        error_ = failureCode;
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
    if (std::fread(dst, size, count, file_) != count) {
        error_ = std::feof(file_) ? kErrReadPastEOF : kErrFile;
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
    if (count != 0 && std::fwrite(src, size, count, file_) != count) {
        systemError_ = errno;
        error_ = kErrFile;
        return false;
    }
    return true;
}

} // namespace TesselTools
