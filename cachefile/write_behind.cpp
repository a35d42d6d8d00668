/*
 * Passes filled buffers to one thread that writes them with fwrite, and gives the written memory
 * back for refilling. submit() puts a buffer in its lane, run() writes it outside the lock, and
 * the lane's next submit() returns that memory. The mutex guards lanes and flags; the first
 * failure sticks, so later buffers are dropped.
 */
#include "cachefile/write_behind.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace TesselTools {

WriteBehind::WriteBehind(size_t lanes) : lanes_(std::max<size_t>(lanes, 1)), thread_([this] { run(); }) {}

WriteBehind::~WriteBehind() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return idle(); });
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool WriteBehind::idle() const {
    return !writing_ &&
           std::none_of(lanes_.begin(), lanes_.end(), [](const Lane& l) { return l.hasWaiting; });
}

bool WriteBehind::submit(size_t lane, std::FILE* file, WriteBuffer& buf, size_t n) {
    std::unique_lock lock(mutex_);
    Lane& l = lanes_.at(lane);
    // hasWaiting stays set until the write has ended, so this waits out the lane's previous write
    // and sees its failure.
    changed_.wait(lock, [&] { return !l.hasWaiting; });
    if (failed_) return false;
    l.file = file;
    std::swap(l.waiting, buf);
    l.bytes = n;
    l.hasWaiting = true;
    // written takes the emptied buffer in exchange; run() replaces it after the write.
    std::swap(buf, l.written);
    lock.unlock();
    // Submitters, drain() and the thread share this condition, so notify_one could wake the wrong
    // one.
    changed_.notify_all();
    return true;
}

bool WriteBehind::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return idle(); });
    return !failed_;
}

int WriteBehind::failure() {
    std::lock_guard lock(mutex_);
    return failure_;
}

void WriteBehind::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !idle(); });
        auto next = std::find_if(lanes_.begin(), lanes_.end(), [](const Lane& l) { return l.hasWaiting; });
        if (next == lanes_.end()) return; // stopping, and nothing waits
        Lane& l = *next;
        WriteBuffer buf = std::move(l.waiting);
        std::FILE* file = l.file;
        const size_t n = l.bytes;
        const bool skip = failed_; // after a failure the rest is dropped, not written
        writing_ = true;
        lock.unlock();
        const bool ok = skip || n == 0 || std::fwrite(buf.data(), 1, n, file) == n;
        const int reason = ok ? 0 : errno; // this thread's errno, before anything else sets it
        lock.lock();
        // Tested before failed_ is set, or the reason would be lost.
        if (!ok && !failed_) failure_ = reason;
        if (!ok) failed_ = true;
        writing_ = false;
        l.written = std::move(buf);
        l.hasWaiting = false;
        changed_.notify_all();
    }
}

} // namespace TesselTools
