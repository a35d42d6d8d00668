#include "cachefile/worker_pool.h"

namespace TesselTools {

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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ = count;
        grain_ = grain > 0 ? grain : 1;
        next_ = 0;
        body_ = body;
        call_ = call;
        failure_ = nullptr;
        busy_ = int(workers_.size());
        ++generation_;
    }
    start_.notify_all();
    takeChunks();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    body_ = nullptr;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkerPool::takeChunks() {
    for (;;) {
        size_t begin = 0, end = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (next_ >= count_ || failure_) return;
            begin = next_;
            end = begin + grain_ < count_ ? begin + grain_ : count_;
            next_ = end;
        }
        try {
            call_(body_, begin, end);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
        }
    }
}

void WorkerPool::workerLoop() {
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
        }
        takeChunks();
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            last = --busy_ == 0;
        }
        if (last) done_.notify_one();
    }
}

} // namespace TesselTools
