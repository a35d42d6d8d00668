// The blend the reader plays equals the blend of the general polar decompositions, with no
// shortcut, within 1e-6 relative, on every transform pair of the test caches: the example
// cache, the moving cubes of the fixtures, and caches of the motions of Motions(). The direct
// decomposition of rigid motion gives the general decomposition's parts.

#include "cachefile/reader.h"
#include "host/math/decomp.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace TesselTools;

namespace {

// The blend as stated: both transforms taken apart by the general decomposition, the
// rotations blended along the short arc, the rest linearly.
Matrix3 FullBlend(const Matrix3& a, const Matrix3& b, float t) {
    AffineParts pa, pb;
    decomp_affine_polar(a, &pa);
    decomp_affine_polar(b, &pb);
    Quat qb = pb.q, ub = pb.u;
    qb.MakeClosest(pa.q);
    ub.MakeClosest(pa.u);
    const Quat q = Slerp(pa.q, qb, t), u = Slerp(pa.u, ub, t);
    const Point3 tr = pa.t * (1 - t) + pb.t * t, k = pa.k * (1 - t) + pb.k * t;
    const float f = pa.f * (1 - t) + pb.f * t;
    const Matrix3 um = u.ToMatrix();
    return Inverse(um) * ScaleMatrix(k) * um * q.ToMatrix() * ScaleMatrix(Point3{f, f, f}) * TransMatrix(tr);
}

// The largest difference of the 3x3 parts relative to the reference's largest entry, and of
// the translations relative to the reference's (at least 1).
double RelativeError(const Matrix3& m, const Matrix3& ref) {
    double axes = 0.0, axesScale = 0.0, move = 0.0, moveScale = 1.0;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 3; ++c) {
            const double d = std::fabs(double(m[row][c]) - double(ref[row][c])), v = std::fabs(double(ref[row][c]));
            if (row < 3) axes = std::max(axes, d), axesScale = std::max(axesScale, v);
            else move = std::max(move, d), moveScale = std::max(moveScale, v);
        }
    return std::max(axesScale > 0.0 ? axes / axesScale : axes, move / moveScale);
}

tsfixture::Record ToRecord(const Matrix3& m) {
    tsfixture::Record r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 3; ++c) r.m[size_t(3 * row + c)] = m[row][c];
    return r;
}

// Pieces n = 0..count-1 over 10 samples, each moved by motion(n, s).
tsfixture::CacheFixture Pieces(const std::function<Matrix3(int, int)>& motion, int count = 12) {
    tsfixture::CacheFixture f;
    for (int n = 0; n < count; ++n) f.elements.push_back(tsfixture::CubeElement(tsfixture::Numbered("P", n)));
    for (int s = 0; s < 10; ++s) {
        std::vector<tsfixture::Record> block;
        for (int n = 0; n < count; ++n) block.push_back(ToRecord(motion(n, s)));
        f.samples.push_back(block);
    }
    return f;
}

Matrix3 Turn(int n, int s) {
    const float fn = float(n), fs = float(s);
    // Large steps on some pieces: up to a quarter turn and more between two samples.
    const float rate = n % 3 == 0 ? 0.9f : 0.05f * fn;
    return QFromAngAxis(rate * fs + 0.3f * fn, Point3{std::sin(fn), std::cos(1.7f * fn), 0.4f}).ToMatrix() *
           TransMatrix(Point3{fn, -2.0f * fs, 0.5f * fs * fs});
}

Matrix3 Sheared(int n, int s) {
    Matrix3 shear;
    shear.SetRow(1, Point3{0.1f * float(n % 4), 1.0f, 0.05f * float(s)});
    return shear * Turn(n, s);
}

using Motion = std::function<Matrix3(int, int)>;

// The motions of the test caches: rigid, uniformly scaled, mirrored in every axis or in one,
// stretched and sheared pieces, and turns of nearly half a circle between two samples.
std::vector<std::pair<const char*, Motion>> Motions() {
    return {
        {"rigid", Turn},
        {"uniform scale",
         [](int n, int s) { return ScaleMatrix(Point3{1, 1, 1} * (0.5f + 0.2f * float(n + s))) * Turn(n, s); }},
        {"mirrored", [](int n, int s) { return ScaleMatrix(Point3{-1, -1, -1} * (1.0f + 0.1f * float(s))) * Turn(n, s); }},
        {"one axis flipped", [](int n, int s) { return ScaleMatrix(Point3{1, 1, -1}) * Turn(n, s); }},
        {"stretched",
         [](int n, int s) { return ScaleMatrix(Point3{1.0f + 0.1f * float(s), 1.0f, 0.5f + 0.05f * float(n)}) * Turn(n, s); }},
        {"sheared", Sheared},
        {"nearly half turns",
         [](int n, int s) {
             const float step = n % 2 == 0 ? 3.14159f : 3.1f;
             return QFromAngAxis(step * float(s), Point3{1.0f, 0.1f * float(n), 0.3f}).ToMatrix() *
                    TransMatrix(Point3{float(n), 1, 2});
         }},
    };
}

