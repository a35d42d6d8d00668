/*
 * Drives a reader from cache file to finished mesh: choosing and loading samples, blending
 * transforms, evaluating deformation keys, and redoing no more of the output than a frame needs.
 * The helpers write small caches of cubes whose motion and keys follow simple formulas, so
 * expected positions are computed from the same formulas. A CachePlayState carries the element
 * positions in, and buildMesh fills a Mesh with the help of a MeshAssembly that is kept between
 * frames. Frame order therefore matters: most mesh tests force a first frame, mark or count
 * something in the output, and see what the next frame leaves alone.
 */
#include "cachefile/reader.h"
#include "host/math/decomp.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>

using namespace TesselTools;
using tsfixture::CacheFixture;
using tsfixture::TempDir;

namespace {

// Spacing of the samples in the units of ElementPlayState::position, so 1.5 samples is position
// 240.
constexpr int32_t kStep = 160;

using TransformFn = std::function<Matrix3(int n, int s)>;
using VisibleFn = std::function<bool(int n, int s)>;

// Element n at sample s: turned by 0.3 s radians about z, then moved to (10 n + s, n, 0).
Matrix3 Turning(int n, int s) { return RotateZMatrix(0.3f * float(s)) * TransMatrix(Point3{10 * n + s, n, 0}); }
bool AlwaysVisible(int, int) { return true; }

// Flattens the four rows of three into twelve floats, row by row; the translation row ends up in
// entries 9 to 11.
tsfixture::Record ToRecord(const Matrix3& m, bool visible) {
    tsfixture::Record r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 3; ++c) r.m[size_t(3 * row + c)] = m[row][c];
    r.visible = visible ? 1 : 0;
    return r;
}

// Samples are the outer list and elements the inner one, so samples[s][n] is element n at sample
// s. Passing 0 samples gives a cache with geometry but no motion.
CacheFixture Cubes(int elements, int samples, const TransformFn& tm = Turning, const VisibleFn& vis = AlwaysVisible) {
    CacheFixture f;
    f.step = kStep;
    for (int n = 0; n < elements; ++n) f.elements.push_back(tsfixture::CubeElement("Cube" + std::to_string(n)));
    for (int s = 0; s < samples; ++s) {
        std::vector<tsfixture::Record> block;
        for (int n = 0; n < elements; ++n) block.push_back(ToRecord(tm(n, s), vis(n, s)));
        f.samples.push_back(block);
    }
    return f;
}

// Deformation keys of the first two cubes (16 vertices): key k puts vertex v at (v, 10 k, -20 k).
void AddKeys(CacheFixture& f, std::vector<int32_t> keySamples, int32_t records) {
    // The section is played from version 3 files only. A test that wants another version has to
    // set it after this call, or it is overwritten here.
    f.version = 3;
    tsfixture::Deformation d;
    d.recordCount = records;
    // Matches the first two cubes, so the fixture needs at least two. Further cubes have no keys
    // and keep their recorded shape.
    d.elementVertexCounts = {8, 8};
    d.keySamples = keySamples;
    for (size_t k = 0; k < keySamples.size(); ++k) {
        std::vector<Point3> key;
        for (int v = 0; v < 16; ++v) key.push_back(Point3{v, 10 * int(k), -20 * int(k)});
        d.keys.push_back(key);
    }
    f.deform = d;
}

// The keys are linear in k, so the same formula holds between them: at key position 0.55 vertex 1
// is at (1, 5.5, -11).
Point3 KeyBlend(int v, float keyPosition) { return {float(v), 10.0f * keyPosition, -20.0f * keyPosition}; }

// Puts the elements at one common position, given in samples and possibly fractional. Tests that
// need them apart overwrite single positions afterwards.
CachePlayState Playing(int elements, float samples) {
    CachePlayState st;
    st.elements.resize(size_t(elements));
    for (ElementPlayState& e : st.elements) e.position = samples * float(kStep);
    return st;
}

void MoveTo(CachePlayState& st, float samples) {
    for (ElementPlayState& e : st.elements) e.position = samples * float(kStep);
}

void ExpectNear(const Point3& a, const Point3& b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectNear(const Matrix3& a, const Matrix3& b, float tol) {
    for (int row = 0; row < 4; ++row) ExpectNear(a[row], b[row], tol);
}

// The blend exactly as stated, with no shortcut: the reference for the reader's fast paths.
Matrix3 ReferenceBlend(const Matrix3& a, const Matrix3& b, float t) {
    AffineParts pa, pb;
    decomp_affine(a, &pa);
    decomp_affine(b, &pb);
    Quat qb = pb.q, ub = pb.u;
    // A quaternion and its negative are the same rotation. Without picking the sign nearer to a's,
    // Slerp could go the long way round.
    qb.MakeClosest(pa.q);
    ub.MakeClosest(pa.u);
    const Quat q = Slerp(pa.q, qb, t), u = Slerp(pa.u, ub, t);
    const Point3 tr = pa.t * (1 - t) + pb.t * t, k = pa.k * (1 - t) + pb.k * t;
    const float f = pa.f * (1 - t) + pb.f * t;
    const Matrix3 um = u.ToMatrix();
    // Points multiply from the left, so the factors act from left to right: stretch in its own
    // axes, rotation, the factor f, then translation. Translation comes last so that it is neither
    // turned nor scaled.
    return Inverse(um) * ScaleMatrix(k) * um * q.ToMatrix() * ScaleMatrix(Point3{f, f, f}) * TransMatrix(tr);
}

// Compares the rotation parts alone; stretch and translation are dropped by the decomposition.
float AngleBetween(const Matrix3& a, const Matrix3& b) {
    AffineParts pa, pb;
    decomp_affine(a, &pa);
    decomp_affine(b, &pb);
    return AngAxis(pb.q / pa.q).angle;
}

constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;

} // namespace

