#include "cachefile/format.h"
#include "host/scene/node.h"
#include "host/scene/scene.h"
#include "recording/deformation.h"
#include "tests/recording/recording_scene.h"
#include "tests/support/cache_fixture.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>

using namespace TesselTools;
using namespace rectest;

namespace {

// The section read back field by field.
struct Section {
    int32_t records = 0, keyCount = 0, positions = 0, elements = 0;
    std::vector<int32_t> vertexCounts, keys;
    std::vector<std::vector<Point3>> frames; // one per key
};

Section Parse(const std::vector<uint8_t>& b) {
    Section s;
    size_t at = 0;
    auto i32 = [&] {
        const int32_t v = format::LoadI32(b.data() + at);
        at += 4;
        return v;
    };
    s.records = i32();
    s.keyCount = i32();
    s.positions = i32();
    s.elements = i32();
    for (int i = 0; i < s.elements; ++i)
        s.vertexCounts.push_back(i32());
    for (int i = 0; i < s.keyCount; ++i)
        s.keys.push_back(i32());
    for (int k = 0; k < s.keyCount; ++k) {
        std::vector<Point3> frame(size_t(s.positions));
        if (!frame.empty()) std::memcpy(frame.data(), b.data() + at, frame.size() * 12);
        at += frame.size() * 12;
        s.frames.push_back(std::move(frame));
    }
    EXPECT_EQ(at, b.size()) << "section length";
    return s;
}

// A quad whose corners move apart quadratically in time: no three samples on a line.
Mesh Swelling(TimeValue t) {
    const float f = float(t) / 160.0f;
    Mesh m = QuadMesh();
    for (Point3& p : m.verts)
        p = p * (1.0f + f * f);
    return m;
}

std::vector<Point3> Positions(const Mesh& m) {
    return m.verts;
}

class DeformationTest : public ::testing::Test {
protected:
    INode* Add(std::shared_ptr<Object> obj, const wchar_t* name) {
        return env.ip.GetScene().CreateNode(std::move(obj), name);
    }
    ScopedInterface env;
};

} // namespace

TEST_F(DeformationTest, NothingMovingGivesNoElementsAndOnlyTheEndKeys) {
    INode* still = Add(Static(QuadMesh()), L"Still");
    INode* rigid = Add(Static(QuadMesh()), L"Rigid");
    auto tm = std::make_shared<KeyframeMatrix3Controller>();
    tm->SetPositionKey(0, {0, 0, 0});
    tm->SetPositionKey(640, {10, 5, 0});
    rigid->SetTMController(tm);
    std::vector<RecordElement> table{{rigid, 0, 640}, {still, 0, 640}};

    const DeformAnalysis d = AnalyzeDeformation(table, MakeRecordTimeline({0, 4, 1.0f}, 160));
    EXPECT_TRUE(d.vertexCounts.empty());
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].node, rigid);
    EXPECT_EQ(table[1].node, still);
    const Section s = Parse(d.section);
    EXPECT_EQ(s.records, 4); // five samples
    EXPECT_EQ(s.keyCount, 2);
    EXPECT_EQ(s.positions, 0);
    EXPECT_EQ(s.elements, 0);
    EXPECT_EQ(s.keys, (std::vector<int32_t>{0, 4}));
}

TEST_F(DeformationTest, FramesAreTheWritersSamplesAndDeformingRowsLead) {
    INode* still = Add(Static(QuadMesh()), L"Still");
    INode* single = Add(Procedural(Swelling), L"Single");
    INode* light = Add(std::make_shared<GenLight>(), L"Light");
    INode* swelling = Add(Procedural(Swelling), L"Swelling");
    std::vector<RecordElement> table{
        {still, 0, 1600}, {single, 320, 320}, {light, 0, 1600}, {swelling, 0, 1600}};

    // Frames 0 to 10 at step 3: the writer samples 0, 3, 6 and 9, never frame 10.
    const RecordTimeline tl = MakeRecordTimeline({0, 10, 3.0f}, 160);
    std::vector<std::pair<uint32_t, uint32_t>> reports;
    const DeformAnalysis d = AnalyzeDeformation(table, tl, [&](uint32_t done, uint32_t total) {
        reports.emplace_back(done, total);
        return false; // a cancel is ignored
    });

    ASSERT_EQ(table.size(), 3u); // the light has no mesh and leaves
    EXPECT_EQ(table[0].node, swelling);
    EXPECT_EQ(table[1].node, still);
    EXPECT_EQ(table[2].node, single);
    EXPECT_EQ(table[2].startTick, 320);
    EXPECT_EQ(d.vertexCounts, (std::vector<int32_t>{4}));
    EXPECT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports.back(), std::make_pair(4u, 4u));

    const Section s = Parse(d.section);
    EXPECT_EQ(s.records, tl.numSamples() - 1); // so R * p / (S - 1) is p at every sample
    EXPECT_EQ(s.keys, (std::vector<int32_t>{0, 1, 2, 3}));
    for (size_t k = 0; k < s.keys.size(); ++k)
        EXPECT_EQ(s.frames[k], Positions(Swelling(tl.tick(s.keys[k])))) << "key " << k;
}