// Every element halfway, a quarter and three quarters of the way between every two samples.
void ExpectBlendsEqualFull(const std::filesystem::path& path) {
    tsCacheReader reader(path);
    ASSERT_TRUE(reader.isLoaded()) << path;
    ASSERT_TRUE(reader.preloadAllSamples());
    const int count = reader.cacheNumNodes(), step = reader.cacheStepSize();
    CachePlayState state;
    state.elements.resize(size_t(count));
    std::vector<Matrix3> transforms;
    std::vector<int32_t> visible;
    double worst = 0.0;
    for (int s = 0; s + 1 < reader.cacheNumSamples(); ++s)
        for (float t : {0.25f, 0.5f, 0.75f}) {
            for (ElementPlayState& e : state.elements) e.position = (float(s) + t) * float(step);
            ASSERT_TRUE(reader.elementTransforms(transforms, visible, state));
            for (int n = 0; n < count; ++n) {
                ASSERT_TRUE(state.elements[size_t(n)].interpolate);
                const float w = state.elements[size_t(n)].sampleFraction;
                const Matrix3 ref = FullBlend(reader.sampleTransform(n, s), reader.sampleTransform(n, s + 1), w);
                const double err = RelativeError(transforms[size_t(n)], ref);
                worst = std::max(worst, err);
                ASSERT_LE(err, 1e-6) << path << ": element " << n << ", sample " << s << " + " << w;
            }
        }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", worst);
    ::testing::Test::RecordProperty("worst " + path.filename().string(), text);
}

} // namespace

TEST(TransformBlend, EqualsTheFullBlendOnEveryTestCache) {
    tsfixture::TempDir dir;
    for (const auto& [name, motion] : Motions()) {
        SCOPED_TRACE(name);
        const std::filesystem::path path = dir / (std::string(name) + ".tsc");
        Pieces(motion).writeTo(path);
        ExpectBlendsEqualFull(path);
    }
    tsfixture::MovingCubes(6, 12).writeTo(dir / "cubes.tsc");
    ExpectBlendsEqualFull(dir / "cubes.tsc");
    ExpectBlendsEqualFull(std::filesystem::path(TS_EXAMPLES_DIR) / "debris.tsc");
}

TEST(TransformBlend, RigidMotionTakenApartDirectlyGivesTheGeneralParts) {
    const Matrix3 chained = RotateXMatrix(0.3f) * RotateZMatrix(1.2f) * RotateYMatrix(-2.5f) * RotateXMatrix(0.7f);
    const Matrix3 cases[] = {
        Matrix3(),
        RotateZMatrix(3.14159265f),
        QFromAngAxis(3.14159265f, Point3{1, 1, 0}).ToMatrix(),
        QFromAngAxis(1e-4f, Point3{0, 1, 1}).ToMatrix() * TransMatrix(Point3{5, 6, 7}),
        chained,
        chained * 1000.0f,
        chained * 0.001f,
        ScaleMatrix(Point3{-2, -2, -2}) * chained,
        ScaleMatrix(Point3{1, 1, -1}) * chained, // a mirror
    };
    for (const Matrix3& m : cases) {
        AffineParts direct, general;
        decomp_affine(m, &direct);
        decomp_affine_polar(m, &general);
        const float scale = std::max({std::fabs(general.k.x), std::fabs(general.k.y), std::fabs(general.k.z)});
        EXPECT_EQ(direct.f, general.f);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(direct.q[i], general.q[i], 2e-7f) << i;
            EXPECT_NEAR(direct.u[i], general.u[i], 2e-7f) << i;
        }
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(direct.k[i], general.k[i], 2e-7f * scale) << i;
    }
}

