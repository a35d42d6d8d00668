#pragma once
// Writes buffers to a file on a second thread while the caller fills the next one. A cache
// write is half building records and half the system copying them into the file; doing the
// two at once hides most of the copying. At most one buffer is being written at a time, so
// the memory in use is two buffers and the bytes reach the file in the order handed over.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace TesselTools {

// Memory handed between the filler and the writing thread. It is not cleared when made:
// the filler sets every byte it hands over, and clearing megabytes per write costs time.
class WriteBuffer {
public:
    uint8_t* data() { return data_.get(); }
    size_t size() const { return size_; }
    // At least n bytes; what the buffer held is lost when it grows.
    void reserve(size_t n) {
        if (size_ >= n) return;
        data_ = std::make_unique_for_overwrite<uint8_t[]>(n);
        size_ = n;
    }

private:
    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0;
};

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
    bool submit(WriteBuffer& buf, size_t n);
    // Waits until everything handed over is in the file; false if any write failed.
    bool drain();

private:
    void run();

    std::FILE* file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    WriteBuffer pending_, spare_;
    size_t pendingBytes_ = 0;
    bool hasPending_ = false;
    bool failed_ = false;
    bool stopping_ = false;
    std::thread thread_; // last: started once the state above exists
};

} // namespace TesselTools