// Sample selection and loading ---------------------------------------------------------

TEST(ReaderSelect, LoadsOnlyTheSamplesTheElementsNeed) {
    TempDir dir;
    Cubes(3, 6).writeTo(dir / "c.tsc");
    tsCacheReader r(dir / "c.tsc");
    CachePlayState st = Playing(3, 0.0f);
    // Positions between samples need both neighbours and a position on a sample needs just that
    // one: 1.5 and 1.25 take samples 1 and 2, and 4.0 takes sample 4. Samples 0, 3 and 5 must stay
    // unread.
    st.elements[0].position = 1.5f * kStep;
    st.elements[1].position = 4.0f * kStep;
    st.elements[2].position = 1.25f * kStep;
    ASSERT_TRUE(r.selectSamples(st, -1));
    for (int s = 0; s < 6; ++s) EXPECT_EQ(r.isSampleLoaded(s), s == 1 || s == 2 || s == 4) << s;
    EXPECT_TRUE(st.elements[0].interpolate);
    EXPECT_EQ(st.elements[0].nextSample, 2);

    // One element: only its own selection is made.
    st.elements[1].position = 5.5f * kStep;
    // Element 1 has also moved, to 5.5, but the call names element 2. So element 1 keeps its old
    // sample 4 and sample 5 is not loaded. Element index 3 is past the last of the three cubes and
    // is refused.
    st.elements[2].position = 3.0f * kStep;
    ASSERT_TRUE(r.selectSamples(st, 2));
    EXPECT_EQ(st.elements[1].sampleIndex, 4);
    EXPECT_TRUE(r.isSampleLoaded(3));
    EXPECT_FALSE(r.isSampleLoaded(5));
    EXPECT_FALSE(r.selectSamples(st, 3));
}

TEST(ReaderSelect, CacheWithoutSamplesSelectsNothingAndDoesNotFail) {
    TempDir dir;
    Cubes(2, 0).writeTo(dir / "c.tsc");
    tsCacheReader r(dir / "c.tsc");
    ASSERT_TRUE(r.isLoaded()) << r.errorCode();
    CachePlayState st = Playing(2, 0.0f);
    // Having nothing to select is a success with the elements out of range, and the mesh build
    // then succeeds with an empty mesh. Callers must not take that emptiness for an error.
    EXPECT_TRUE(r.selectSamples(st, -1));
    EXPECT_FALSE(st.elements[0].inPlayRange);
    Mesh out;
    MeshAssembly assembly;
    std::vector<Matrix3> hidden;
    MeshBuildOptions options;
    EXPECT_TRUE(r.buildMesh(out, assembly, hidden, st, options, true));
    EXPECT_EQ(out.getNumVerts(), 0);
}

// Deformation --------------------------------------------------------------------------

TEST(ReaderDeform, BracketsKeysUnderEveryLoadType) {
    TempDir dir;
    CacheFixture f = Cubes(3, 11);
    AddKeys(f, {0, 10}, 10); // every key between 0 and 10 reduced away
    f.writeTo(dir / "c.tsc");
    struct Element {
        float position; // in samples
        float key;      // expected place between key 0 and key 1
        bool exact;     // on a key: its positions unchanged
    };
    struct Case {
        const char* what;
        Element e0, e1;
    };
    // Keys sit at samples 0 and 10, so position 5.5 is 0.55 of the way from the first to the
    // second. Keys that are hit exactly are compared for equality, since no blending error is
    // allowed there.
    const Case cases[] = {
        {"the 0.55 blend; exactly on the second key", {5.5f, 0.55f, false}, {10.0f, 1.0f, true}},
        {"exactly on the first key", {0.0f, 0.0f, true}, {0.0f, 0.0f, true}},
        {"past the last sample maps to the first key", {12.0f, 0.0f, true}, {10.5f, 0.0f, true}},
    };
    for (int loadType : {0, 1, 2}) {
        // A new reader for each load type, so that keys kept under one type cannot answer for the
        // next.
        tsCacheReader r(dir / "c.tsc");
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", load type " << loadType);
            std::vector<float> out;
            // Three positions go in but 16 vertices come out: the third cube has no keys, so it
            // adds nothing to the output.
            r.evaluateDeformation({c.e0.position, c.e1.position, 3.0f}, loadType, out);
            ASSERT_EQ(out.size(), 16u * 3);
            for (int v = 0; v < 16; ++v) {
                const Element& e = v < 8 ? c.e0 : c.e1;
                const Point3 got{out[size_t(3 * v)], out[size_t(3 * v + 1)], out[size_t(3 * v + 2)]};
                if (e.exact) EXPECT_EQ(got, KeyBlend(v, e.key)) << v;
                else ExpectNear(got, KeyBlend(v, e.key));
            }
        }
    }
    tsCacheReader r(dir / "c.tsc");
    // Starts non-empty so that the check shows the output is cleared for an unknown load type, not
    // merely left alone.
    std::vector<float> out{1.0f};
    r.evaluateDeformation({1.0f, 1.0f, 1.0f}, 3, out);
    EXPECT_TRUE(out.empty());
    r.evaluateDeformation({1.0f}, 0, out); // fewer positions than deforming elements
    EXPECT_TRUE(out.empty());
}

