#pragma once
// A small pool of worker threads that runs one loop over a range of indices at a time, the
// calling thread taking its share. The range is cut into chunks of a fixed size, and the
// chunks into one share a thread, the same for the same loop every time: a thread then
// finds the data of its chunks in its own cache from the loop before. A thread that is done
// with its share takes chunks from the others' (a worker that wakes late leaves its share
// to them), so the work a chunk does must not depend on which thread runs it or on the
// order of the chunks: every index is then handled exactly as on one thread.
//
// A pool of one thread has no workers: run calls the loop on the caller, in one chunk.
// Starting a loop allocates nothing, so a steady frame may use it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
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
        runErased(count, grain, &body, &CallBody<Body>, 0, nullptr, nullptr);
    }

    // The same, with extra(i) called once for each i < extras besides: tasks of another kind
    // (a read beside the loop's arithmetic), extra i at the front of the share of thread
    // i % threads(), the caller being thread 0. Any thread takes those left over.
    template <class Body, class Extra>
    void run(size_t count, size_t grain, Body& body, size_t extras, Extra& extra) {
        runErased(count, grain, &body, &CallBody<Body>, extras, &extra, &CallExtra<Extra>);
    }

    // The indices [first, second) of the share of thread t (the caller is 0) in a loop of
    // count indices in chunks of grain: the same for the same loop every time. Work that
    // belongs with those indices (the data they will read next) may be given to that
    // thread as an extra task.
    std::pair<size_t, size_t> share(size_t count, size_t grain, int t) const;

private:
    using Call = void (*)(void*, size_t, size_t);
    template <class Body> static void CallBody(void* b, size_t begin, size_t end) {
        (*static_cast<Body*>(b))(begin, end);
    }
    template <class Extra> static void CallExtra(void* x, size_t i, size_t) { (*static_cast<Extra*>(x))(i); }

    // One thread's share of the current loop: the tasks [next, end) of its own numbering,
    // its extras first (extra self, then every threads() on), then body chunks from
    // firstChunk on. Taken one task at a time by whoever takes from it.
    struct alignas(64) Share {
        std::atomic<size_t> next{0}, end{0};
        std::atomic<size_t> extras{0}, firstChunk{0};
    };

    void runErased(size_t count, size_t grain, void* body, Call call, size_t extras, void* extra, Call callExtra);
    void planShares(size_t chunks, size_t extras);
    void workerLoop(int self);
    // Takes tasks of the current loop, its own share's first, until none is left.
    void takeTasks(int self);
    // One task of that share; false when it has none left.
    bool takeFrom(int share);

    std::vector<std::thread> workers_;
    std::unique_ptr<Share[]> shares_; // one per thread, the caller's first
    std::mutex mutex_; // only for sleeping, waking and a task's exception
    std::condition_variable start_, done_;
    // The current loop, written by the caller before it opens the loop and left alone until
    // every worker that joined it has left.
    size_t count_ = 0, grain_ = 1;
    void* body_ = nullptr;
    Call call_ = nullptr;
    void* extra_ = nullptr;
    Call callExtra_ = nullptr;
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
