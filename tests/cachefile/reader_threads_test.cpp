// Moving the elements on several threads builds the same mesh, bit for bit, as on one: over
// a sweep with blending through rigid and stretching pieces, deformation keys, explicit
// normals, stored-hidden elements that are hidden or deleted, group removals and material
// overrides of some elements or of all alike, with the topology rebuilt whenever the
// removed set changes.

#include "cachefile/reader.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace TesselTools;

namespace {

// The small cache takes the calling thread's paths for what is cheap (the decision loop, one
// read of each sample); the large one sends those to the pool too.
constexpr int kElements = 700, kManyElements = 5000, kSamples = 8;

Matrix3 Motion(int n, int s) {
    const float fn = float(n), fs = float(s);
    Matrix3 m = QFromAngAxis(0.2f * fs + fn, Point3{std::sin(fn), 1.0f, std::cos(fn)}).ToMatrix() *
                TransMatrix(Point3{fn, fs, -fs});
    if (n % 3 == 1) m = ScaleMatrix(Point3{1.0f + 0.1f * fs, 1.0f, 0.7f}) * m; // the general blend
    return m;
}

tsfixture::CacheFixture Cache(int elements = kElements) {
    tsfixture::CacheFixture f;
    f.version = 3;
    for (int n = 0; n < elements; ++n)
        f.elements.push_back(tsfixture::CubeElement(tsfixture::Numbered("C", n), Point3{}, n % 5 == 0));
    for (int s = 0; s < kSamples; ++s) {
        std::vector<tsfixture::Record> block;
        for (int n = 0; n < elements; ++n) {
            tsfixture::Record r;
            const Matrix3 m = Motion(n, s);
            for (int row = 0; row < 4; ++row)
                for (int c = 0; c < 3; ++c) r.m[size_t(3 * row + c)] = m[row][c];
            r.visible = (n + s) % 7 != 0 ? 1 : 0;
            block.push_back(r);
        }
        f.samples.push_back(block);
    }
    // The first two elements deform: key k moves vertex v to (v, k, -k).
    tsfixture::Deformation d;
    d.recordCount = kSamples - 1;
    d.elementVertexCounts = {8, 8};
    d.keySamples = {0, kSamples - 1};
    for (int k = 0; k < 2; ++k) {
        std::vector<Point3> key;
        for (int v = 0; v < 16; ++v) key.push_back(Point3{float(v), float(k), float(-k)});
        d.keys.push_back(key);
    }
    f.deform = d;
    return f;
}

struct Frame {
    std::vector<Point3> verts;
    std::vector<Face> faces;
    std::optional<MeshNormalSpec> normals;
    std::vector<Matrix3> hidden;
};

// Every frame of the sweep, built with the given thread count; with lastApart the last
// element plays a little ahead of the others, which share one position otherwise. Some
// elements have group removals and material overrides of their own, or with alike every
// element has the same (every element removed in some frames).
std::vector<Frame> Sweep(const std::filesystem::path& path, int threads, bool lastApart = false,
                         int elements = kElements, bool alike = false) {
    tsCacheReader reader(path);
    EXPECT_TRUE(reader.isLoaded());
    CachePlayState state;
    state.elements.resize(size_t(elements));
    state.settings.notPlaying = false;
    MeshBuildOptions options;
    options.threads = threads;
    options.unitScale = 0.5f;
    Mesh out;
    MeshAssembly assembly;
    std::vector<Frame> frames;
    for (int f = 0; f < 3 * kSamples; ++f) {
        // Stored-hidden elements are hidden, then deleted (a rebuild), then hidden again.
        state.settings.deleteFaces = f / kSamples == 1;
        state.settings.interpolate = f % 4 != 3;
        for (int n = 0; n < elements; ++n) {
            ElementPlayState& e = state.elements[size_t(n)];
            e.position = (float(f % kSamples) + (lastApart && n == elements - 1 ? 0.61f : 0.37f)) * 160.0f;
            // Without alike, some frames differ in removals only, some in materials only.
            e.removedByGroup = alike ? f % 8 == 5 : f % 3 != 1 && n % 11 == 0 && f % 2 == 1;
            e.matIDOverride = alike || f % 3 == 0 || n % 13 == 0 ? f % 4 : -1;
            e.matIDOverrideSet = e.matIDOverride >= 0;
        }
        Frame frame;
        EXPECT_TRUE(reader.buildMesh(out, assembly, frame.hidden, state, options, f == 0));
        frame.verts = out.verts;
        frame.faces = out.faces;
        if (const MeshNormalSpec* n = out.GetSpecifiedNormals()) frame.normals = *n;
        frames.push_back(std::move(frame));
    }
    return frames;
}

bool SameBits(const std::vector<Point3>& a, const std::vector<Point3>& b) {
    // Frames that remove every element have no vertices, and no storage to compare.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Point3)) == 0);
}

bool SameBits(const std::vector<Matrix3>& a, const std::vector<Matrix3>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        for (int row = 0; row < 4; ++row)
            if (std::memcmp(&a[i][row], &b[i][row], sizeof(Point3)) != 0) return false;
    return true;
}

} // namespace

