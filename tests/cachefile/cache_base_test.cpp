/*
 * Checks the error reporting a reader has from its base, and the guard that lets a long operation
 * be cancelled. The reader tests use a three-byte file and a missing one, so the load fails and
 * the base calls can then be tried on their own. The guard tests go through a fake platform whose
 * key, clock and cursor are plain fields, so begin, poll and end can be stepped without real time
 * passing.
 */
#include "cachefile/long_operation.h"
#include "cachefile/reader.h"
#include "tests/support/cache_fixture.h"
#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>

using namespace TesselTools;

// The reader is the only concrete base user that reads; a tiny file exercises the base I/O.
TEST(CacheBase, FileAccessErrorsCarryTheirTexts) {
    tsfixture::TempDir dir;
    const auto path = dir / "short.bin";
    tsfixture::WriteBytes(path, {1, 2, 3});
    tsCacheReader r(path); // fails to open as a cache: too short
    EXPECT_EQ(r.errorCode(), kErrReadPastEOF);
    EXPECT_EQ(r.errorText(), L"Read past EOF.");
    EXPECT_FALSE(r.isOpen());

    // The failed load leaves the file closed, so read and seek stop at the handle.
    uint8_t buf[4];
    EXPECT_FALSE(r.read(buf, 1, 4));
    EXPECT_EQ(r.errorCode(), kErrFileNotOpen);
    EXPECT_EQ(r.errorText(), L"Unknown file error.");
    EXPECT_FALSE(r.seek(0, tsCacheBase::kSeekStart));
    EXPECT_EQ(r.errorCode(), kErrFileNotOpen);

    ASSERT_TRUE(r.open());
    ASSERT_TRUE(r.open()); // a second open keeps the same handle
    // This read uses up the three bytes, so one more is past the end.
    EXPECT_TRUE(r.read(buf, 1, 3));
    EXPECT_FALSE(r.read(buf, 1, 1));
    EXPECT_EQ(r.errorCode(), kErrReadPastEOF);
    EXPECT_EQ(r.fileSize(), 3);
}

TEST(CacheBase, CancelIsNotAFailure) {
    tsfixture::TempDir dir;
    tsCacheReader r(dir / "missing.tsc");
    EXPECT_TRUE(r.hasFailed());
    EXPECT_EQ(r.errorText(), L"File not found.");
    r.setErrorCode(kErrCancelled);
    EXPECT_FALSE(r.hasFailed());
    EXPECT_EQ(r.errorText(), L"Operation cancelled.");
    for (int code : {0, 8, -1}) {
        r.setErrorCode(code);
        EXPECT_EQ(r.errorText(), L"") << code;
    }
}

TEST(LongOperationGuard, PressBeforeBeginDoesNotCancel) {
    tsfixture::FakePlatform p;
    LongOperationGuard g(p);
    // begin discards the earlier press; the press after it cancels at the next poll.
    p.pressed = true;
    g.begin();
    EXPECT_TRUE(g.poll());
    p.pressed = true;
    EXPECT_FALSE(g.poll());
    EXPECT_TRUE(g.cancelled());
    g.end();
    EXPECT_FALSE(g.cancelled());
}

TEST(LongOperationGuard, WaitCursorOnlyAfterMoreThanOneWholeSecond) {
    tsfixture::FakePlatform p;
    LongOperationGuard g(p);
    g.begin();
    // One second elapsed still pumps messages; the second one brings up the cursor.
    p.now += 1;
    EXPECT_TRUE(g.poll());
    EXPECT_EQ(p.waitShown, 0);
    EXPECT_EQ(p.pumps, 1);
    p.now += 1;
    EXPECT_TRUE(g.poll());
    EXPECT_EQ(p.waitShown, 1);
    EXPECT_EQ(p.current, 42);
    // With the cursor up only the cancel key is watched.
    EXPECT_TRUE(g.poll());
    EXPECT_EQ(p.pumps, 2);
    EXPECT_EQ(p.waitShown, 1);
    g.end();
    EXPECT_EQ(p.current, 7);
}
