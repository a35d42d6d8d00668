#include "cachefile/worker_pool.h"

#include <chrono>

namespace TesselTools {

namespace {

// How long a worker polls for the next loop before it sleeps, and the caller for the end
// of a loop: frames come a fraction of a millisecond apart, and a sleeping thread takes a
// good part of that to wake. Polling yields, so other work on the machine keeps its processor.
constexpr std::chrono::microseconds kPoll{1000};

template <class Done> bool PollFor(Done done) {
    for (auto until = std::chrono::steady_clock::now() + kPoll; !done();) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

// The hand-off takes no lock unless a thread sleeps. Joining a loop counts a worker in
// active_ before it looks at open_; the caller closes the loop before it waits for active_
// to reach zero. Both are sequentially consistent, so a worker that counts itself in after
// the caller saw zero also sees the loop closed, and never reads the loop being set up next.
// Sleeping and waking pair the same way: who sleeps announces it (sleeping_, waiting_)
// before testing its condition, who wakes tests the announcement after changing the state.

WorkerPool::WorkerPool(int threads) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
    stopping_.store(true);
    { std::lock_guard<std::mutex> lock(mutex_); }
    start_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void WorkerPool::runErased(size_t count, size_t grain, void* body, Call call) {
    if (count == 0) return;
    if (workers_.empty()) {
        call(body, 0, count);
        return;
    }
    count_ = count;
    grain_ = grain > 0 ? grain : 1;
    next_.store(0, std::memory_order_relaxed);
    body_ = body;
    call_ = call;
    failed_.store(false, std::memory_order_relaxed);
    open_.store(true);
    generation_.fetch_add(1);
    if (sleeping_.load() > 0) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        start_.notify_all();
    }
    takeChunks();
    // Every chunk is taken; wait only for the workers that joined, not for those still waking.
    open_.store(false);
    if (!PollFor([this] { return active_.load() == 0; })) {
        std::unique_lock<std::mutex> lock(mutex_);
        waiting_.store(true);
        done_.wait(lock, [this] { return active_.load() == 0; });
        waiting_.store(false);
    }
    if (failed_.load()) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}

void WorkerPool::takeChunks() {
    for (;;) {
        if (failed_.load(std::memory_order_relaxed)) return;
        const size_t begin = next_.fetch_add(grain_, std::memory_order_relaxed);
        if (begin >= count_) return;
        const size_t end = begin + grain_ < count_ ? begin + grain_ : count_;
        try {
            call_(body_, begin, end);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            failed_.store(true);
        }
    }
}

void WorkerPool::workerLoop() {
    unsigned seen = 0;
    for (;;) {
        auto news = [&] { return stopping_.load() || generation_.load() != seen; };
        if (!PollFor(news)) {
            std::unique_lock<std::mutex> lock(mutex_);
            sleeping_.fetch_add(1);
            start_.wait(lock, news);
            sleeping_.fetch_sub(1);
        }
        if (stopping_.load()) return;
        seen = generation_.load();
        active_.fetch_add(1);
        if (open_.load()) takeChunks();
        if (active_.fetch_sub(1) == 1 && waiting_.load()) {
            { std::lock_guard<std::mutex> lock(mutex_); }
            done_.notify_one();
        }
    }
}

} // namespace TesselTools
