#pragma once
// Writes buffers to files on a thread of its own while the callers fill the next ones. A
// cache write is half building records and half the system copying them into the file;
// doing the two at once hides much of the copying. Each caller's bytes reach its file in
// the order handed over.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

// Lanes let several fillers share the one writing thread, each with a file of its own (two
// handles on one file write different parts of it). A lane holds one buffer waiting while
// its filler fills the next; the thread takes the lowest lane waiting first. One thread
// for every write keeps the system from making two writes to one file wait for each other.
class WriteBehind {
public:
    explicit WriteBehind(size_t lanes = 1);
    // Writes what is waiting, then stops the thread.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Hands the first n bytes of buf to the thread, to be written to file, first waiting
    // while the lane's previous buffer waits; leaves in buf the lane's buffer written
    // before (or an empty one) to refill. file stays open, written by nobody else, until
    // drain() or destruction. False, with nothing handed over, once any write has failed.
    bool submit(size_t lane, std::FILE* file, WriteBuffer& buf, size_t n);
    // Waits until everything handed over on every lane is written; false if any write failed.
    bool drain();
    // The system's reason (errno) for the write that failed; 0 while none has.
    int failure();

private:
    struct Lane {
        std::FILE* file = nullptr;
        WriteBuffer waiting, written;
        size_t bytes = 0;
        bool hasWaiting = false;
    };
    bool idle() const;
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Lane> lanes_;
    bool writing_ = false;
    bool failed_ = false;
    int failure_ = 0;
    bool stopping_ = false;
    std::thread thread_; // last: started once the state above exists
};

} // namespace TesselTools