TEST(ReaderDeform, CachesWithoutKeysPlayUndeformed) {
    TempDir dir;
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        CacheFixture f = Cubes(2, 3);
        AddKeys(f, {0, 2}, 2);
        // Must follow AddKeys, which sets the version to 3.
        f.version = version;
        if (version == 3) f.deform.reset(); // the file ends where the section would start
        const auto path = dir / (tsfixture::Numbered("v", version) + ".tsc");
        f.writeTo(path);
        tsCacheReader r(path);
        ASSERT_TRUE(r.isLoaded()) << r.errorCode();
        for (int loadType : {0, 1, 2}) {
            std::vector<float> out;
            r.evaluateDeformation({1.5f, 1.5f}, loadType, out);
            EXPECT_TRUE(out.empty());
        }
        CachePlayState st = Playing(2, 1.0f);
        Mesh mesh;
        MeshAssembly assembly;
        std::vector<Matrix3> hidden;
        MeshBuildOptions options;
        ASSERT_TRUE(r.buildMesh(mesh, assembly, hidden, st, options, true));
        ASSERT_EQ(mesh.getNumVerts(), 16);
        // The evaluation times are reported even though there are no keys to apply.
        EXPECT_EQ(options.times, (std::vector<float>{1.0f, 1.0f}));
        for (int v = 0; v < 16; ++v) ExpectNear(mesh.verts[size_t(v)], r.fullMesh().verts[size_t(v)] * Turning(v / 8, 1));
    }
}

TEST(ReaderDeform, StreamAndPreloadReadEachKeyOncePerSampleKeepsNone) {
    TempDir dir;
    const auto path = dir / "c.tsc";
    CacheFixture f = Cubes(2, 11);
    AddKeys(f, {0, 5, 10}, 10);
    // Truncating the file under a live reader shows where its data comes from: whatever it still
    // delivers must have been in memory already.
    const size_t cut = f.layout().deform; // cutting here removes the whole section
    const std::vector<float> early{2.0f, 2.0f}, late{7.0f, 7.0f};
    std::vector<float> out;

    f.writeTo(path);
    tsCacheReader stream(path);
    stream.evaluateDeformation(early, 0, out);
    ASSERT_EQ(out.size(), 48u);
    EXPECT_EQ(stream.deformIndex()->keyCache.size(), 2u); // the two keys around sample 2
    const std::vector<float> first = out;
    std::filesystem::resize_file(path, cut);
    stream.evaluateDeformation(early, 0, out);
    EXPECT_EQ(out, first); // served from the key cache
    // Sample 7 lies between the keys at 5 and 10. The first of them is in the key cache but the
    // second is not, and one key is not enough to blend, so the output is emptied.
    stream.evaluateDeformation(late, 0, out);
    EXPECT_TRUE(out.empty()); // key 2 is no longer in the file: no deformation, no read past its end
    stream.evaluateDeformation(late, 1, out);
    EXPECT_TRUE(out.empty());

    f.writeTo(path);
    tsCacheReader preload(path);
    preload.evaluateDeformation(early, 2, out);
    // Pre-loading takes in the third key too, although sample 2 needs just the first two. That is
    // why sample 7 can be evaluated after the cut.
    EXPECT_EQ(preload.deformIndex()->keyCache.size(), 3u);
    std::filesystem::resize_file(path, cut);
    preload.evaluateDeformation(late, 2, out);
    ASSERT_EQ(out.size(), 48u);
    // Sample 7 is 2/5 of the way from key 1 at 5 to key 2 at 10, which is key position 1.4: vertex
    // 1 lands on (1, 14, -28).
    ExpectNear(Point3{out[3], out[4], out[5]}, KeyBlend(1, 1.4f));

    f.writeTo(path);
    tsCacheReader perSample(path);
    perSample.evaluateDeformation(late, 0, out);
    EXPECT_EQ(perSample.deformIndex()->keyCache.size(), 2u);
    std::vector<float> streamed = out;
    perSample.evaluateDeformation(late, 1, out);
    // Switching to per-sample loading also drops the keys an earlier streaming call kept, and the
    // values must come out identical either way.
    EXPECT_TRUE(perSample.deformIndex()->keyCache.empty());
    EXPECT_EQ(out, streamed);
}

// Transform interpolation -------------------------------------------------------------

