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

bool WriteBehind::submit(std::vector<uint8_t>& buf, size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !hasPending_; });
    if (failed_) return false;
    pending_.swap(buf);
    pendingBytes_ = n;
    hasPending_ = true;
    buf.swap(spare_);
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
        std::vector<uint8_t> buf = std::move(pending_);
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
