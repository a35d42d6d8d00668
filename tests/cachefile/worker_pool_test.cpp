// The pool's loops: every index and every extra task handled exactly once and the threads'
// shares covering the range, over a table of loop sizes, grains and thread counts, in
// back-to-back loops and after its workers went to sleep; a thread that finished its own
// share takes the rest of another's; and an exception of a chunk or of an extra task
// rethrown by the caller with the pool still usable.

#include "cachefile/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace TesselTools;

TEST(WorkerPool, EveryIndexOnceInLoopsBackToBackAndAfterSleeping) {
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        WorkerPool pool(threads);
        std::vector<int> hits;
        auto body = [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) ++hits[i];
        };
        for (int round = 0; round < 400; ++round) {
            const size_t count = size_t(round % 7) * 97 + size_t(round % 3);
            hits.assign(count, 0);
            if (round == 200) std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the workers sleep
            pool.run(count, size_t(round % 5) + 1, body);
            for (size_t i = 0; i < count; ++i) ASSERT_EQ(hits[i], 1) << "round " << round << ", index " << i;
        }
    }
}

TEST(WorkerPool, EveryIndexAndExtraOnce) {
    struct Case {
        size_t count, grain, extras;
    };
    // Fewer chunks than threads, extras and no loop, more extras than workers, a last chunk
    // that is short, a grain of zero.
    const Case cases[] = {{0, 1, 0}, {0, 4, 3},  {1, 1, 1},    {5, 1, 0},    {5, 8, 9},
                          {100, 7, 1}, {100, 0, 2}, {1000, 16, 7}, {1000, 33, 20}, {4096, 64, 3}};
    for (int threads : {1, 2, 3, 8}) {
        WorkerPool pool(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", count " + std::to_string(c.count) + ", grain " +
                         std::to_string(c.grain) + ", extras " + std::to_string(c.extras));
            // The shares follow one another over the whole range.
            size_t covered = 0;
            for (int t = 0; t < threads; ++t) {
                const auto [first, last] = pool.share(c.count, c.grain, t);
                ASSERT_EQ(first, covered) << "thread " << t;
                ASSERT_LE(first, last) << "thread " << t;
                covered = last;
            }
            EXPECT_EQ(covered, c.count);
            for (int round = 0; round < 20; ++round) {
                std::vector<std::atomic<int>> hits(c.count), extraHits(c.extras);
                std::atomic<bool> tooLong{false};
                auto body = [&](size_t begin, size_t end) {
                    if (end - begin > (c.grain > 0 ? c.grain : 1) && threads > 1) tooLong.store(true);
                    for (size_t i = begin; i < end; ++i) hits[i].fetch_add(1);
                };
                auto extra = [&](size_t i) { extraHits[i].fetch_add(1); };
                pool.run(c.count, c.grain, body, c.extras, extra);
                EXPECT_FALSE(tooLong.load());
                for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(hits[i].load(), 1) << "index " << i;
                for (size_t i = 0; i < c.extras; ++i) ASSERT_EQ(extraHits[i].load(), 1) << "extra " << i;
            }
        }
    }
}

// The chunk that holds up its thread waits for every other chunk, those of its own share
// too: the others must take them. Without that it would wait until its deadline.
TEST(WorkerPool, AThreadHeldUpLeavesItsShareToTheOthers) {
    for (int threads : {2, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        WorkerPool pool(threads);
        // The first chunk of the caller's share and of the last worker's.
        for (size_t held : {size_t(0), size_t(threads - 1) * 100 / size_t(threads)}) {
            std::atomic<int> done{0};
            bool sawAll = false;
            auto body = [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i) {
                    if (i == held) {
                        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                        while (done.load() < 99 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
                        sawAll = done.load() == 99;
                    }
                    done.fetch_add(1);
                }
            };
            pool.run(100, 1, body);
            EXPECT_TRUE(sawAll) << "held chunk " << held;
            EXPECT_EQ(done.load(), 100);
        }
    }
}

TEST(WorkerPool, AnExceptionReachesTheCaller) {
    WorkerPool pool(8);
    auto failing = [](size_t begin, size_t end) {
        if (begin <= 500 && 500 < end) throw std::runtime_error("chunk");
    };
    auto failingExtra = [](size_t i) {
        if (i == 2) throw std::logic_error("extra");
    };
    auto noExtra = [](size_t) {};
    auto noChunk = [](size_t, size_t) {};
    for (int round = 0; round < 20; ++round) {
        EXPECT_THROW(pool.run(1000, 10, failing), std::runtime_error);
        EXPECT_THROW(pool.run(1000, 10, failing, 3, noExtra), std::runtime_error);
        EXPECT_THROW(pool.run(1000, 10, noChunk, 3, failingExtra), std::logic_error);
    }
    std::vector<int> hits(1000, 0);
    auto body = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) ++hits[i];
    };
    pool.run(hits.size(), 10, body);
    for (int h : hits) ASSERT_EQ(h, 1);
}