TEST(InterpolateTransform, MatchesTheFullBlendAndItsEnds) {
    // Rows that are neither perpendicular nor of equal length, so the stretch axes differ from the
    // rotation's and the whole decomposition is needed.
    const Matrix3 sheared(Point3{1.0f, 0.5f, 0.0f}, Point3{0.2f, 1.0f, 0.3f}, Point3{0.0f, 0.1f, 2.0f},
                          Point3{3.0f, -1.0f, 2.0f});
    struct Case {
        const char* what;
        Matrix3 a, b;
    };
    const Case cases[] = {
        {"rotation and translation", RotateZMatrix(0.3f) * TransMatrix({1, 2, 3}),
         RotateXMatrix(1.1f) * TransMatrix({-4, 5, 6})},
        {"uniform scale", ScaleMatrix({2, 2, 2}) * RotateYMatrix(0.5f) * TransMatrix({1, 0, 0}),
         ScaleMatrix({3, 3, 3}) * RotateZMatrix(-0.7f)},
        {"stretch along the rotation's axes", ScaleMatrix({1, 2, 3}) * RotateZMatrix(0.4f),
         ScaleMatrix({2, 1, 0.5f}) * RotateZMatrix(0.9f) * TransMatrix({0, 5, 0})},
        {"mirrors", ScaleMatrix({-1, 1, 1}) * RotateZMatrix(0.2f), ScaleMatrix({1, 1, -1}) * RotateXMatrix(0.3f)},
        {"shear on both", sheared, ScaleMatrix({1, 3, 1}) * RotateXMatrix(0.8f) * sheared},
        {"shear on one", RotateYMatrix(0.2f) * TransMatrix({0, 0, 4}), sheared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // At the ends the result is compared with the input matrices themselves, and in between
        // with the reference blend. Each case therefore has to agree with the full formula
        // whichever path the reader takes for it.
        ExpectNear(tsCacheReader::interpolateTransform(c.a, c.b, 0.0f), c.a, 1e-5f);
        ExpectNear(tsCacheReader::interpolateTransform(c.a, c.b, 1.0f), c.b, 1e-5f);
        for (float t : {0.35f, 0.8f}) ExpectNear(tsCacheReader::interpolateTransform(c.a, c.b, t), ReferenceBlend(c.a, c.b, t), 1e-5f);
    }
}

TEST(InterpolateTransform, TakesTheShortArcWhenQuaternionSignsDiffer) {
    // Half turns about two axes 5 degrees apart are 10 degrees apart; the decomposition
    // gives them quaternions of opposite sign.
    auto halfTurn = [](float axisDegrees) {
        const float a = axisDegrees * kDegree;
        return QFromAngAxis(std::numbers::pi_v<float>, Point3{std::cos(a), std::sin(a), 0.0f}).ToMatrix();
    };
    const Matrix3 a = halfTurn(-42.5f), b = halfTurn(-47.5f);
    AffineParts pa, pb;
    decomp_affine(a, &pa);
    decomp_affine(b, &pb);
    // The test means something only while the signs differ; if the decomposition came to give
    // matching signs, the blend would pass without any correction.
    ASSERT_LT(QuatDot(pa.q, pb.q), 0.0f);
    ASSERT_NEAR(AngleBetween(a, b), 10.0f * kDegree, 1e-4f);
    // At 0.25 the blend must be 2.5 degrees from a and 7.5 from b. Along the long arc of 350
    // degrees it would be 87.5 degrees from a.
    for (float t : {0.25f, 0.5f, 0.75f}) {
        const Matrix3 m = tsCacheReader::interpolateTransform(a, b, t);
        EXPECT_NEAR(AngleBetween(a, m), t * 10.0f * kDegree, 1e-4f) << t;
        EXPECT_NEAR(AngleBetween(m, b), (1 - t) * 10.0f * kDegree, 1e-4f) << t;
    }
}

// Mesh assembly ------------------------------------------------------------------------

namespace {

// A reader with its play state and output, evaluated frame by frame.
struct Player {
    // Sizes the play state for the given number of elements, which should match the cache.
    explicit Player(const std::filesystem::path& path, int elements, float at = 0.0f)
        : reader(path), state(Playing(elements, at)) {}
    // Moves the elements together but leaves the settings as the test set them. The marker list is
    // emptied first so that it holds this frame's entries alone. With force the source is copied
    // again even if nothing changed.
    bool frame(float at, bool force = false) {
        MoveTo(state, at);
        hidden.clear();
        return reader.buildMesh(out, assembly, hidden, state, options, force);
    }
    tsCacheReader reader;
    CachePlayState state;
    MeshBuildOptions options;
    Mesh out;
    MeshAssembly assembly;
    std::vector<Matrix3> hidden;
};

// Stamps a face so a later rebuild (which copies the source again) can be told apart.
constexpr DWORD kStamp = 0xABCDEu;
// An empty mesh counts as unstamped, which also keeps the face access in range.
bool Stamped(const Mesh& m) { return m.getNumFaces() > 0 && m.faces[0].smGroup == kStamp; }

} // namespace

TEST(ReaderMesh, MovesEveryElementByItsTransform) {
    TempDir dir;
    Cubes(3, 4).writeTo(dir / "c.tsc");
    for (bool interpolate : {true, false}) {
        for (float scale : {1.0f, 0.01f}) {
            SCOPED_TRACE(testing::Message() << "interpolate " << interpolate << ", scale " << scale);
            Player p(dir / "c.tsc", 3);
            p.state.settings.interpolate = interpolate;
            p.options.unitScale = scale;
            ASSERT_TRUE(p.frame(1.25f, true));
            ASSERT_EQ(p.out.getNumVerts(), 24);
            ASSERT_EQ(p.out.getNumFaces(), 36);
            for (int n = 0; n < 3; ++n) {
                // Without interpolation the fraction is dropped: 1.25 uses sample 1 as it stands.
                const Matrix3 m = interpolate ? tsCacheReader::interpolateTransform(Turning(n, 1), Turning(n, 2), 0.25f)
                                              : Turning(n, 1);
                for (int k = 0; k < 8; ++k) {
                    const size_t v = size_t(8 * n + k);
                    // The unit scale multiplies the moved vertex, so distances between elements
                    // shrink as well as the cubes. The tolerance shrinks with it, or 0.01 would
                    // hide real errors.
                    ExpectNear(p.out.verts[v], (p.reader.fullMesh().verts[v] * m) * scale, 1e-4f * scale);
                }
                // The box query is in cache units, whatever the scale.
                Mesh box;
                ASSERT_TRUE(p.reader.elementBoxMesh(box, n, p.state));
                ASSERT_EQ(box.getNumVerts(), 8);
                EXPECT_EQ(box.getNumFaces(), 12);
                ExpectNear(box.verts[7], p.reader.elementBox(n).verts[7] * m);
            }
        }
    }
}

TEST(ReaderMesh, MotionOnlyFrameRewritesPositionsOnly) {
    TempDir dir;
    Cubes(3, 4).writeTo(dir / "c.tsc");
    Player p(dir / "c.tsc", 3);
    ASSERT_TRUE(p.frame(0.5f, true));
    EXPECT_FALSE(p.out.edgesBuilt()); // built when asked for
    EXPECT_FALSE(p.out.normalsBuilt());
    // Asking for edges and normals builds them, so the next frame can show what it keeps. A
    // triangulated cube has 12 sides and 6 diagonals, hence 18 edges.
    EXPECT_EQ(p.out.edges().size(), 3u * 18u);
    EXPECT_EQ(p.out.faceNormals().size(), 36u);
    EXPECT_TRUE(p.out.normalsBuilt());
    p.out.faces[0].smGroup = kStamp;
    const int topo = p.out.topoInvalidations(), geom = p.out.geomInvalidations();
    const Point3 before = p.out.verts[9];

    p.state.settings.notPlaying = false;
    // The stamp survives because the faces are not copied again. The edges survive too, since
    // moving vertices does not change which faces meet.
    ASSERT_TRUE(p.frame(1.5f));
    EXPECT_TRUE(Stamped(p.out));
    EXPECT_NE(p.out.verts[9], before);
    EXPECT_TRUE(p.out.edgesBuilt());
    EXPECT_EQ(p.out.topoInvalidations(), topo);
    EXPECT_EQ(p.out.geomInvalidations(), geom); // the host is playing: no geometry invalidation

    p.state.settings.notPlaying = true;
    ASSERT_TRUE(p.frame(2.5f));
    EXPECT_TRUE(Stamped(p.out));
    EXPECT_EQ(p.out.topoInvalidations(), topo);
    // With the host not playing, moving the vertices has to invalidate the geometry once, which
    // drops the normals built above.
    EXPECT_EQ(p.out.geomInvalidations(), geom + 1);
    EXPECT_FALSE(p.out.normalsBuilt());

    // Nothing has moved since the last frame, so only the force flag can account for the fresh
    // copy that wipes the stamp.
    ASSERT_TRUE(p.frame(2.5f, true)); // forced
    EXPECT_FALSE(Stamped(p.out));
}

TEST(ReaderMesh, HiddenThenShownRewritesFlagsOnly) {
    TempDir dir;
    // Element 1 is stored invisible at sample 1 only.
    Cubes(3, 3, Turning, [](int n, int s) { return !(n == 1 && s == 1); }).writeTo(dir / "c.tsc");
    Player p(dir / "c.tsc", 3);
    ASSERT_TRUE(p.frame(0.0f, true));
    p.out.faces[0].smGroup = kStamp;
    const int topo = p.out.topoInvalidations(), geom = p.out.geomInvalidations();

    ASSERT_TRUE(p.frame(1.0f));
    EXPECT_TRUE(Stamped(p.out));
    ASSERT_EQ(p.out.getNumFaces(), 36);
    // Each cube has 12 faces, so element 1 owns faces 12 to 23.
    for (int f = 0; f < 36; ++f) EXPECT_EQ(p.out.faces[size_t(f)].Hidden(), f >= 12 && f < 24) << f;
    // Changed hide flags count as a topology change, so the edges are dropped, but the faces are
    // not copied again, as the stamp shows.
    EXPECT_EQ(p.out.topoInvalidations(), topo + 1);
    EXPECT_EQ(p.out.geomInvalidations(), geom);
    EXPECT_FALSE(p.out.edgesBuilt());
    ASSERT_EQ(p.hidden.size(), 1u); // the hidden element's transform, for its marker
    ExpectNear(p.hidden[0], Turning(1, 1), 1e-5f);

    ASSERT_TRUE(p.frame(2.0f));
    EXPECT_TRUE(Stamped(p.out));
    for (const Face& f : p.out.faces) EXPECT_FALSE(f.Hidden());
    EXPECT_EQ(p.out.topoInvalidations(), topo + 2);
    EXPECT_TRUE(p.hidden.empty());

    // A render evaluation reports no markers.
    p.state.settings.isViewport = false;
    ASSERT_TRUE(p.frame(1.0f));
    EXPECT_TRUE(p.hidden.empty());
}

TEST(ReaderMesh, TurningHideFacesOffClearsEveryHiddenFlag) {
    TempDir dir;
    Cubes(2, 2, Turning, [](int n, int) { return n != 1; }).writeTo(dir / "c.tsc");
    Player p(dir / "c.tsc", 2);
    // Hide Faces is on by default here, which is why the stored invisible cube starts out hidden.
    ASSERT_TRUE(p.frame(0.0f, true));
    EXPECT_TRUE(p.out.faces[12].Hidden());
    p.out.faces[0].SetHide(true); // a flag the reader did not set goes as well
    p.out.faces[0].smGroup = kStamp;
    p.state.settings.hideFaces = false;
    ASSERT_TRUE(p.frame(0.0f));
    EXPECT_TRUE(Stamped(p.out));
    for (const Face& f : p.out.faces) EXPECT_FALSE(f.Hidden());
}

TEST(ReaderMesh, RemovedElementsLeaveTheTopology) {
    TempDir dir;
    CacheFixture f = Cubes(3, 3, Turning, [](int n, int s) { return !(n == 1 && s == 1); });
    // Element 0 now has nine vertices, so cube 1 holds vertices 9 to 16 and cube 2 holds 17 to 24,
    // 25 in all. Offsets computed as 8 times the element number would be wrong from here on.
    f.elements[0].verts.push_back(Point3{5, 5, 5}); // a vertex no face uses stays with its element
    // Only cubes 1 and 2 have explicit normals, so the assembly must also cope with an element
    // that lacks them.
    for (int n : {1, 2}) f.elements[size_t(n)] = tsfixture::CubeElement("Cube" + std::to_string(n), {}, true);
    f.writeTo(dir / "c.tsc");
    Player p(dir / "c.tsc", 3);
    p.state.settings.deleteFaces = true;
    p.state.settings.hideFaces = false;
    ASSERT_TRUE(p.frame(0.0f, true));
    ASSERT_EQ(p.out.getNumVerts(), 25);
    p.out.faces[0].smGroup = kStamp;

    ASSERT_TRUE(p.frame(1.0f));
    EXPECT_FALSE(Stamped(p.out)); // rebuilt
    EXPECT_FALSE(p.out.edgesBuilt()); // the old topology's edges went with it
    EXPECT_EQ(p.out.edges().size(), 2u * 18u);
    // 25 vertices less the 8 of cube 1, and 36 faces less its 12.
    ASSERT_EQ(p.out.getNumVerts(), 17);
    ASSERT_EQ(p.out.getNumFaces(), 24);
    EXPECT_EQ(p.reader.info()->removedVertexCount, 8);
    EXPECT_EQ(p.reader.info()->removedFaceCount, 12);
    const auto& src = p.reader.fullMesh().verts;
    ExpectNear(p.out.verts[8], src[8] * Turning(0, 1));
    // Cube 2 slides down from vertex 17 to vertex 9 and must still move by its own transform,
    // number 2, not by that of the slot it now fills.
    for (int k = 0; k < 8; ++k) ExpectNear(p.out.verts[size_t(9 + k)], src[size_t(17 + k)] * Turning(2, 1));
    for (const Face& face : p.out.faces)
        for (DWORD v : face.v) EXPECT_LT(v, 17u);
    // Its first face moves from 24 to 12, and its vertex indices drop by the eight removed
    // vertices. Indices left as they were would point past the end of the mesh.
    EXPECT_EQ(p.out.faces[12].v[0], p.reader.fullMesh().faces[24].v[0] - 8);
    {
        // What the source copied whole would be with the removed cube's faces and vertices
        // deleted: faces, selection, map channel and explicit normals' faces alike.
        Mesh whole = p.reader.fullMesh();
        BitArray faces(36), verts(25);
        for (size_t j = 12; j < 24; ++j) faces.Set(j);
        for (size_t k = 9; k < 17; ++k) verts.Set(k);
        whole.DeleteFaceSet(faces);
        whole.DeleteVertSet(verts);
        EXPECT_TRUE(p.out.faces == whole.faces);
        EXPECT_TRUE(p.out.faceSel == whole.faceSel);
        EXPECT_TRUE(p.out.Map(1) == whole.Map(1));
        const MeshNormalSpec* normals = p.out.GetSpecifiedNormals();
        ASSERT_NE(normals, nullptr);
        ASSERT_EQ(normals->GetNumFaces(), 24);
        EXPECT_EQ(normals->GetNumNormals(), whole.GetSpecifiedNormals()->GetNumNormals());
        for (int j = 0; j < 24; ++j) EXPECT_TRUE(normals->Face(j) == whole.GetSpecifiedNormals()->Face(j)) << j;
    }

    // The same removed set next time: no rebuild.
    p.out.faces[0].smGroup = kStamp;
    // Position 1.25 still takes its visibility from sample 1, so cube 1 stays removed.
    ASSERT_TRUE(p.frame(1.25f));
    EXPECT_TRUE(Stamped(p.out));
    // At sample 2 cube 1 is visible again. The removed set has changed, so the topology is rebuilt
    // with all 25 vertices.
    ASSERT_TRUE(p.frame(2.0f));
    EXPECT_FALSE(Stamped(p.out));
    EXPECT_EQ(p.out.getNumVerts(), 25);
}

TEST(ReaderMesh, AllElementsRemovedGivesAnEmptyMesh) {
    TempDir dir;
    Cubes(2, 3).writeTo(dir / "c.tsc");
    Player p(dir / "c.tsc", 2);
    p.state.settings.outORT = kOrtHide;
    ASSERT_TRUE(p.frame(1.0f, true));
    EXPECT_EQ(p.out.getNumFaces(), 24);
    // Position 5 is past the last of three samples, and under kOrtHide both cubes are then
    // removed. An empty mesh is a valid result, so the call still returns true.
    EXPECT_TRUE(p.frame(5.0f));
    EXPECT_EQ(p.out.getNumVerts(), 0);
    EXPECT_EQ(p.out.getNumFaces(), 0);
    // Coming back from an empty output must rebuild the faces without being forced.
    ASSERT_TRUE(p.frame(1.0f));
    EXPECT_EQ(p.out.getNumFaces(), 24);
}

TEST(ReaderMesh, BoxModeMovesBoxesAndSkipsDeformation) {
    TempDir dir;
    CacheFixture f = Cubes(3, 11);
    AddKeys(f, {0, 10}, 10);
    f.elements[2].faces[0].matID = 7;
    f.writeTo(dir / "c.tsc");
    Player p(dir / "c.tsc", 3);
    p.state.settings.boxMode = true;
    ASSERT_TRUE(p.frame(2.0f, true));
    ASSERT_EQ(p.out.getNumVerts(), 24);
    ASSERT_EQ(p.out.getNumFaces(), 36);
    // Boxes do not deform, so no evaluation times are reported and no key is read, although the
    // cache has keys.
    EXPECT_TRUE(p.options.times.empty());
    EXPECT_TRUE(p.reader.deformIndex()->keyCache.empty());
    for (int n = 0; n < 3; ++n)
        for (int k = 0; k < 8; ++k)
            ExpectNear(p.out.verts[size_t(8 * n + k)], p.reader.elementBox(n).verts[size_t(k)] * Turning(n, 2));
    EXPECT_EQ(p.out.faces[24].getMatID(), 7); // a box carries its element's first material ID
    EXPECT_EQ(p.out.faces[35].getMatID(), 7);
}

TEST(ReaderMesh, DeformsWithoutTouchingTheSourceMeshes) {
    TempDir dir;
    CacheFixture f = Cubes(3, 11);
    AddKeys(f, {0, 10}, 10);
    f.writeTo(dir / "c.tsc");
    Player p(dir / "c.tsc", 3);
    // A copy taken before the first frame, since a reference would follow any change made by
    // mistake to the source.
    const std::vector<Point3> pristine = p.reader.fullMesh().verts;
    ASSERT_TRUE(p.frame(5.0f, true));
    EXPECT_EQ(p.options.times, (std::vector<float>{5.0f, 5.0f, 5.0f}));
    // Position 5 is halfway between the keys at 0 and 10. The blended positions replace the
    // recorded ones and are then moved by the element's transform; the third cube, without keys,
    // is just moved.
    for (int v = 0; v < 16; ++v) ExpectNear(p.out.verts[size_t(v)], KeyBlend(v, 0.5f) * Turning(v / 8, 5));
    for (int v = 16; v < 24; ++v) ExpectNear(p.out.verts[size_t(v)], pristine[size_t(v)] * Turning(2, 5));
    EXPECT_EQ(p.reader.fullMesh().verts, pristine);
    // Vertex 3 of element 1 is vertex 8 + 3 = 11 of the full mesh.
    EXPECT_EQ(p.reader.elementMesh(1).verts[3], pristine[11]);
}

TEST(ReaderMesh, MaterialOverrides) {
    TempDir dir;
    // Element 1 is stored invisible throughout.
    Cubes(2, 2, Turning, [](int n, int) { return n != 1; }).writeTo(dir / "c.tsc");
    struct Case {
        const char* what;
        int override0;  // group override on element 0, -1 none
        bool hideFaces; // render matID substitution needs hidden faces
        MtlID want0, want1;
    };
    // The render ID 4 replaces the recorded ID 1 only on faces that are hidden: element 1 gets it
    // in the first two cases, and in the third, with hiding off, keeps 1.
    const Case cases[] = {
        {"group override on a visible element", 9, true, 9, 4},
        {"render ID on the hidden element", -1, true, 1, 4},
        {"no render ID without hiding", -1, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player p(dir / "c.tsc", 2);
        p.state.settings.applyMatID = true;
        p.state.settings.matID = 4;
        p.state.settings.hideFaces = c.hideFaces;
        p.state.elements[0].matIDOverride = c.override0;
        p.state.elements[0].matIDOverrideSet = c.override0 >= 0;
        ASSERT_TRUE(p.frame(0.0f, true));
        // Face 2 of each cube is recorded with material 1 (its second side).
        EXPECT_EQ(p.out.faces[2].getMatID(), c.want0);
        // Face 14 is face 2 of the second cube, 12 + 2.
        EXPECT_EQ(p.out.faces[14].getMatID(), c.want1);
        EXPECT_EQ(p.out.faces[14].Hidden(), c.hideFaces);

        // Lifting the override restores the recorded IDs without a rebuild.
        p.out.faces[0].smGroup = kStamp;
        p.state.elements[0].matIDOverrideSet = false;
        p.state.elements[0].matIDOverride = -1;
        ASSERT_TRUE(p.frame(0.5f));
        EXPECT_TRUE(Stamped(p.out));
        EXPECT_EQ(p.out.faces[2].getMatID(), 1);
    }
}

TEST(ReaderMesh, ExplicitNormalsTurnWithTheirElements) {
    TempDir dir;
    CacheFixture f;
    f.step = kStep;
    f.elements.push_back(tsfixture::CubeElement("N", {}, true));
    // A quarter turn about z takes (x, y, z) to (-y, x, z). The move by 4 is there to show that it
    // does not leak into the normals, which are directions.
    f.samples = {{ToRecord(RotateZMatrix(0.5f * std::numbers::pi_v<float>) * TransMatrix({4, 0, 0}), true)}};
    f.writeTo(dir / "c.tsc");
    Player p(dir / "c.tsc", 1);
    ASSERT_TRUE(p.frame(0.0f, true));
    const MeshNormalSpec* normals = p.out.GetSpecifiedNormals();
    const MeshNormalSpec* source = p.reader.fullMesh().GetSpecifiedNormals();
    ASSERT_NE(normals, nullptr);
    ASSERT_NE(source, nullptr);
    // Makes sure a normal along x was seen. Normals along z look the same before and after this
    // turn and would prove nothing.
    bool sawX = false;
    for (int face = 0; face < 12; ++face) {
        for (int c = 0; c < 3; ++c) {
            const Point3 n = source->GetNormal(face, c);
            ExpectNear(normals->GetNormal(face, c), Point3{-n.y, n.x, n.z}); // turned, not moved
            sawX = sawX || n.x > 0.5f;
        }
    }
    EXPECT_TRUE(sawX);
    EXPECT_EQ(source->GetNormal(0, 0), p.reader.elementMesh(0).GetSpecifiedNormals()->GetNormal(0, 0));
}

TEST(ReaderMesh, KeepFileOpenFalseDropsSamplesBeforeEachEvaluation) {
    TempDir dir;
    Cubes(2, 5).writeTo(dir / "c.tsc");
    Player p(dir / "c.tsc", 2);
    // From here each evaluation starts by dropping the loaded samples and ends with the file
    // closed, so memory holds just the samples of the latest frame.
    p.reader.setKeepFileOpen(false);
    ASSERT_TRUE(p.frame(1.5f, true));
    EXPECT_EQ(p.reader.info()->loadedSamples.NumberSet(), 2u);
    EXPECT_FALSE(p.reader.isOpen());
    // The same two samples again: read again, decomposed again.
    ASSERT_TRUE(p.frame(1.75f));
    EXPECT_EQ(p.reader.info()->decomposedSamples, (std::vector<int32_t>{1, 2}));
    ExpectNear(p.out.verts[8], p.reader.fullMesh().verts[8] *
                                   tsCacheReader::interpolateTransform(Turning(1, 1), Turning(1, 2), 0.75f));
    ASSERT_TRUE(p.frame(3.25f));
    EXPECT_FALSE(p.reader.isSampleLoaded(1));
    EXPECT_TRUE(p.reader.isSampleLoaded(3));
    EXPECT_TRUE(p.reader.isSampleLoaded(4));
    EXPECT_EQ(p.reader.info()->loadedSamples.NumberSet(), 2u);
    EXPECT_EQ(p.reader.info()->decomposedSamples, (std::vector<int32_t>{3, 4})); // dropped with their samples
    ExpectNear(p.out.verts[8], p.reader.fullMesh().verts[8] *
                                   tsCacheReader::interpolateTransform(Turning(1, 3), Turning(1, 4), 0.25f));
}

TEST(ReaderMesh, FailedReaderEmptiesTheOutput) {
    TempDir dir;
    Cubes(1, 2).writeTo(dir / "c.tsc");
    Player good(dir / "c.tsc", 1);
    // Fills the output first, so that the empty mesh below shows the failing call cleared it.
    ASSERT_TRUE(good.frame(0.0f, true));

    tsCacheReader missing(dir / "none.tsc");
    std::vector<Matrix3> hidden;
    // Given another reader's assembly and no force flag, the call must still empty the mesh; stale
    // geometry would look like a good frame.
    EXPECT_FALSE(missing.buildMesh(good.out, good.assembly, hidden, good.state, good.options, false));
    EXPECT_EQ(missing.errorCode(), kErrFileNotOpen);
    EXPECT_EQ(good.out.getNumVerts(), 0);
    EXPECT_EQ(good.out.getNumFaces(), 0);
    EXPECT_EQ(good.out.GetSpecifiedNormals(), nullptr);

    Mesh box;
    std::vector<Matrix3> transforms;
    std::vector<int32_t> visible;
    EXPECT_FALSE(missing.elementBoxMesh(box, 0, good.state));
    EXPECT_FALSE(missing.elementTransforms(transforms, visible, good.state));
    EXPECT_EQ(missing.errorCode(), kErrFileNotOpen);
    EXPECT_FALSE(good.reader.elementBoxMesh(box, 1, good.state)); // past the last element
}

// Every read of deformation that opens the path by name must find the file the reader
// opened; a frame made from another file's keys is wrong, so the evaluation fails.
TEST(ReaderDeform, KeysOfAnotherFileAtThePathAreNotRead) {
    TempDir dir;
    const auto path = dir / "c.tsc";
    CacheFixture f = Cubes(2, 11);
    AddKeys(f, {0, 5, 10}, 10);
    // Differs from the first cache in elements, samples and keys, so its section cannot pass for
    // the expected one.
    CacheFixture other = Cubes(3, 21);
    AddKeys(other, {0, 20}, 20);
    // Renaming over the path puts a different file under the same name, rather than changing the
    // contents of the one the reader opened.
    auto replace = [&] {
        other.writeTo(dir / "new.tsc");
        std::filesystem::rename(dir / "new.tsc", path);
    };
    struct Case {
        const char* what;
        int loadType;
        bool playFirst; // a frame before the replacement (reads the index and some keys)
    };
    const Case cases[] = {
        {"stream, a key not read yet", 0, true},
        {"per-sample", 1, true},
        {"pre-load, index not read yet", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.writeTo(path);
        Player p(path, 2);
        p.options.loadType = c.loadType;
        // Per-sample loading is tested with the file closed between evaluations, the other two
        // with it kept open.
        p.reader.setKeepFileOpen(c.loadType != 1);
        if (c.playFirst) {
            // Sample 2 needs the keys at 0 and 5. The frame at 7 also needs the one at 10, which
            // streaming has not read before the replacement.
            ASSERT_TRUE(p.frame(2.0f, true));
        }
        replace();
        // The second attempt shows that the failure lasts: once the change is noticed, a later
        // call must not quietly accept the new file.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(p.frame(7.0f));
            EXPECT_EQ(p.reader.errorCode(), kErrInvalidCache);
            EXPECT_TRUE(p.reader.fileChanged());
            EXPECT_EQ(p.out.getNumVerts(), 0);
        }
    }
}

TEST(ReaderMesh, TransformQueriesAndElementMeshes) {
    TempDir dir;
    // Element 0 is invisible at sample 2 and element 1 at sample 1. At 1.5 the earlier sample
    // decides, which gives {1, 0}, while the transform is blended from both.
    Cubes(2, 3, Turning, [](int n, int s) { return n + s != 2; }).writeTo(dir / "c.tsc");
    tsCacheReader r(dir / "c.tsc");
    CachePlayState st = Playing(2, 1.5f);
    std::vector<Matrix3> transforms;
    std::vector<int32_t> visible;
    ASSERT_TRUE(r.elementTransforms(transforms, visible, st));
    ASSERT_EQ(transforms.size(), 2u);
    EXPECT_EQ(visible, (std::vector<int32_t>{1, 0}));
    ExpectNear(transforms[1], tsCacheReader::interpolateTransform(Turning(1, 1), Turning(1, 2), 0.5f), 1e-5f);

    std::vector<Matrix3> same;
    // Both queries must give the same transforms for one play state, exactly and not just within a
    // tolerance.
    r.interpolatedTransforms(same, st);
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0], transforms[0]);
    EXPECT_EQ(same[1], transforms[1]);

    std::vector<Mesh> meshes;
    ASSERT_TRUE(r.elementMeshes(meshes, st));
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[1].verts, r.elementMesh(1).verts); // untransformed
    // Element 1 is invisible at this position, yet its mesh comes back whole; callers have to
    // apply visibility themselves.
    EXPECT_EQ(meshes[1].getNumFaces(), 12);
    st.settings.boxMode = true;
    ASSERT_TRUE(r.elementMeshes(meshes, st));
    EXPECT_EQ(meshes[0].verts, r.elementBox(0).verts);
}
