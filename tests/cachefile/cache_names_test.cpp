#include "cachefile/cache_names.h"
#include "cachefile/reader.h"

#include <gtest/gtest.h>

using namespace TesselTools;

namespace {

// The library is named from a ".tsc" ending only; any other name gets ".mat" appended, so
// that it never names an unrelated file (cutting three characters made "ab." into "mat" and
// "shot.v2" into "shotmat"). Recording names its file by the script function's rule.
TEST(CacheNames, LibraryAndRecordedFileFollowTheCacheExtension) {
    const struct {
        const char* given;    // the name recording is given
        const char* recorded; // the cache it writes
        const char* library;  // that cache's library
    } cases[] = {
        {"o2/take.tsc", "o2/take.tsc", "o2/take.mat"},
        {"o2/TAKE.TSC", "o2/TAKE.TSC", "o2/TAKE.mat"},
        {"o2/take.Tsc", "o2/take.Tsc", "o2/take.mat"},
        {"o2/take", "o2/take.tsc", "o2/take.mat"},
        {"o2/ab.", "o2/ab..tsc", "o2/ab..mat"},
        {"o2/shot.v2", "o2/shot.v2.tsc", "o2/shot.v2.mat"},
        {"o2/take.tsc.bak", "o2/take.tsc.bak.tsc", "o2/take.tsc.bak.mat"},
        {"o2/.tsc", "o2/.tsc.tsc", "o2/.tsc.mat"}, // the extension alone is no name
        {"take.mat", "take.mat.tsc", "take.mat.mat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(CacheFileForName(c.given), std::filesystem::path(c.recorded));
        EXPECT_EQ(tsCacheReader::MaterialLibraryPath(c.recorded), std::filesystem::path(c.library));
    }
    // A reader asked for a cache not named by recording finds its library the same way.
    EXPECT_EQ(tsCacheReader::MaterialLibraryPath("o2/ab."), std::filesystem::path("o2/ab..mat"));
    EXPECT_EQ(tsCacheReader::MaterialLibraryPath("o2/shot.v2"), std::filesystem::path("o2/shot.v2.mat"));
    EXPECT_EQ(tsCacheReader::MaterialLibraryPath("o2/.tsc"), std::filesystem::path("o2/.mat"));
}

} // namespace
