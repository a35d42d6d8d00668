#include "cachefile/worker_pool.h"

#include <chrono>

namespace TesselTools {

namespace {

// How long a worker polls for the next loop before it sleeps, and the caller for the end
// of a loop: frames come a fraction of a millisecond apart, and a sleeping thread takes a
// good part of that to wake. The first part spins: a thread that yields on a busy machine
// may get its processor back only a time slice later, which is what a frame's second loop
// or its last chunk would wait for. The rest yields, so that a pool of more threads than
// processors leaves the thread with the work its processor.
constexpr std::chrono::microseconds kSpin{100}, kPoll{1000};

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

template <class Done> bool PollFor(Done done) {
    const auto start = std::chrono::steady_clock::now();
    for (unsigned spins = 0; !done(); ++spins) {
        if (spins % 64 != 0) {
            Pause();
            continue;
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= kPoll) return false;
        if (waited >= kSpin) std::this_thread::yield();
    }
    return true;
}

// The chunks [first, last) of thread t's share of a loop of chunks chunks on n threads.
std::pair<size_t, size_t> ShareChunks(size_t t, size_t chunks, size_t n) { return {t * chunks / n, (t + 1) * chunks / n}; }

} // namespace

// The hand-off takes no lock unless a thread sleeps. Joining a loop counts a worker in
// active_ before it looks at open_; the caller closes the loop before it waits for active_
// to reach zero. Both are sequentially consistent, so a worker that counts itself in after
// the caller saw zero also sees the loop closed, and never reads the loop being set up next.
// Sleeping and waking pair the same way: who sleeps announces it (sleeping_, waiting_)
// before testing its condition, who wakes tests the announcement after changing the state.

WorkerPool::WorkerPool(int threads) : shares_(std::make_unique<Share[]>(size_t(threads > 1 ? threads : 1))) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { workerLoop(i); });
}

WorkerPool::~WorkerPool() {
    stopping_.store(true);
    { std::lock_guard<std::mutex> lock(mutex_); }
    start_.notify_all();
    for (std::thread& t : workers_) t.join();
}

std::pair<size_t, size_t> WorkerPool::share(size_t count, size_t grain, int t) const {
    if (grain == 0) grain = 1;
    const size_t n = size_t(threads()), chunks = workers_.empty() ? 1 : (count + grain - 1) / grain;
    const size_t chunk = workers_.empty() ? count : grain;
    const auto [firstChunk, lastChunk] = ShareChunks(size_t(t), chunks, n);
    const size_t first = firstChunk * chunk, last = lastChunk * chunk;
    return {first < count ? first : count, last < count ? last : count};
}

void WorkerPool::planShares(size_t chunks, size_t extras) {
    const size_t n = size_t(threads());
    for (size_t t = 0; t < n; ++t) {
        const size_t own = extras <= t ? 0 : (extras - t - 1) / n + 1; // extra e goes to thread e % n
        const auto [first, last] = ShareChunks(t, chunks, n);
        Share& s = shares_[t];
        s.next.store(0, std::memory_order_relaxed);
        s.end.store(own + last - first, std::memory_order_relaxed);
        s.extras.store(own, std::memory_order_relaxed);
        s.firstChunk.store(first, std::memory_order_relaxed);
    }
}

void WorkerPool::runErased(size_t count, size_t grain, void* body, Call call, size_t extras, void* extra,
                           Call callExtra) {
    if (workers_.empty()) {
        for (size_t i = 0; i < extras; ++i) callExtra(extra, i, 0);
        if (count > 0) call(body, 0, count);
        return;
    }
    if (count == 0 && extras == 0) return;
    count_ = count;
    grain_ = grain > 0 ? grain : 1;
    body_ = body;
    call_ = call;
    extra_ = extra;
    callExtra_ = callExtra;
    planShares((count + grain_ - 1) / grain_, extras);
    failed_.store(false, std::memory_order_relaxed);
    open_.store(true);
    generation_.fetch_add(1);
    if (sleeping_.load() > 0) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        start_.notify_all();
    }
    takeTasks(0);
    // Every task is taken; wait only for the workers that joined, not for those still waking.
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

bool WorkerPool::takeFrom(int share) {
    Share& s = shares_[size_t(share)];
    // A glance first: a share that is done is not written again by those looking for work.
    if (s.next.load(std::memory_order_relaxed) >= s.end.load(std::memory_order_relaxed)) return false;
    const size_t k = s.next.fetch_add(1, std::memory_order_relaxed);
    if (k >= s.end.load(std::memory_order_relaxed)) return false;
    try {
        const size_t extras = s.extras.load(std::memory_order_relaxed);
        if (k < extras) {
            callExtra_(extra_, size_t(share) + k * size_t(threads()), 0);
        } else {
            const size_t begin = (s.firstChunk.load(std::memory_order_relaxed) + k - extras) * grain_;
            call_(body_, begin, begin + grain_ < count_ ? begin + grain_ : count_);
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        failed_.store(true);
    }
    return true;
}

void WorkerPool::takeTasks(int self) {
    const int n = threads();
    // The own share first, then the others' in turn from the next thread on.
    for (int i = 0; i < n; ++i) {
        const int share = (self + i) % n;
        while (!failed_.load(std::memory_order_relaxed) && takeFrom(share)) {
        }
        if (failed_.load(std::memory_order_relaxed)) return;
    }
}

void WorkerPool::workerLoop(int self) {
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
        if (open_.load()) takeTasks(self);
        if (active_.fetch_sub(1) == 1 && waiting_.load()) {
            { std::lock_guard<std::mutex> lock(mutex_); }
            done_.notify_one();
        }
    }
}

} // namespace TesselTools