TEST_F(DeformationTest, EachRowIsSampledWithinItsOwnRange) {
    INode* node = Add(Procedural(Swelling), L"Split");
    std::vector<RecordElement> table{{node, 0, 480}, {node, 640, 1600}};
    const RecordTimeline tl = MakeRecordTimeline({0, 10, 1.0f}, 160);
    const DeformAnalysis d = AnalyzeDeformation(table, tl);
    ASSERT_EQ(d.vertexCounts, (std::vector<int32_t>{4, 4}));
    const Section s = Parse(d.section);
    ASSERT_FALSE(s.keys.empty());
    for (size_t k = 0; k < s.keys.size(); ++k) {
        const TimeValue t = tl.tick(s.keys[k]);
        std::vector<Point3> expected = Positions(Swelling(t <= 480 ? t : 0));
        const std::vector<Point3> second = Positions(Swelling(t >= 640 ? t : 640));
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(s.frames[k], expected) << "sample " << s.keys[k];
    }
}

TEST_F(DeformationTest, AFailedOrResizedCaptureRepeatsThePreviousPositions) {
    // At 320 the object has a fifth vertex, at 640 no mesh at all.
    INode* node = Add(Procedural([](TimeValue t) {
                          if (t == 640) return Mesh();
                          Mesh m = Swelling(t);
                          if (t == 320) m = FanMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 2, 0}});
                          return m;
                      }),
                      L"Unsteady");
    std::vector<RecordElement> table{{node, 0, 800}};
    const DeformAnalysis d = AnalyzeDeformation(table, MakeRecordTimeline({0, 5, 1.0f}, 160));
    const Section s = Parse(d.section);
    EXPECT_EQ(s.keys, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    const TimeValue shownAt[] = {0, 160, 160, 480, 480, 800};
    for (size_t k = 0; k < s.keys.size(); ++k)
        EXPECT_EQ(s.frames[k], Positions(Swelling(shownAt[k]))) << k;
}

TEST(ReduceDeformFrames, DropsFramesOnTheLineBetweenTheirNeighbours) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> x; // one vertex per frame; empty: frames without positions
        size_t frames;
        std::vector<bool> keep;
    };
    const Case cases[] = {
        {"a bend keeps its corner", {0, 1, 2, 4, 4}, 5, {true, false, true, true, true}},
        {"neighbours come from the full list", {0, 1, 2, 3, 10}, 5, {true, false, false, true, true}},
        {"within the tolerance", {0, 1.00004f, 2}, 3, {true, false, true}},
        {"beyond the tolerance", {0, 1.0003f, 2}, 3, {true, true, true}},
        {"standing still", {3, 3, 3, 3}, 4, {true, false, false, true}},
        {"a NaN is never on a line", {0, nan, 2}, 3, {true, true, true}},
        {"two frames stay", {0, 5}, 2, {true, true}},
        {"no positions", {}, 4, {true, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DeformFrame> frames(c.frames);
        for (size_t i = 0; i < c.frames; ++i) {
            frames[i].keySample = int32_t(i);
            if (!c.x.empty()) frames[i].positions = {{c.x[i], 1.0f, -2.0f}};
        }
        ReduceDeformFrames(frames);
        std::vector<bool> keep;
        for (const DeformFrame& f : frames)
            keep.push_back(f.keep);
        EXPECT_EQ(keep, c.keep);
    }
}

TEST(AppendDeformSection, UpgradesTheHeaderAndAppendsAtTheOldEnd) {
    tsfixture::TempDir dir;
    const auto path = dir / "a.tsc";
    const std::vector<uint8_t> before = tsfixture::MovingCubes(2, 3).bytes();
    const int32_t length = int32_t(before.size());
    for (const std::vector<uint8_t>& section :
         {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3, 4, 5}}) {
        SCOPED_TRACE(testing::Message() << section.size() << " section bytes");
        tsfixture::WriteBytes(path, before);
        ASSERT_TRUE(AppendDeformSection(section, path));
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> after{std::istreambuf_iterator<char>(in), {}};
        ASSERT_EQ(after.size(), before.size() + section.size());
        for (size_t i = 0; i < before.size(); ++i) {
            if (i == 7 || (i >= 46 && i < 54)) continue;
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
        EXPECT_EQ(after[7], 3);
        EXPECT_EQ(format::LoadI32(after.data() + 46), length);
        EXPECT_EQ(format::LoadI32(after.data() + 50), length);
        EXPECT_TRUE(std::equal(section.begin(), section.end(), after.begin() + length));
    }
    EXPECT_FALSE(AppendDeformSection({1}, dir / "missing.tsc"));
}

TEST_F(DeformationTest, OneSampleGivesAnEmptySection) {
    INode* node = Add(Procedural(Swelling), L"Swelling");
    std::vector<RecordElement> table{{node, 800, 800}};
    const DeformAnalysis d = AnalyzeDeformation(table, MakeRecordTimeline({5, 5, 1.0f}, 160));
    EXPECT_TRUE(d.section.empty());
    EXPECT_TRUE(d.vertexCounts.empty());
    EXPECT_EQ(table.size(), 1u);
    EXPECT_TRUE(SerializeDeformSection({}, {}).empty());
}
