// The pool's loops: every index handled exactly once, in back-to-back loops of every size
// and after its workers went to sleep, and a chunk's exception rethrown by the caller with
// the pool still usable.

#include "cachefile/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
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

TEST(WorkerPool, AChunksExceptionReachesTheCaller) {
    WorkerPool pool(8);
    auto failing = [](size_t begin, size_t end) {
        if (begin <= 500 && 500 < end) throw std::runtime_error("chunk");
    };
    for (int round = 0; round < 20; ++round) EXPECT_THROW(pool.run(1000, 10, failing), std::runtime_error);
    std::vector<int> hits(1000, 0);
    auto body = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) ++hits[i];
    };
    pool.run(hits.size(), 10, body);
    for (int h : hits) ASSERT_EQ(h, 1);
}