// Elements are blended in blocks: a block whose elements stand at different places in time
// gathers each one's own samples and fraction. Every element must come out exactly as in a
// frame where all elements stand where it stands, through blocks of one place, including
// the last, partial block and the pieces that need the full blend.
TEST(TransformBlend, ElementsAtDifferentTimesBlendAsAtOneTime) {
    tsfixture::TempDir dir;
    constexpr int kCount = 37;
    Pieces([](int n, int s) { return n % 5 == 2 ? Sheared(n, s) : Turn(n, s); }, kCount).writeTo(dir / "p.tsc");
    tsCacheReader reader(dir / "p.tsc");
    ASSERT_TRUE(reader.isLoaded());
    const float step = float(reader.cacheStepSize());
    auto place = [&](int n) { return (float(n % 4) * 2.0f + 1.3f + 0.1f * float(n % 3)) * step; };
    auto build = [&](const std::function<float(int)>& position) {
        CachePlayState state;
        state.elements.resize(kCount);
        for (int n = 0; n < kCount; ++n) state.elements[size_t(n)].position = position(n);
        MeshBuildOptions options;
        Mesh out;
        MeshAssembly assembly;
        std::vector<Matrix3> hidden;
        EXPECT_TRUE(reader.buildMesh(out, assembly, hidden, state, options, true));
        for (const ElementPlayState& e : state.elements) EXPECT_TRUE(e.interpolate);
        return out.verts;
    };
    const std::vector<Point3> mixed = build(place);
    ASSERT_EQ(mixed.size(), size_t(8 * kCount));
    for (int n = 0; n < kCount; ++n) {
        const std::vector<Point3> together = build([&](int) { return place(n); });
        for (int k = 0; k < 8; ++k) {
            const size_t v = size_t(8 * n + k);
            EXPECT_EQ(mixed[v].x, together[v].x) << "element " << n;
            EXPECT_EQ(mixed[v].y, together[v].y) << "element " << n;
            EXPECT_EQ(mixed[v].z, together[v].z) << "element " << n;
        }
    }
}

// A frame whose elements all stand at one time blends them block by block straight into the
// vertex loops' entries, scaled there. Every vertex must be where the element's own blend
// (interpolatedTransforms), times the unit scale, puts it, bit for bit, on any thread count,
// for every test motion (those that need the full blend too), over whole blocks and the
// last, partial one.
TEST(TransformBlend, BlockOfOneTimeMovesAsEachElementBlends) {
    tsfixture::TempDir dir;
    constexpr int kCount = 37;
    for (const auto& [name, motion] : Motions()) {
        const std::filesystem::path path = dir / (std::string(name) + ".tsc");
        Pieces(motion, kCount).writeTo(path);
        tsCacheReader reader(path);
        ASSERT_TRUE(reader.isLoaded()) << name;
        for (const float scale : {1.0f, 2.5f})
            for (const int threads : {1, 4}) {
                SCOPED_TRACE(testing::Message() << name << ", scale " << scale << ", threads " << threads);
                CachePlayState state;
                state.elements.resize(kCount);
                for (ElementPlayState& e : state.elements) e.position = 3.3f * float(reader.cacheStepSize());
                MeshBuildOptions options;
                options.unitScale = scale;
                options.threads = threads;
                Mesh out;
                MeshAssembly assembly;
                std::vector<Matrix3> hidden;
                ASSERT_TRUE(reader.buildMesh(out, assembly, hidden, state, options, true));
                ASSERT_TRUE(state.elements.back().interpolate);
                std::vector<Matrix3> transforms;
                reader.interpolatedTransforms(transforms, state);
                const std::vector<Point3>& source = reader.fullMesh().verts;
                ASSERT_EQ(out.verts.size(), source.size());
                for (size_t v = 0; v < source.size(); ++v) {
                    const Matrix3& m = transforms[v / 8]; // cubes of 8 vertices
                    float r[12];
                    for (int row = 0; row < 4; ++row)
                        for (int c = 0; c < 3; ++c) r[3 * row + c] = scale == 1.0f ? m[row][c] : m[row][c] * scale;
                    const Point3 p = source[v];
                    const Point3 want{r[0] * p.x + r[3] * p.y + r[6] * p.z + r[9],
                                      r[1] * p.x + r[4] * p.y + r[7] * p.z + r[10],
                                      r[2] * p.x + r[5] * p.y + r[8] * p.z + r[11]};
                    ASSERT_EQ(out.verts[v].x, want.x) << "vertex " << v;
                    ASSERT_EQ(out.verts[v].y, want.y) << "vertex " << v;
                    ASSERT_EQ(out.verts[v].z, want.z) << "vertex " << v;
                }
            }
    }
}
