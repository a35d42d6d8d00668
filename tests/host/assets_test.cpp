/*
 * Checks how GetFullFilePath turns a wide name into an absolute path, by resolving a table of
 * names from inside a known work folder. The working directory belongs to the whole process, so
 * the fixture saves it before moving and restores it after the test.
 */
#include "host/assets.h"
#include "tests/support/cache_fixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs each case from inside a fresh folder, so relative names have a known base.
class FullFilePathTest : public testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::create_directories(dir.path() / "work");
        fs::current_path(dir.path() / "work");
        base = fs::current_path(); // as the system reports it, links resolved
    }
    // GoogleTest calls TearDown before it destroys the fixture, so the process has left the work
    // folder by the time dir goes away.
    void TearDown() override { fs::current_path(previous_); }

    tsfixture::TempDir dir;
    fs::path base;

private:
    fs::path previous_;
};

TEST_F(FullFilePathTest, NamesBecomeNormalisedAbsolutePaths) {
    const fs::path root = base.root_path();
    struct Case {
        std::wstring name;
        fs::path expected;
    } cases[] = {
        {L"", fs::path()},
        {L"shot.tsc", base / "shot.tsc"},
        {L"a/./b/../shot.tsc", base / "a" / "shot.tsc"},
        {L"a//b/shot.tsc", base / "a" / "b" / "shot.tsc"},
        {L"../shot.tsc", base.parent_path() / "shot.tsc"},
        {L"a/..", base / ""},
        {root.wstring() + L"x/y/../shot.tsc", root / "x" / "shot.tsc"},
        {L"caf\u00e9 \u4e2d.tsc", base / fs::path(u8"caf\u00e9 \u4e2d.tsc")},
    };
    for (const Case& c : cases) {
        const fs::path got = GetFullFilePath(c.name);
        // Compares the raw text: path equality goes element by element and would let a doubled
        // separator pass.
        EXPECT_EQ(got.native(), c.expected.native()) << got << " for " << c.expected;
    }
    EXPECT_FALSE(fs::exists(base / "shot.tsc")); // nothing is created
}

} // namespace
