#include "cachefile/format.h"
#include "cachefile/reader.h"
#include "cachefile/writer.h"
#include "host/scene/node.h"
#include "host/scene/scene.h"
#include "plugin/params.h"
#include "recording/deformation.h"
#include "tests/recording/recording_scene.h"
#include "tests/support/cache_fixture.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <numbers>

using namespace TesselTools;
using namespace rectest;

namespace {

// The section read back field by field.
struct Section {
    int32_t records = 0, keyCount = 0, positions = 0, elements = 0;
    std::vector<int32_t> vertexCounts, keys;
    std::vector<std::vector<Point3>> frames; // one per key
};

// What AppendDeformSection puts after a file of bare header bytes.
std::vector<uint8_t> SectionBytes(const DeformSection& section) {
    tsfixture::TempDir dir;
    const auto path = dir / "s.tsc";
    const size_t before = 256;
    tsfixture::WriteBytes(path, std::vector<uint8_t>(before));
    EXPECT_EQ(AppendDeformSection(section, path), kErrNone);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> all{std::istreambuf_iterator<char>(in), {}};
    return {all.begin() + std::ptrdiff_t(std::min(before, all.size())), all.end()};
}

Section Parse(const DeformSection& section) {
    const std::vector<uint8_t> b = SectionBytes(section);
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

// How a recording plays back through the reader: the largest distance, in world units
// along any world axis, between a deforming vertex as played and as recorded, over every
// sample; and the number of keys.
struct Playback {
    double worst = 0;
    size_t keys = 0;
};

class DeformationTest : public ::testing::Test {
protected:
    INode* Add(std::shared_ptr<Object> obj, const wchar_t* name) {
        return env.ip.GetScene().CreateNode(std::move(obj), name);
    }

    // Records table with its deformation into a cache as recording does, and plays every
    // sample back through the reader.
    Playback RecordAndPlay(std::vector<RecordElement> table, const RecordTimeline& tl) {
        const DeformAnalysis d = AnalyzeDeformation(table, tl);
        const auto path = dir / "take.tsc";
        tsCacheWriter writer(path, Matrix3(), tl.start, tl.end, tl.step, 2);
        for (const RecordElement& row : table)
            writer.addElement(row.node, CaptureNodeMesh(row.node, row.startTick));
        EXPECT_TRUE(writer.write(table));
        EXPECT_EQ(AppendDeformSection(d.section, path), kErrNone);
        tsCacheReader reader(path);
        EXPECT_TRUE(reader.isLoaded());
        Playback out{0, d.section.keys.size()};
        for (int32_t s = 0; s < tl.numSamples(); ++s) {
            std::vector<float> played;
            reader.evaluateDeformation(std::vector<float>(table.size(), float(s)), kLoadStream, played);
            size_t at = 0;
            for (size_t e = 0; e < d.vertexCounts.size(); ++e) {
                const TimeValue t = tl.tick(s);
                const Matrix3 tm = table[e].node->GetObjTMAfterWSM(t);
                const std::unique_ptr<Mesh> recorded = CaptureNodeMesh(table[e].node, t);
                for (const Point3& p : recorded->verts) {
                    if (at + 3 > played.size()) {
                        ADD_FAILURE() << "sample " << s << " plays " << played.size() << " values";
                        return out;
                    }
                    const double d3[3] = {played[at] - double(p.x), played[at + 1] - double(p.y),
                                          played[at + 2] - double(p.z)};
                    for (int r = 0; r < 3; ++r)
                        out.worst = std::max(
                            out.worst, std::fabs(d3[0] * tm[0][r] + d3[1] * tm[1][r] + d3[2] * tm[2][r]));
                    at += 3;
                }
            }
        }
        return out;
    }

    ScopedInterface env;
    tsfixture::TempDir dir;
};

// A cube of side 0.02 about the origin whose two morph targets, one stretching it along x
// and one pressing it flat in z, are eased in and out over 126 samples.
Mesh EasedMorph(TimeValue t) {
    const double u = double(t) / (125.0 * 160.0);
    const double stretch = u * u * (3 - 2 * u);
    const double press = std::pow(std::sin(std::numbers::pi * u), 2);
    std::vector<Point3> corners;
    for (int i = 0; i < 8; ++i) {
        const double x = (i & 1 ? 0.01 : -0.01) * (1 + stretch), y = i & 2 ? 0.01 : -0.01;
        const double z = (i & 4 ? 0.01 : -0.01) * (1 - 0.5 * press);
        corners.push_back(Point3(float(x), float(y), float(z)));
    }
    return FanMesh(corners);
}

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

TEST(ReduceDeformFrames, KeepsWhatTheBlendOfTwoKeysCannotPlay) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Matrix3 I, big = ScaleMatrix({100, 100, 100}), tallY = ScaleMatrix({1, 10, 1});
    struct Case {
        const char* what;
        std::vector<float> x; // one vertex per frame; empty: frames without positions
        size_t frames;
        std::vector<Matrix3> transforms; // the vertex's, per frame; none: as it is
        std::vector<bool> keep;
    };
    // x = 0.000045 k^2: each second difference is 0.00009, within the tolerance, but a
    // span of four samples already misses its middle by 0.00018.
    std::vector<float> curve;
    for (int k = 0; k < 7; ++k)
        curve.push_back(0.000045f * float(k * k));
    const Case cases[] = {
        {"a bend keeps its corner", {0, 1, 2, 4, 4}, 5, {}, {true, false, true, true, true}},
        {"a straight run is one span", {0, 1, 2, 3, 10}, 5, {}, {true, false, false, true, true}},
        {"within the tolerance", {0, 1.00009f, 2}, 3, {}, {true, false, true}},
        {"beyond the tolerance", {0, 1.0003f, 2}, 3, {}, {true, true, true}},
        {"a slow curve drifts off the line", curve, 7, {}, {true, false, false, true, false, false, true}},
        {"standing still", {3, 3, 3, 3}, 4, {}, {true, false, false, true}},
        {"a NaN is never played", {0, nan, 2}, 3, {}, {true, true, true}},
        {"nor played from", {nan, 1, 2, 3}, 4, {}, {true, true, false, true}},
        {"two frames stay", {0, 5}, 2, {}, {true, true}},
        {"no positions", {}, 4, {}, {true, false, false, true}},
        // Measured in the world, with the transform of the frame that is played.
        {"a node's scale counts", {0, 1.00002f, 2}, 3, {big, big, big}, {true, true, true}},
        {"the transform at the dropped frame counts", {0, 1.00002f, 2}, 3, {I, big, I}, {true, true, true}},
        {"where the transform shrinks it", {0, 1.00002f, 2}, 3, {big, I, big}, {true, false, true}},
        {"along each world axis", {0, 1.00002f, 2}, 3, {tallY, tallY, tallY}, {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DeformFrame> frames(c.frames);
        for (size_t i = 0; i < c.frames; ++i) {
            frames[i].keySample = int32_t(i);
            if (!c.x.empty()) frames[i].positions = {{c.x[i], 1.0f, -2.0f}};
        }
        std::vector<DeformPart> parts;
        if (!c.transforms.empty()) parts.push_back({1, c.transforms});
        ReduceDeformFrames(frames, parts);
        std::vector<bool> keep;
        for (const DeformFrame& f : frames)
            keep.push_back(f.keep);
        EXPECT_EQ(keep, c.keep);
    }
    // With the error along y instead, the same tall scale keeps the frame.
    std::vector<DeformFrame> frames(3);
    for (size_t i = 0; i < 3; ++i) {
        frames[i].keySample = int32_t(i);
        frames[i].positions = {{0.0f, i == 1 ? 1.00002f : float(i), 0.0f}};
    }
    ReduceDeformFrames(frames, {{1, {tallY, tallY, tallY}}});
    EXPECT_TRUE(frames[1].keep);
}

// A mesh of 0.02 units scaled up 100 times by its node, morphing slowly: its frame-to-frame
// changes are tiny in its own units, but not in the world.
TEST_F(DeformationTest, ASmallMeshScaledUpByItsNodePlaysWithinTheToleranceInTheWorld) {
    INode* node = Add(Procedural(EasedMorph), L"Cube");
    node->SetNodeTM(0, ScaleMatrix({100, 100, 100}));
    const RecordTimeline tl = MakeRecordTimeline({0, 125, 1.0f}, 160);
    const Playback p = RecordAndPlay({{node, 0, tl.end}}, tl);
    EXPECT_LE(p.worst, kDeformTolerance) << p.keys << " keys";
    EXPECT_GT(p.keys, 2u);
}

// A drift whose second differences stay within the tolerance everywhere while the motion
// itself goes far: from each key, the next lies only as far on as the blend plays it.
TEST_F(DeformationTest, ASlowDriftPlaysWithinTheToleranceAtEverySample) {
    INode* node = Add(Procedural([](TimeValue t) {
                          const float k = float(t) / 160.0f;
                          return QuadMesh({0.000045f * k * k, 0.00003f * k * k, 0});
                      }),
                      L"Drift");
    const RecordTimeline tl = MakeRecordTimeline({0, 40, 1.0f}, 160);
    const Playback p = RecordAndPlay({{node, 0, tl.end}}, tl);
    EXPECT_LE(p.worst, kDeformTolerance) << p.keys << " keys";
    EXPECT_GT(p.keys, 2u);
    EXPECT_LT(p.keys, size_t(tl.numSamples())) << "the drift thins";
}

TEST_F(DeformationTest, OneSampleGivesAnEmptySection) {
    INode* node = Add(Procedural(Swelling), L"Swelling");
    std::vector<RecordElement> table{{node, 800, 800}};
    const DeformAnalysis d = AnalyzeDeformation(table, MakeRecordTimeline({5, 5, 1.0f}, 160));
    EXPECT_TRUE(d.section.empty());
    EXPECT_TRUE(d.vertexCounts.empty());
    EXPECT_EQ(table.size(), 1u);
}
