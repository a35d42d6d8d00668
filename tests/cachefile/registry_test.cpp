/*
 * Checks that users of one path share a single reader and that an entry lasts only while it has a
 * user. The fixture writes two small caches to a temporary directory. The tests then acquire and
 * release paths for several users and look at which entries, readers and users remain, including
 * after a load that failed at first.
 */
#include "cachefile/registry.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

using namespace TesselTools;
using tsfixture::TempDir;

namespace {
// Users are compared by identity; any distinct addresses serve.
CacheUser User(int i) {
    // Static storage keeps the addresses the same from call to call, so User(0) names one user
    // throughout a test; i must stay within 0..7.
    static char slots[8];
    return reinterpret_cast<CacheUser>(&slots[i]);
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        tsfixture::MovingCubes(2, 3).writeTo(dir / "a.tsc");
        tsfixture::MovingCubes(1, 3).writeTo(dir / "b.tsc");
    }
    TempDir dir;
    CacheReaderRegistry reg;
};
} // namespace

TEST_F(RegistryTest, UsersOfOnePathShareOneReader) {
    bool isNew = false;
    tsCacheReader* a = reg.acquire(User(0), dir / "a.tsc", isNew);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(reg.acquire(User(1), dir / "a.tsc", isNew), a);
    // isNew reports the user joining the entry, not the creation of the reader: it is true for
    // User(1) on the existing reader and false when that user asks again.
    EXPECT_TRUE(isNew);
    EXPECT_EQ(reg.acquire(User(1), dir / "a.tsc", isNew), a);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(reg.readerOf(User(0)), a);
    EXPECT_EQ(reg.entryOf(User(1))->users.size(), 2u);

    reg.releaseUser(User(0));
    EXPECT_TRUE(reg.contains(dir / "a.tsc"));
    EXPECT_EQ(reg.readerOf(User(1)), a);
    reg.releaseUser(User(1));
    EXPECT_FALSE(reg.contains(dir / "a.tsc"));
    EXPECT_EQ(reg.readerOf(User(1)), nullptr);
    EXPECT_EQ(reg.size(), 0u);
}

TEST_F(RegistryTest, AcquiringANewPathMovesTheUser) {
    bool isNew = false;
    reg.acquire(User(0), dir / "a.tsc", isNew);
    reg.acquire(User(1), dir / "b.tsc", isNew);
    reg.acquire(User(0), dir / "b.tsc", isNew); // existing entry: the user stays in a too
    EXPECT_TRUE(reg.contains(dir / "a.tsc"));
    // A path without an entry takes the user out of every other entry; a is left empty.
    reg.acquire(User(0), dir / "c.tsc", isNew);
    EXPECT_FALSE(reg.contains(dir / "a.tsc"));
    // User(0) has left b as well, but b survives because User(1) still holds it.
    EXPECT_EQ(reg.entryOf(User(1))->path, dir / "b.tsc");
    EXPECT_EQ(reg.entryOf(User(0))->path, dir / "c.tsc");
}

TEST_F(RegistryTest, ReleasePathReturnsItsUsers) {
    bool isNew = false;
    reg.acquire(User(0), dir / "a.tsc", isNew);
    reg.acquire(User(1), dir / "a.tsc", isNew);
    EXPECT_EQ(reg.releasePath(dir / "a.tsc"), (std::vector<CacheUser>{User(0), User(1)}));
    EXPECT_FALSE(reg.contains(dir / "a.tsc"));
    EXPECT_TRUE(reg.releasePath(dir / "a.tsc").empty());
}

TEST_F(RegistryTest, FailedReaderIsRetriedAtTheNextLookup) {
    bool isNew = false;
    tsCacheReader* r = reg.acquire(User(0), dir / "late.tsc", isNew);
    EXPECT_EQ(r->errorCode(), kErrFileNotFound);
    tsfixture::MovingCubes(3, 2).writeTo(dir / "late.tsc");
    // This lookup triggers the second load, so the user need not acquire the path again once the
    // file exists.
    r = reg.readerOf(User(0));
    EXPECT_TRUE(r->isLoaded());
    EXPECT_EQ(r->cacheNumNodes(), 3);
}
