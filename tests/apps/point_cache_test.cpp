// Point caches (PC2, MDD) and what export writes for other programs: the byte layouts, the
// fixed vertex count with hidden and removed elements collapsed, the base mesh beside the
// cache, per-element names in OBJ and PLY, and velocities in units per second.

#include "apps/tscache/point_cache.h"
#include "tests/apps/cli_runner.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using tscache::PointCacheData;
using tscache::PointCacheFormat;
using tstest::RunTscache;

// Binary mode keeps every byte as stored. A file that cannot be opened gives an empty string, so a
// missing export shows up as a failed comparison or parse in the caller.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Bytes assembled by hand, independently of the writer.
struct Bytes {
    // MDD stores its numbers big-endian and PC2 little-endian, so the tests set this for MDD
    // alone.
    bool big = false;
    std::string s;
    // Shifts pick the bytes out, so the host's own byte order plays no part: 0x01020304 is
    // appended as 04 03 02 01, or as 01 02 03 04 when big is set.
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) s += char((v >> (big ? 8 * (3 - i) : 8 * i)) & 0xFF);
        return *this;
    }
    Bytes& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
    // The view carries its own length, so zero bytes inside it are appended too.
    Bytes& raw(std::string_view r) { return s += r, *this; }
};

// A fatal ASSERT cannot be used in a function that returns a value, so a failed read is only
// recorded here and the test goes on. Callers must check the frame count before they index the
// result.
PointCacheData Read(PointCacheFormat format, const std::filesystem::path& path) {
    PointCacheData data;
    std::string error;
    EXPECT_TRUE(tscache::ReadPointCache(format, ReadAll(path), data, error)) << path << ": " << error;
    return data;
}

TEST(PointCacheFormat, BytesAreTheDocumentedLayouts) {
    // Frames are compared with == after the round trip, without a tolerance, because both formats
    // hold the floats bit for bit.
    const std::vector<std::vector<Point3>> frames = {{{1, 2, 3}, {-4, 5.5f, 6}}, {{7, 8, 9}, {0, -0.25f, 1e-8f}}};
    for (PointCacheFormat format : {PointCacheFormat::kPc2, PointCacheFormat::kMdd}) {
        const bool mdd = format == PointCacheFormat::kMdd;
        SCOPED_TRACE(mdd ? "MDD" : "PC2");
        tsfixture::TempDir dir;
        FileReplacement files;
        StagedFile* file = files.stage(dir / "c");
        ASSERT_NE(file, nullptr);
        tscache::PointCacheWriter writer(format, *file);
        std::string error;
        // The header announces 2 points and 2 frames, starting at frame 10 with a step of 0.5 at
        // 24 fps. The expected bytes below are derived from these numbers.
        ASSERT_TRUE(writer.begin({2, 2, 10, 0.5, 24}, error)) << error;
        for (const auto& f : frames) ASSERT_TRUE(writer.frame(f, error)) << error;
        ASSERT_TRUE(writer.finish(error)) << error;
        // The file is read at its final path, so the commit has to come before the comparison.
        ASSERT_TRUE(files.commit()) << files.errorText();

        // MDD has one time in seconds per frame, here 10/24 and 10.5/24. PC2 has the start and
        // step in frames and no rate. The magic is given a length of 12 because its closing zero
        // byte belongs to it and a plain literal would stop at 11.
        Bytes want{mdd, {}};
        if (mdd) want.u32(2).u32(2).f32(10.0f / 24).f32(10.5f / 24);
        else want.raw(std::string_view("POINTCACHE2\0", 12)).u32(1).u32(2).f32(10).f32(0.5f).u32(2);
        for (const auto& f : frames)
            for (const Point3& p : f) want.f32(p.x).f32(p.y).f32(p.z);
        EXPECT_EQ(ReadAll(dir / "c"), want.s);

        const PointCacheData back = Read(format, dir / "c");
        EXPECT_EQ(back.frames, frames);
    }
}

