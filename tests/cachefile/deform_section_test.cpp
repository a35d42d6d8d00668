// The deformation section's bytes are checked here by hand, field by field, not through the
// format's own records.

#include "cachefile/cache_error.h"
#include "cachefile/deform_section.h"
#include "tests/support/cache_fixture.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

using namespace TesselTools;

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Copied bytewise because the offsets used below, such as 46, need not be aligned for an int32_t.
// There is no bounds check, so test the size first.
int32_t I32(const std::vector<uint8_t>& b, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Relies on Point3 starting with its three floats, packed into 12 bytes.
Point3 PointAt(const std::vector<uint8_t>& b, size_t at) {
    Point3 p;
    std::memcpy(&p, b.data() + at, 12);
    return p;
}

} // namespace

TEST(AppendDeformSection, UpgradesTheHeaderAndAppendsAtTheOldEnd) {
    tsfixture::TempDir dir;
    const auto path = dir / "a.tsc";
    const std::vector<uint8_t> before = tsfixture::MovingCubes(2, 3).bytes();
    const int32_t length = int32_t(before.size());
    DeformSection three;
    three.recordCount = 9;
    three.vertexCount = 2;
    three.vertexCounts = {2};
    // Exactly two positions, three (the last cut) and one (padded with zeros).
    three.keys = {{0, {{1, 2, 3}, {4, 5, 6}}}, {4, {{7, 8, 9}, {1, 1, 1}, {5, 5, 5}}}, {9, {{2, 2, 2}}}};
    // Both rounds start from the same original bytes. The section with keys comes last because its
    // file is read again after the loop.
    for (const DeformSection& section : {DeformSection(), three}) {
        SCOPED_TRACE(testing::Message() << section.keys.size() << " keys");
        tsfixture::WriteBytes(path, before);
        ASSERT_EQ(AppendDeformSection(section, path), kErrNone);
        const std::vector<uint8_t> after = ReadAll(path);
        // With three keys of two vertices this is 16 + 4 + 12 + 72 = 104 bytes; an empty section
        // appends nothing.
        const size_t sectionBytes = section.empty() ? 0 : 16 + 4 + 3 * 4 + 3 * 2 * 12;
        ASSERT_EQ(after.size(), before.size() + sectionBytes);
        for (size_t i = 0; i < before.size(); ++i) {
            // Only these bytes may differ: byte 7 and the two four-byte fields at 46 and 50, which
            // both take the old file length. They change for the empty section too.
            if (i == 7 || (i >= 46 && i < 54)) continue;
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
        EXPECT_EQ(after[7], 3);
        EXPECT_EQ(I32(after, 46), length);
        EXPECT_EQ(I32(after, 50), length);
    }

    const std::vector<uint8_t> b = ReadAll(path);
    const size_t s = size_t(length);
    EXPECT_EQ(I32(b, s), 9);      // records
    EXPECT_EQ(I32(b, s + 4), 3);  // keys
    EXPECT_EQ(I32(b, s + 8), 2);  // positions per key
    EXPECT_EQ(I32(b, s + 12), 1); // elements
    EXPECT_EQ(I32(b, s + 16), 2); // its vertex count
    EXPECT_EQ(I32(b, s + 20), 0);
    EXPECT_EQ(I32(b, s + 24), 4);
    EXPECT_EQ(I32(b, s + 28), 9);
    // Positions follow the counts and key samples at 16 + 4 + 12 = 32, key by key with two each,
    // so the second key begins at 32 + 24 = 56.
    const std::vector<Point3> positions = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}};
    for (size_t i = 0; i < positions.size(); ++i)
        EXPECT_EQ(PointAt(b, s + 32 + 12 * i), positions[i]) << "position " << i;
}

TEST(AppendDeformSection, RefusesWhatIsNoFinishedCache) {
    tsfixture::TempDir dir;
    DeformSection one;
    one.recordCount = 1;
    one.vertexCount = 1;
    one.vertexCounts = {1};
    one.keys = {{0, {{1, 2, 3}}}};
    EXPECT_EQ(AppendDeformSection(one, dir / "missing.tsc"), kErrFileNotFound);
    // Shorter than the header area: a reader would never find a section there.
    const std::vector<uint8_t> shortFile(255);
    tsfixture::WriteBytes(dir / "short.tsc", shortFile);
    EXPECT_EQ(AppendDeformSection(one, dir / "short.tsc"), kErrInvalidCache);
    // A refused file keeps its bytes, so the length has to be checked before the header is
    // changed.
    EXPECT_EQ(ReadAll(dir / "short.tsc"), shortFile) << "left as it was";
}