TEST(ReaderThreads, EveryThreadCountBuildsTheSameMesh) {
    tsfixture::TempDir dir;
    struct Case {
        bool lastApart, alike;
    };
    for (int elements : {kElements, kManyElements})
        for (const auto [lastApart, alike] : {Case{false, false}, Case{true, false}, Case{false, true}}) {
            Cache(elements).writeTo(dir / "c.tsc");
            const std::vector<Frame> one = Sweep(dir / "c.tsc", 1, lastApart, elements, alike);
            ASSERT_EQ(one.size(), size_t(3 * kSamples));
            ASSERT_FALSE(one[0].hidden.empty());
            ASSERT_LT(one[kSamples].verts.size(), one[0].verts.size()); // the deleting frames removed elements
            for (int threads : {2, 8}) {
                const std::vector<Frame> many = Sweep(dir / "c.tsc", threads, lastApart, elements, alike);
                ASSERT_EQ(many.size(), one.size());
                for (size_t f = 0; f < one.size(); ++f) {
                    SCOPED_TRACE(std::to_string(elements) + " elements" + (lastApart ? ", one apart" : "") +
                                 (alike ? ", all alike" : "") +
                                 ", threads " + std::to_string(threads) + ", frame " + std::to_string(f));
                    EXPECT_TRUE(SameBits(many[f].verts, one[f].verts));
                    EXPECT_TRUE(many[f].faces == one[f].faces);
                    EXPECT_TRUE(many[f].normals == one[f].normals);
                    EXPECT_TRUE(SameBits(many[f].hidden, one[f].hidden));
                }
            }
        }
}

// A sample read in ranges on the pool fails as the one read does: a file cut short under
// the open reader ends the frame that needs the cut sample with error 3 and an empty mesh.
// The frame before it, which reads that sample ahead on several threads, still succeeds.
TEST(ReaderThreads, ASampleCutShortFailsOnEveryThreadCount) {
    tsfixture::TempDir dir;
    for (int threads : {1, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        tsfixture::CacheFixture cache = Cache(kManyElements);
        cache.version = 2; // no deformation section: the last sample ends the file
        cache.deform.reset();
        cache.writeTo(dir / "c.tsc");
        tsCacheReader reader(dir / "c.tsc");
        ASSERT_TRUE(reader.isLoaded());
        CachePlayState state;
        state.elements.resize(kManyElements);
        MeshBuildOptions options;
        options.threads = threads;
        Mesh out;
        MeshAssembly assembly;
        std::vector<Matrix3> hidden;
        ASSERT_TRUE(reader.buildMesh(out, assembly, hidden, state, options, true));
        ASSERT_GT(out.getNumVerts(), 0);
        // The last sample loses its last record's final bytes.
        std::filesystem::resize_file(dir / "c.tsc", std::filesystem::file_size(dir / "c.tsc") - 3);
        for (ElementPlayState& e : state.elements) e.position = float(kSamples - 2) * 160.0f;
        EXPECT_TRUE(reader.buildMesh(out, assembly, hidden, state, options, false));
        EXPECT_EQ(reader.errorCode(), kErrNone);
        for (ElementPlayState& e : state.elements) e.position = float(kSamples - 1) * 160.0f;
        EXPECT_FALSE(reader.buildMesh(out, assembly, hidden, state, options, false));
        EXPECT_EQ(reader.errorCode(), kErrReadPastEOF);
        EXPECT_EQ(out.getNumVerts(), 0);
    }
}

// A frame whose elements all sit at one position selects, decides and moves them once for
// all; one element elsewhere sends the frame through the per-element path, which must build
// every other element to the same bytes (the last element's own vertices and faces aside).
TEST(ReaderThreads, SharedPositionBuildsWhatThePerElementPathBuilds) {
    tsfixture::TempDir dir;
    Cache().writeTo(dir / "c.tsc");
    const std::vector<Frame> shared = Sweep(dir / "c.tsc", 1);
    const std::vector<Frame> apart = Sweep(dir / "c.tsc", 1, true);
    ASSERT_EQ(shared.size(), apart.size());
    constexpr size_t kLastVerts = 8, kLastFaces = 12; // the last element is a cube
    for (size_t f = 0; f < shared.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const Frame &a = shared[f], &b = apart[f];
        const size_t verts = std::min(a.verts.size(), b.verts.size()) - kLastVerts;
        const size_t faces = std::min(a.faces.size(), b.faces.size()) - kLastFaces;
        EXPECT_LE(std::max(a.verts.size(), b.verts.size()) - verts, 2 * kLastVerts);
        EXPECT_EQ(std::memcmp(a.verts.data(), b.verts.data(), verts * sizeof(Point3)), 0);
        EXPECT_TRUE(std::equal(a.faces.begin(), a.faces.begin() + long(faces), b.faces.begin()));
    }
}
