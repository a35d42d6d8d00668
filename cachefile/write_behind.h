#pragma once
// Writes buffers to a file on a second thread while the caller fills the next one. A cache
// write is half building records and half the system copying them into the file; doing the
// two at once hides most of the copying. At most one buffer is being written at a time, so
// the memory in use is two buffers and the bytes reach the file in the order handed over.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace TesselTools {

class WriteBehind {
public:
    // file stays open and is not written by anybody else until drain() or destruction.
    explicit WriteBehind(std::FILE* file);
    // Waits for the write in progress; nothing handed over is dropped.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Hands the first n bytes of buf to the thread, waiting for the previous write first, and
    // leaves in buf the buffer written before (or an empty one) for the caller to refill.
    // False, with nothing handed over, once any write has failed.
    bool submit(std::vector<uint8_t>& buf, size_t n);
    // Waits until everything handed over is in the file; false if any write failed.
    bool drain();

private:
    void run();

    std::FILE* file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint8_t> pending_, spare_;
    size_t pendingBytes_ = 0;
    bool hasPending_ = false;
    bool failed_ = false;
    bool stopping_ = false;
    std::thread thread_; // last: started once the state above exists
};

} // namespace TesselTools
