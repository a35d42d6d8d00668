#include "cachefile/worker_pool.h"

#include <chrono>

namespace TesselTools {

namespace {

// How long a worker polls for the next loop before it sleeps: frames come a fraction of a
// millisecond apart, and a sleeping worker takes a good part of that to wake. It yields
// while it polls, so other work on the machine keeps its processor.
constexpr std::chrono::microseconds kPoll{1000};

} // namespace

WorkerPool::WorkerPool(int threads) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void WorkerPool::runErased(size_t count, size_t grain, void* body, Call call) {
    if (count == 0) return;
    if (workers_.empty()) {
        call(body, 0, count);
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ = count;
        grain_ = grain > 0 ? grain : 1;
        next_.store(0, std::memory_order_relaxed);
        body_ = body;
        call_ = call;
        failure_ = nullptr;
        failed_.store(false, std::memory_order_relaxed);
        open_ = true;
        generation_.store(generation_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        wake = sleeping_ > 0;
    }
    if (wake) start_.notify_all();
    takeChunks();
    // Every chunk is taken; wait only for the workers that joined, not for those still waking.
    // Their last chunks end within a chunk's time: poll for that before sleeping, since a
    // wake-up from the condition would take longer than the chunk itself.
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = false;
    lock.unlock();
    for (auto until = std::chrono::steady_clock::now() + kPoll;
         active_.load(std::memory_order_acquire) != 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
    lock.lock();
    done_.wait(lock, [this] { return active_.load(std::memory_order_relaxed) == 0; });
    body_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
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
            failed_.store(true, std::memory_order_relaxed);
        }
    }
}

void WorkerPool::workerLoop() {
    unsigned seen = 0;
    for (;;) {
        for (auto until = std::chrono::steady_clock::now() + kPoll;
             generation_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until;)
            std::this_thread::yield();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++sleeping_;
            start_.wait(lock, [&] { return stopping_ || generation_.load(std::memory_order_relaxed) != seen; });
            --sleeping_;
            if (stopping_) return;
            seen = generation_.load(std::memory_order_relaxed);
            if (!open_) continue; // woke after the loop ended
            active_.fetch_add(1, std::memory_order_relaxed);
        }
        takeChunks();
        std::lock_guard<std::mutex> lock(mutex_);
        if (active_.fetch_sub(1, std::memory_order_release) == 1) done_.notify_one();
    }
}

} // namespace TesselTools