// Each case breaks the announced 2 frames of 2 points in one way. The refusal may come from
// frame() or only from finish(), which alone can tell that a frame is missing.
TEST(PointCacheFormat, WriterRefusesFramesTheHeaderDoesNotAnnounce) {
    const struct {
        const char* what;
        int framesWritten;
        size_t points;
    } cases[] = {{"a frame of the wrong size", 1, 3}, {"a frame past the last", 3, 2}, {"a frame missing", 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tsfixture::TempDir dir;
        FileReplacement files;
        StagedFile* file = files.stage(dir / "c.pc2");
        tscache::PointCacheWriter writer(PointCacheFormat::kPc2, *file);
        std::string error;
        ASSERT_TRUE(writer.begin({2, 2, 0, 1, 30}, error));
        bool ok = true;
        // The call stands left of && so that it still runs after an earlier refusal; the other way
        // round, the first failure would skip the remaining frames. The same holds for finish()
        // below.
        for (int k = 0; k < c.framesWritten; ++k) ok = writer.frame(std::vector<Point3>(c.points), error) && ok;
        ok = writer.finish(error) && ok;
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.empty());
        // A refused write must also keep the staged file from being committed, so that no partial
        // cache appears under the final name.
        EXPECT_FALSE(files.commit());
        EXPECT_FALSE(std::filesystem::exists(dir / "c.pc2"));
    }
}

