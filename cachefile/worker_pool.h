#pragma once
// A small pool of worker threads that runs one loop over a range of indices at a time, the
// calling thread taking its share; a worker that wakes too late for a loop leaves it to the
// others. The range is cut into chunks of a fixed size that the
// threads take in turn, so the work a chunk does must not depend on which thread runs it
// or on the order of the chunks: every index is then handled exactly as on one thread.
//
// A pool of one thread has no workers: run calls the loop on the caller, in one chunk.
// Starting a loop allocates nothing, so a steady frame may use it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace TesselTools {

class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return int(workers_.size()) + 1; }

    // Calls body(begin, end) for consecutive chunks of at most grain indices covering
    // [0, count), spread over the threads, and returns once all are done. The first
    // exception a chunk throws is rethrown here after the others finished.
    template <class Body> void run(size_t count, size_t grain, Body& body) {
        runErased(count, grain, &body, [](void* b, size_t begin, size_t end) { (*static_cast<Body*>(b))(begin, end); });
    }

private:
    using Call = void (*)(void*, size_t, size_t);
    void runErased(size_t count, size_t grain, void* body, Call call);
    void workerLoop();
    // Takes chunks of the current loop until none is left.
    void takeChunks();

    std::vector<std::thread> workers_;
    std::mutex mutex_; // only for sleeping, waking and a chunk's exception
    std::condition_variable start_, done_;
    // The current loop, written by the caller before it opens the loop and left alone until
    // every worker that joined it has left.
    size_t count_ = 0, grain_ = 1;
    void* body_ = nullptr;
    Call call_ = nullptr;
    std::atomic<size_t> next_{0};         // the first index no chunk has taken yet
    std::atomic<unsigned> generation_{0}; // advanced as each loop opens
    std::atomic<bool> open_{false};       // workers may still join the current loop
    std::atomic<int> active_{0};          // workers in the current loop
    std::atomic<int> sleeping_{0};        // workers waiting on start_
    std::atomic<bool> waiting_{false};    // the caller waits on done_
    std::atomic<bool> stopping_{false};
    std::exception_ptr failure_; // under the mutex
    std::atomic<bool> failed_{false};
};

} // namespace TesselTools
