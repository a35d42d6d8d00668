#include "cachefile/write_behind.h"

#include <utility>

namespace TesselTools {

WriteBehind::WriteBehind(std::FILE* file) : file_(file), thread_([this] { run(); }) {}

WriteBehind::~WriteBehind() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !hasPending_; });
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool WriteBehind::submit(WriteBuffer& buf, size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !hasPending_; });
    if (failed_) return false;
    std::swap(pending_, buf);
    pendingBytes_ = n;
    hasPending_ = true;
    std::swap(buf, spare_);
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool WriteBehind::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !hasPending_; });
    return !failed_;
}

void WriteBehind::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return hasPending_ || stopping_; });
        if (!hasPending_) return;
        WriteBuffer buf = std::move(pending_);
        const size_t n = pendingBytes_;
        const bool skip = failed_;
        lock.unlock();
        const bool ok = skip || n == 0 || std::fwrite(buf.data(), 1, n, file_) == n;
        lock.lock();
        if (!ok) failed_ = true;
        spare_ = std::move(buf);
        hasPending_ = false;
        changed_.notify_all();
    }
}

} // namespace TesselTools