TEST(PointCacheFormat, ReaderRefusesCountsThatDoNotMatchTheSize) {
    // The header takes 32 bytes: 12 of magic and five 4-byte fields. The body should be points *
    // frames * 12 bytes, so 2 points in 3 frames need 72, and the cases try 71 and 73.
    const auto pc2 = [](uint32_t points, uint32_t frames, size_t body) {
        Bytes b;
        b.raw(std::string_view("POINTCACHE2\0", 12)).u32(1).u32(points).f32(0).f32(1).u32(frames);
        return b.raw(std::string(body, '\0')).s;
    };
    // The body starts with a 4-byte time for each frame, followed by 12 bytes per point and frame.
    // Even with 0 points, 1000 frames need 4000 bytes of times, and the case supplies 8.
    const auto mdd = [](uint32_t frames, uint32_t points, size_t body) {
        Bytes b{true, {}};
        return b.u32(frames).u32(points).raw(std::string(body, '\0')).s;
    };
    // For the wrapping case, 0x7FFFFFFF * 0x7FFFFFFF * 12 leaves exactly 12 modulo 2^32, which is
    // the body size given, so a check in 32-bit arithmetic would accept it. 0xFFFFFFFF and
    // 0xFFFFFFFE are -1 and -2 when read as signed counts.
    const struct {
        const char* what;
        PointCacheFormat format;
        std::string bytes;
    } cases[] = {
        {"PC2 header cut short", PointCacheFormat::kPc2, pc2(1, 1, 12).substr(0, 20)},
        {"PC2 without its magic", PointCacheFormat::kPc2, "POINTCACHE3" + pc2(1, 1, 12).substr(11)},
        {"PC2 one byte short", PointCacheFormat::kPc2, pc2(2, 3, 71)},
        {"PC2 one byte over", PointCacheFormat::kPc2, pc2(2, 3, 73)},
        {"PC2 counts whose product wraps", PointCacheFormat::kPc2, pc2(0x7FFFFFFF, 0x7FFFFFFF, 12)},
        {"PC2 negative points", PointCacheFormat::kPc2, pc2(0xFFFFFFFF, 1, 0)},
        {"MDD times past the end", PointCacheFormat::kMdd, mdd(1000, 0, 8)},
        {"MDD negative frames", PointCacheFormat::kMdd, mdd(0xFFFFFFFE, 1, 0)},
        {"MDD huge counts", PointCacheFormat::kMdd, mdd(0x7FFFFFFF, 0x7FFFFFFF, 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so frames left in it can only come from the refused read.
        PointCacheData data;
        std::string error;
        EXPECT_FALSE(tscache::ReadPointCache(c.format, c.bytes, data, error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(data.frames.empty());
    }
    // The same builders with matching sizes must be accepted; otherwise the refusals above could
    // come from a fault in the builders. The MDD body is 3 times of 4 bytes plus 3 * 2 * 12 = 72.
    PointCacheData data;
    std::string error;
    EXPECT_TRUE(tscache::ReadPointCache(PointCacheFormat::kPc2, pc2(2, 3, 72), data, error)) << error;
    EXPECT_TRUE(tscache::ReadPointCache(PointCacheFormat::kMdd, mdd(3, 2, 3 * 4 + 72), data, error)) << error;
}

// Three cubes at 30 fps, one sample per frame: cube n at frame s sits at (2n + s/2, n, 0),
// so every cube moves 15 units per second along x; cube 1 is stored hidden at odd samples,
// which the viewport removes. Cube 1 is named with a blank.
class ExportForOthers : public ::testing::Test {
protected:
    void SetUp() override {
        tsfixture::CacheFixture f = tsfixture::MovingCubes(3, 8);
        // The name must change before the cache is written, since the exports read only the file.
        f.elements[1].name = "big rock";
        f.writeTo(cache);
    }
    tscache::PointCacheData Export(const std::string& format, const std::string& name,
                                   std::vector<std::string> extra = {}) {
        // Frames 0-7 are the fixture's eight samples. --force is needed because a test exports
        // both formats under one stem, and the second run writes the same base mesh again.
        std::vector<std::string> args{"export", cache.string(), "--frames", "0-7", "--force", "--format", format, "--out",
                                      (dir / name).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = RunTscache(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return Read(format == "pc2" ? PointCacheFormat::kPc2 : PointCacheFormat::kMdd, dir / name);
    }
    // The bits of k choose the corner: bit 0 adds 1 to x, bit 1 to y and bit 2 to z. Cube 2 at
    // frame 3, corner 5, is (4 + 1.5 + 1, 2 + 0, 1) = (6.5, 2, 1).
    static Point3 CubeCorner(int n, int frame, int k) {
        return {float(2 * n) + 0.5f * float(frame) + float(k & 1), float(n) + float((k >> 1) & 1), float((k >> 2) & 1)};
    }

    // Declared before cache, whose initializer uses it; members are initialized in this order.
    tsfixture::TempDir dir;
    std::filesystem::path cache = dir / "cubes.tsc";
};

TEST_F(ExportForOthers, PointCacheKeepsEveryVertexAndCollapsesRemovedElements) {
    // The elements are std::string, not const char*, so that == compares text and + joins it.
    for (const std::string format : {"pc2", "mdd"}) {
        SCOPED_TRACE(format);
        const PointCacheData data = Export(format, "shot." + format);
        // Three cubes of 8 corners. These two checks are fatal because the loops below index up to
        // frame 7 and vertex 23.
        ASSERT_EQ(data.header.points, 24);
        ASSERT_EQ(data.frames.size(), 8u);
        // MDD gives a time in seconds, 3/30 = 0.1 for frame 3, while PC2 gives the step in frames.
        if (format == "mdd") EXPECT_FLOAT_EQ(data.times[3], 3.0f / 30);
        else EXPECT_EQ(data.header.step, 1.0);
        for (int f = 0; f < 8; ++f) {
            for (int n = 0; n < 3; ++n) {
                const bool removed = n == 1 && f % 2 == 1;
                for (int k = 0; k < 8; ++k) {
                    // A removed cube keeps its 8 vertices, all at the element's own position,
                    // which goes on moving: at frame 3 each is (3.5, 1, 0).
                    const Point3 want = removed ? Point3(2 + 0.5f * float(f), 1, 0) : CubeCorner(n, f, k);
                    // Vertices run cube by cube, so corner 3 of cube 2 is vertex 19.
                    const Point3 got = data.frames[size_t(f)][size_t(8 * n + k)];
                    EXPECT_NEAR(got.x, want.x, 1e-5) << "frame " << f << " cube " << n << " corner " << k;
                    EXPECT_NEAR(got.y, want.y, 1e-5);
                    EXPECT_NEAR(got.z, want.z, 1e-5);
                }
            }
        }
    }
    // The base mesh: every vertex in the cache's order, every face, a group per element.
    std::istringstream obj(ReadAll(dir / "shot.obj"));
    std::vector<std::string> groups;
    int verts = 0, faces = 0;
    for (std::string line; std::getline(obj, line);) {
        // The blank after the letter keeps texture and normal lines, "vt" and "vn", out of the
        // count.
        if (line.starts_with("v ")) ++verts;
        if (line.starts_with("f ")) ++faces;
        if (line.starts_with("g ")) groups.push_back(line.substr(2));
        EXPECT_FALSE(line.starts_with("o ")) << "one object, so that a mesh-cache reader moves all of it";
    }
    EXPECT_EQ(verts, 24);
    // 12 triangles for each of the 3 cubes.
    EXPECT_EQ(faces, 36);
    EXPECT_EQ(groups, (std::vector<std::string>{"Cube0", "big_rock", "Cube2"}));
}

TEST_F(ExportForOthers, VelocitiesAreUnitsPerSecondWhateverTheSceneRate) {
    // At 60 fps a frame is half a sample: the same motion, the same units per second.
    for (const std::string fps : {"30", "60"}) {
        SCOPED_TRACE(fps + " fps");
        // At 30 fps a cube moves 0.5 in 1/30 s, at 60 fps 0.25 in 1/60 s; both are 15 units per
        // second. The velocities go to a second cache, named after the first with _velocity added.
        const auto r = RunTscache({"export", cache.string(), "--frames", "0-7", "--force", "--fps", fps, "--format", "pc2",
                                   "--velocities", "--out", (dir / "v.pc2").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const PointCacheData v = Read(PointCacheFormat::kPc2, dir / "v_velocity.pc2");
        ASSERT_EQ(v.frames.size(), 8u);
        ASSERT_EQ(v.header.points, 24);
        // The first and last frames hold a sample on one side, so they move at half the speed.
        for (size_t f = 1; f < 7; ++f)
            for (size_t i = 0; i < 24; ++i) {
                // All 24 vertices are checked, including those of cube 1 at samples where it is
                // hidden: collapsed vertices must report the motion too.
                EXPECT_NEAR(v.frames[f][i].x, 15.0f, 1e-3) << "frame " << f << " vertex " << i;
                EXPECT_NEAR(v.frames[f][i].y, 0.0f, 1e-3);
            }
    }
}

// The unit scale moves the played vertices; collapsed ones and velocities must follow it.
TEST_F(ExportForOthers, UnitScaleReachesCollapsedElementsAndVelocities) {
    const auto r = RunTscache({"export", cache.string(), "--frames", "0-7", "--format", "pc2", "--velocities",
                               "--scale-from", "meters", "--scale-to", "centimeters", "--out", (dir / "s.pc2").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const PointCacheData p = Read(PointCacheFormat::kPc2, dir / "s.pc2");
    const PointCacheData v = Read(PointCacheFormat::kPc2, dir / "s_velocity.pc2");
    ASSERT_EQ(p.frames.size(), 8u);
    ASSERT_EQ(v.frames.size(), 8u);
    // The factor is measured from the output, so the test does not depend on how the two unit
    // options combine. The unscaled x is 1, which makes the exported x the factor itself.
    const float factor = p.frames[0][1].x; // cube 0's corner (1, 0, 0) at frame 0
    // With a factor of 1 the checks below would hold even if nothing were scaled.
    ASSERT_GT(std::abs(factor - 1.0f), 1e-3f) << "the units did not scale";
    // Vertices 8 to 15 are cube 1, collapsed at frame 1 to (2 + 0.5, 1, 0) before scaling. The
    // tolerance grows with the factor.
    for (size_t k = 8; k < 16; ++k) {
        EXPECT_NEAR(p.frames[1][k].x, 2.5f * factor, 1e-4f * std::abs(factor)) << "cube 1 collapsed at frame 1";
        EXPECT_NEAR(p.frames[1][k].y, 1.0f * factor, 1e-4f * std::abs(factor));
    }
    EXPECT_NEAR(v.frames[3][0].x, 15.0f * factor, 1e-3f * std::abs(factor));
}

TEST_F(ExportForOthers, ObjAndPlyNameEachElementTheMeshHolds) {
    // Unlike a point cache, a per-frame OBJ may change its vertex count, so a removed element is
    // left out altogether.
    ASSERT_EQ(RunTscache({"export", cache.string(), "--frames", "1-1", "--out", (dir / "f.obj").string()}).status, 0);
    std::istringstream obj(ReadAll(dir / "f_0001.obj"));
    std::vector<std::string> objects;
    for (std::string line; std::getline(obj, line);)
        if (line.starts_with("o ")) objects.push_back(line.substr(2));
    EXPECT_EQ(objects, (std::vector<std::string>{"Cube0", "Cube2"})) << "cube 1 is removed at frame 1";

    // Frame 2 is even, so all three cubes are present and the counts are 24 and 36.
    const auto r = RunTscache({"export", cache.string(), "--frames", "2-2", "--format", "ply", "--velocities", "--out",
                               (dir / "f.ply").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string ply = ReadAll(dir / "f_0002.ply");
    const size_t end = ply.find("end_header\n");
    ASSERT_NE(end, std::string::npos);
    const std::string header = ply.substr(0, end);
    // The strings run over several header lines, so they also fix the order of the properties, on
    // which the byte offsets below rely.
    for (const char* line : {"comment element 1 big_rock\n", "element vertex 24\nproperty float x\nproperty float y\n"
                                                              "property float z\nproperty float vx\nproperty float vy\n"
                                                              "property float vz\n",
                             "property int material_index\nproperty int element_index\n"})
        EXPECT_NE(header.find(line), std::string::npos) << line << " in\n" << header;
    // Body: 24 vertices of 6 floats, then 36 faces of a count, 3 indices, material, element.
    std::string_view body(ply);
    // 11 is the length of "end_header\n"; the binary data starts right after it.
    body.remove_prefix(end + 11);
    // A face takes 1 + 3 * 4 + 4 + 4 = 21 bytes, a vertex 6 * 4 = 24. The check is fatal because
    // f32 reads at computed offsets without testing them.
    ASSERT_EQ(body.size(), 24u * 24 + 36u * 21);
    // Puts a little-endian float together from its last byte down to its first, whatever the
    // host's byte order.
    auto f32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(body[at + size_t(i)]);
        return std::bit_cast<float>(v);
    };
    for (size_t v = 0; v < 24; ++v) EXPECT_NEAR(f32(24 * v + 12), 15.0f, 1e-3) << "vx of vertex " << v;
    // The element index follows the count, the indices and the material, at 1 + 12 + 4 = 17. f32
    // only carries the bits, which are cast back to an integer. With 12 faces per cube, face 12 is
    // the first of element 1.
    for (size_t f = 0; f < 36; ++f) EXPECT_EQ(std::bit_cast<int32_t>(f32(24 * 24 + 21 * f + 17)), int32_t(f / 12));
}

TEST_F(ExportForOthers, RefusesWhatCannotBeWritten) {
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"velocities in OBJ", {"--format", "obj", "--velocities", "--out", (dir / "x.obj").string()}},
        {"a point cache over its own base mesh", {"--format", "pc2", "--out", (dir / "x.obj").string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"export", cache.string(), "--frames", "0-2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunTscache(args);
        EXPECT_EQ(r.status, 2) << r.err;
        // A default-constructed iterator is the end, so this counts directory entries: cubes.tsc
        // and nothing a refused export left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "only the cache";
    }
}

// The example cache rotates, deforms one element and hides others: its velocities equal the
// difference of the positions half a frame either side, exported on their own.
TEST(ExportVelocities, MatchHalfFrameDifferencesOfTheExample) {
    tsfixture::TempDir dir;
    const std::string example = TS_EXAMPLES_DIR "/debris.tsc";
    ASSERT_EQ(RunTscache({"export", example, "--frames", "0-24", "--format", "pc2", "--velocities", "--out",
                          (dir / "v.pc2").string()})
                  .status,
              0);
    // Steps of 0.5 from 0 to 24 give 49 frames, where index h holds frame h / 2.
    ASSERT_EQ(RunTscache({"export", example, "--frames", "0-24", "--step", "0.5", "--format", "pc2", "--out",
                          (dir / "half.pc2").string()})
                  .status,
              0);
    const PointCacheData v = Read(PointCacheFormat::kPc2, dir / "v_velocity.pc2");
    const PointCacheData half = Read(PointCacheFormat::kPc2, dir / "half.pc2");
    ASSERT_EQ(half.frames.size(), 49u);
    ASSERT_EQ(v.frames.size(), 25u);
    // An element whose vertices all coincide is collapsed there and has no motion to compare.
    auto collapsed = [](const std::vector<Point3>& f, size_t first) {
        for (size_t k = 1; k < 8; ++k)
            if (!(f[first + k] == f[first])) return false;
        return true;
    };
    int compared = 0;
    // Frames 0 and 24 are left out because the half-step export has no frame before the first or
    // after the last.
    for (size_t f = 1; f < 24; ++f) {
        const auto& before = half.frames[2 * f - 1];
        const auto& after = half.frames[2 * f + 1];
        for (size_t e = 0; e < 48; ++e) {
            if (collapsed(before, 8 * e) || collapsed(after, 8 * e)) continue;
            ++compared;
            for (size_t i = 8 * e; i < 8 * e + 8; ++i) {
                // The two positions lie one whole frame apart, so at 30 fps their difference times
                // 30 is the change per second.
                const Point3 want = (after[i] - before[i]) * 30.0f;
                const Point3 got = v.frames[f][i];
                // The tolerance is relative for fast vertices and stays at 1e-3 for those slower
                // than 1 unit per second.
                const float scale = std::max(1.0f, std::abs(want.x) + std::abs(want.y) + std::abs(want.z));
                EXPECT_NEAR(got.x, want.x, 1e-3f * scale) << "frame " << f << " vertex " << i;
                EXPECT_NEAR(got.y, want.y, 1e-3f * scale) << "frame " << f << " vertex " << i;
                EXPECT_NEAR(got.z, want.z, 1e-3f * scale) << "frame " << f << " vertex " << i;
            }
        }
    }
    // Keeps the test from passing because nearly everything was skipped: at least 961 of the 48 *
    // 23 = 1104 pairs must be compared.
    EXPECT_GT(compared, 48 * 20);
}

} // namespace
