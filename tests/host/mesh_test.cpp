/*
 * Builds small meshes in code, edits them and checks that the arrays running parallel to the faces
 * (selection, map faces, specified normals) still line up afterwards. Most box tests start from
 * appendBox, whose fixed corner and side tables let expected indices, edges and normals be worked
 * out by hand. Deletion tests tag faces or vertices with their old index first, so a survivor
 * shows where it came from. Normal and topology tests fill the derived data, change its input or
 * drop the cache, and check what is rebuilt and what stays. The parameterised suites run one body
 * over both boxes, the smoothing cases and the flag cases.
 */
#include "host/mesh/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace {

// The box layout the cache uses for element boxes: corner bit 0 = max x, bit 1 = max y, bit 2 = max z.
constexpr DWORD kBoxCorners[12][3] = {{0, 2, 3}, {3, 1, 0}, {4, 5, 7}, {7, 6, 4}, {0, 1, 5}, {5, 4, 0},
                                      {1, 3, 7}, {7, 5, 1}, {3, 2, 6}, {6, 7, 3}, {2, 0, 4}, {4, 6, 2}};
// One bit per side, shared by its two triangles, so triangles of different sides have no smoothing
// group in common.
constexpr DWORD kBoxSides[12] = {2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64};

// The bits of k pick max over min per axis: k = 5 gives (mx.x, mn.y, mx.z).
Point3 boxCorner(const Point3& mn, const Point3& mx, int k) {
    return {(k & 1) ? mx.x : mn.x, (k & 2) ? mx.y : mn.y, (k & 4) ? mx.z : mn.z};
}

// Appends a box (8 vertices, 12 faces, edges A and B visible) after what the mesh holds.
void appendBox(Mesh& m, const Point3& mn, const Point3& mx, MtlID mat = 0) {
    // Both counts are read before the mesh grows, because they are the offsets of the new box. For
    // a second box v0 is 8 and f0 is 12, so its first face uses vertices 8, 10 and 11.
    const int v0 = m.getNumVerts(), f0 = m.getNumFaces();
    // The true argument keeps the elements already there; without it a second call would lose the
    // first box.
    m.setNumVerts(v0 + 8, true);
    m.setNumFaces(f0 + 12, true);
    for (int k = 0; k < 8; ++k) m.setVert(v0 + k, boxCorner(mn, mx, k));
    for (int j = 0; j < 12; ++j) {
        Face& f = m.faces[size_t(f0 + j)];
        f.setVerts(DWORD(v0) + kBoxCorners[j][0], DWORD(v0) + kBoxCorners[j][1], DWORD(v0) + kBoxCorners[j][2]);
        f.setSmGroup(kBoxSides[j]);
        // The whole word is written, with the material ID above the low flag bits. Edge C stays
        // hidden because the table puts the diagonal there: faces 0 and 1 share 3-0 as their last
        // edge.
        f.flags = (DWORD(mat) << FACE_MATID_SHIFT) | 0x43u;
    }
}

Mesh unitBox() {
    Mesh m;
    appendBox(m, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
    return m;
}

void expectNear(const Point3& a, const Point3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Map faces must follow the face count through growing, shrinking and switching channels, whether
// the channel has a plain index or is a hidden one such as MAP_ALPHA.
TEST(MeshMaps, ChannelsStayAlignedWithFaces) {
    Mesh m;
    m.setNumFaces(3);
    m.setMapSupport(4);
    m.setMapSupport(MAP_ALPHA);
    // Channel 4 raises the count to 5, covering 0 to 4, though 0 to 3 stay unsupported. MAP_ALPHA
    // adds nothing to it.
    EXPECT_EQ(m.getNumMaps(), 5);
    EXPECT_TRUE(m.mapSupport(4));
    EXPECT_FALSE(m.mapSupport(3));
    EXPECT_EQ(m.mapFaces(3), nullptr);
    EXPECT_EQ(m.mapVerts(3), nullptr);
    ASSERT_EQ(m.Map(4).getNumFaces(), 3);
    for (const TVFace& tf : m.Map(4).tf) EXPECT_EQ(tf, TVFace{});

    // Tags each map face with its own index, so the later checks can tell kept faces from reset
    // ones.
    for (int f = 0; f < 3; ++f) m.mapFaces(4)[f].setTVerts(DWORD(f), DWORD(f), DWORD(f));
    m.setMapSupport(4); // already on: keeps what it holds
    m.SpecifyNormals();
    m.setNumFaces(5, true);
    EXPECT_EQ(m.faceSel.GetSize(), 5u);
    EXPECT_EQ(m.Map(MAP_ALPHA).getNumFaces(), 5);
    EXPECT_EQ(m.GetSpecifiedNormals()->GetNumFaces(), 5);
    ASSERT_EQ(m.Map(4).getNumFaces(), 5);
    EXPECT_EQ(m.mapFaces(4)[2].getTVert(1), 2u);
    EXPECT_EQ(m.mapFaces(4)[3], TVFace{});
    EXPECT_EQ(m.Map(3).getNumFaces(), 0); // unsupported channels get no faces

    // Without the keep argument even the faces that remain are reset: map face 1 held (1, 1, 1)
    // and must now be default.
    m.setNumFaces(2);
    EXPECT_EQ(m.Map(4).getNumFaces(), 2);
    EXPECT_EQ(m.mapFaces(4)[1], TVFace{});

    // Sizing map vertices of an unsupported channel switches it on with its faces.
    m.setNumMapVerts(1, 6);
    EXPECT_TRUE(m.mapSupport(1));
    EXPECT_EQ(m.getNumMapVerts(1), 6);
    EXPECT_EQ(m.Map(1).getNumFaces(), 2);

    // Switching a channel off empties its vertices and faces but leaves the channel count at 5.
    m.setMapSupport(4, false);
    EXPECT_FALSE(m.mapSupport(4));
    EXPECT_EQ(m.getNumMapVerts(4), 0);
    EXPECT_TRUE(m.Map(4).tf.empty());
    EXPECT_EQ(m.getNumMaps(), 5);

    // Keeping while shrinking to 2 preserves channel 1. The next resize, to 3, does not keep, so
    // channel 1 loses its support although its index is still in range.
    m.setNumMaps(2, true);
    EXPECT_EQ(m.getNumMaps(), 2);
    EXPECT_TRUE(m.mapSupport(1));
    m.setNumMaps(3);
    EXPECT_FALSE(m.mapSupport(1));
    EXPECT_TRUE(m.mapSupport(MAP_ALPHA)); // hidden channels are not among the counted ones
}

TEST(MeshMaps, ChannelsOutOfRangeAreRejected) {
    Mesh m;
    m.setNumFaces(1);
    // On a mesh with no channels, 3 is a legal index that is merely not there yet, while -3 and
    // MAX_MESHMAPS can never be supported.
    for (int ch : {-3, 3, MAX_MESHMAPS}) EXPECT_FALSE(m.mapSupport(ch)) << ch;
    m.setMapSupport(-3);
    m.setMapSupport(MAX_MESHMAPS);
    m.setNumMapVerts(MAX_MESHMAPS, 4);
    EXPECT_EQ(m.getNumMaps(), 0);
    // The highest legal index makes the count exactly MAX_MESHMAPS, so the limit itself is
    // exclusive.
    m.setMapSupport(MAX_MESHMAPS - 1);
    EXPECT_EQ(m.getNumMaps(), MAX_MESHMAPS);
}

TEST(MeshDelete, FaceSetKeepsOrderOfEverythingPerFace) {
    Mesh m = unitBox();
    m.setNumVerts(9, true); // vertex 8 is loose from the start
    m.setMapSupport(1);
    m.setMapSupport(MAP_SHADING);
    m.SpecifyNormals();
    // This reference is used again after the deletion, so DeleteFaceSet has to update the normal
    // set in place rather than replace it.
    MeshNormalSpec& normalSet = *m.GetSpecifiedNormals();
    normalSet.SetNumFaces(12);
    normalSet.SetNumNormals(36);
    // Each per-face array gets the face index in a different slot, so a mix-up between channels
    // shows as well as a wrong order. Faces 0, 3, 6 and 9 are selected.
    for (int f = 0; f < 12; ++f) {
        m.mapFaces(1)[f].setTVerts(DWORD(f), 0, 0);
        m.mapFaces(MAP_SHADING)[f].setTVerts(0, DWORD(f), 0);
        for (int c = 0; c < 3; ++c) normalSet.Face(f).SetNormalID(c, 3 * f + c);
        if (f % 3 == 0) m.faceSel.Set(size_t(f));
    }
    const Mesh before = m;

    BitArray odd(12);
    for (size_t f = 1; f < 12; f += 2) odd.Set(f);
    BitArray iso;
    // The second argument receives the vertices that no remaining face uses. They are reported,
    // not removed.
    m.DeleteFaceSet(odd, &iso);

    ASSERT_EQ(m.getNumFaces(), 6);
    ASSERT_EQ(m.faceSel.GetSize(), 6u);
    ASSERT_EQ(normalSet.GetNumFaces(), 6);
    for (int f = 0; f < 6; ++f) {
        // With the odd faces gone, new face f was face 2f. New face 3 was face 6, so it must be
        // selected and its last normal ID must still be 20.
        const int orig = 2 * f;
        EXPECT_EQ(m.faces[size_t(f)], before.faces[size_t(orig)]) << f;
        EXPECT_EQ(m.faceSel[size_t(f)], orig % 3 == 0) << f;
        EXPECT_EQ(m.mapFaces(1)[f].getTVert(0), DWORD(orig)) << f;
        EXPECT_EQ(m.mapFaces(MAP_SHADING)[f].getTVert(1), DWORD(orig)) << f;
        EXPECT_EQ(normalSet.Face(f).GetNormalID(2), 3 * orig + 2) << f;
    }
    // The even faces still use all eight corners; only the loose vertex is isolated.
    ASSERT_EQ(iso.GetSize(), 9u);
    EXPECT_EQ(iso.NumberSet(), 1u);
    EXPECT_TRUE(iso[8]);
}

TEST(MeshDelete, IsoVertsRenumberFacesAndLeaveMapsAlone) {
    Mesh m;
    m.setNumVerts(6);
    for (int v = 0; v < 6; ++v) m.setVert(v, {float(v), 0.0f, 0.0f});
    m.setNumFaces(2);
    // Vertices 0 and 2 are unused. Removing them maps 1, 3, 4, 5 to 0, 1, 2, 3, which turns the
    // second face from (4, 3, 5) into (2, 1, 3).
    m.faces[0].setVerts(1, 3, 4);
    m.faces[1].setVerts(4, 3, 5);
    m.setNumMapVerts(1, 6);
    m.mapFaces(1)[0].setTVerts(0, 2, 5);
    const MeshMap map = m.Map(1);

    m.DeleteIsoVerts();
    EXPECT_EQ(m.verts, (std::vector<Point3>{{1, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}}));
    ASSERT_EQ(m.getNumFaces(), 2);
    EXPECT_EQ(m.faces[0].v[0], 0u);
    EXPECT_EQ(m.faces[0].v[1], 1u);
    EXPECT_EQ(m.faces[0].v[2], 2u);
    EXPECT_EQ(m.faces[1].v[0], 2u);
    EXPECT_EQ(m.faces[1].v[1], 1u);
    EXPECT_EQ(m.faces[1].v[2], 3u);
    EXPECT_EQ(m.Map(1), map); // map vertices are not vertices

    // With no faces left every vertex counts as isolated, so the mesh ends up empty.
    m.setNumFaces(0);
    m.DeleteIsoVerts();
    EXPECT_EQ(m.getNumVerts(), 0);
}

// Each channel has its own vertex count and its own pattern of use, so a renumbering table carried
// over from another channel would give wrong indices.
TEST(MeshDelete, IsoMapVertsCompactEveryChannelOnItsOwn) {
    struct Channel {
        int channel;
        std::vector<DWORD> faces;    // three per face, before
        std::vector<DWORD> kept;     // the surviving map vertices, by old index
        std::vector<DWORD> renumber; // the map faces after
    };
    // In channel 1, vertices 2 and 3 are unused, so 0, 1, 4 become 0, 1, 2 and a face (4, 1, 4)
    // becomes (2, 1, 2). In channel 3 the index 7 lies beyond the two map vertices; it keeps
    // nothing alive and is not renumbered.
    const Channel channels[] = {
        {1, {4, 1, 4, 1, 0, 4}, {0, 1, 4}, {2, 1, 2, 1, 0, 2}},
        {MAP_ALPHA, {3, 3, 3, 3, 2, 3}, {2, 3}, {1, 1, 1, 1, 0, 1}},
        {0, {0, 1, 2, 2, 1, 0}, {0, 1, 2}, {0, 1, 2, 2, 1, 0}}, // nothing isolated
        {3, {7, 0, 0, 0, 0, 0}, {0}, {7, 0, 0, 0, 0, 0}},       // out of range stays as is
    };
    Mesh m;
    m.setNumVerts(3);
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(2, 1, 0);
    for (const Channel& c : channels) {
        const int nv = c.channel == 1 ? 5 : c.channel == MAP_ALPHA ? 4 : c.channel == 0 ? 3 : 2;
        // Sizing the vertices also switches the channel on with one map face per mesh face, so the
        // two faces must exist before this.
        m.setNumMapVerts(c.channel, nv);
        // x holds the channel and y the old index, which lets the expected survivors be rebuilt
        // from the kept list alone.
        for (int i = 0; i < nv; ++i) m.mapVerts(c.channel)[i] = {float(c.channel), float(i), 0.0f};
        for (int f = 0; f < 2; ++f) {
            const DWORD* t = &c.faces[size_t(3 * f)];
            m.mapFaces(c.channel)[f].setTVerts(t[0], t[1], t[2]);
        }
    }
    const std::vector<Point3> verts = m.verts;
    const std::vector<Face> faces = m.faces;

    m.DeleteIsoMapVerts();
    for (const Channel& c : channels) {
        SCOPED_TRACE(c.channel);
        std::vector<UVVert> want;
        for (DWORD i : c.kept) want.push_back({float(c.channel), float(i), 0.0f});
        EXPECT_EQ(m.Map(c.channel).tv, want);
        std::vector<DWORD> got;
        for (const TVFace& tf : m.Map(c.channel).tf) got.insert(got.end(), tf.t, tf.t + 3);
        EXPECT_EQ(got, c.renumber);
    }
    EXPECT_EQ(m.verts, verts);
    EXPECT_EQ(m.faces, faces);
}

// Two boxes in one mesh; deleting one box's faces and then its isolated vertices must
// leave exactly the other box, renumbered, with its selection and map faces.
class MeshTwoBoxes : public testing::TestWithParam<int> {
protected:
    // The boxes differ in place and size and have no corner in common, so keeping the wrong one
    // cannot pass by coincidence.
    static constexpr Point3 kMin[2] = {{0.0f, 0.0f, 0.0f}, {10.0f, 20.0f, 30.0f}};
    static constexpr Point3 kMax[2] = {{1.0f, 1.0f, 1.0f}, {12.0f, 23.0f, 34.0f}};

    void SetUp() override {
        appendBox(mesh, kMin[0], kMax[0], 1);
        appendBox(mesh, kMin[1], kMax[1], 2);
        // Channel 2 carries each vertex position as its map vertex, so map faces can be checked
        // by what they point at, whether or not map vertices get compacted.
        mesh.setMapSupport(2);
        mesh.setNumMapVerts(2, 16);
        for (int v = 0; v < 16; ++v) mesh.mapVerts(2)[v] = mesh.getVert(v);
        for (int f = 0; f < 24; ++f) {
            const Face& face = mesh.faces[size_t(f)];
            mesh.mapFaces(2)[f].setTVerts(face.v[0], face.v[1], face.v[2]);
        }
        // One selected face per box, at a different offset in each: face 5 of the first, face 7 of
        // the second.
        mesh.faceSel.Set(5);
        mesh.faceSel.Set(12 + 7);
    }

    Mesh mesh;
};

TEST_P(MeshTwoBoxes, DeletingOneBoxLeavesTheOther) {
    const int gone = GetParam(), kept = 1 - gone;
    BitArray faceSet(24);
    for (int f = 0; f < 12; ++f) faceSet.Set(size_t(12 * gone + f));
    BitArray iso;
    // iso is worked out against the remaining faces, so it holds just the eight vertices of the
    // removed box and can go straight to DeleteVertSet.
    mesh.DeleteFaceSet(faceSet, &iso);
    ASSERT_EQ(iso.GetSize(), 16u);
    EXPECT_EQ(iso.NumberSet(), 8u);
    for (int v = 0; v < 8; ++v) EXPECT_TRUE(iso[size_t(8 * gone + v)]) << v;

    mesh.DeleteVertSet(iso);

    Mesh expected;
    // The fixture gave the boxes materials 1 and 2, hence kept + 1. Building the expected box
    // alone starts its indices at 0, as they must be after renumbering.
    appendBox(expected, kMin[kept], kMax[kept], MtlID(kept + 1));
    EXPECT_EQ(mesh.verts, expected.verts);
    EXPECT_EQ(mesh.faces, expected.faces);
    ASSERT_EQ(mesh.faceSel.GetSize(), 12u);
    EXPECT_EQ(mesh.faceSel.NumberSet(), 1u);
    EXPECT_TRUE(mesh.faceSel[kept == 0 ? 5 : 7]);
    ASSERT_EQ(mesh.Map(2).getNumFaces(), 12);
    for (int f = 0; f < 12; ++f) {
        for (int c = 0; c < 3; ++c) {
            const DWORD t = mesh.mapFaces(2)[f].getTVert(c);
            // The range is asserted first because the next line uses t as an index.
            ASSERT_LT(int(t), mesh.getNumMapVerts(2));
            EXPECT_EQ(mesh.mapVerts(2)[t], mesh.getVert(int(mesh.faces[size_t(f)].v[c]))) << f << "/" << c;
        }
    }
}

// The capture clean-up path: faces gone, then whatever they alone used.
TEST_P(MeshTwoBoxes, IsoDeletesDropWhatOnlyTheDeletedBoxUsed) {
    const int gone = GetParam(), kept = 1 - gone;
    BitArray faceSet(24);
    for (int f = 0; f < 12; ++f) faceSet.Set(size_t(12 * gone + f));
    mesh.DeleteFaceSet(faceSet);
    // Map vertices are compacted from the map faces and vertices from the mesh faces, so neither
    // of these two calls depends on the other. Both must come after the face deletion.
    mesh.DeleteIsoMapVerts();
    mesh.DeleteIsoVerts();

    Mesh expected;
    appendBox(expected, kMin[kept], kMax[kept], MtlID(kept + 1));
    EXPECT_EQ(mesh.verts, expected.verts);
    EXPECT_EQ(mesh.faces, expected.faces);
    // Map vertices mirror the vertices, so after compaction they must match them one to one.
    EXPECT_EQ(mesh.Map(2).tv, expected.verts);
    for (int f = 0; f < 12; ++f) {
        // Both compactions keep the old order, so map and mesh indices agree again, not just the
        // positions.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(mesh.mapFaces(2)[f].getTVert(c), mesh.faces[size_t(f)].v[c]);
    }
}

// Value 0 deletes the first box, which shifts the surviving indices down; value 1 deletes the
// tail, which leaves them as they are.
INSTANTIATE_TEST_SUITE_P(EitherBox, MeshTwoBoxes, testing::Values(0, 1));

// A case gives every face its smoothing word through group and lists the corners whose normals are
// known by hand. The lambdas capture nothing, so they convert to plain function pointers.
struct SmoothingCase {
    const char* name;
    DWORD (*group)(int face);
    struct Corner {
        int face, corner;
        Point3 normal;
    };
    std::vector<Corner> expect;
};

// Factors that make the summed vectors unit length: (-1, -2, -2) has length 3, (0, -1, -1) has
// length root 2 and (-1, -2, 0) has length root 5.
const float kThird = 1.0f / 3.0f;
const float kRoot2 = std::sqrt(0.5f);
const float kRoot5 = 1.0f / std::sqrt(5.0f);

// Unit box corners: vertex 0 is the corner of faces 0, 1 (-z), 4, 5 (-y) and 10 (-x);
// vertex 3 of faces 0, 1 (-z), 6 (+x), 8, 9 (+y). Sums are area-weighted, so a side
// meeting a corner with two triangles counts twice.
const SmoothingCase kSmoothingCases[] = {
    {"OneGroupPerSide",
     [](int f) { return kBoxSides[f]; },
     {{0, 0, {0.0f, 0.0f, -1.0f}}, {4, 0, {0.0f, -1.0f, 0.0f}}, {10, 1, {-1.0f, 0.0f, 0.0f}},
      {6, 0, {1.0f, 0.0f, 0.0f}}}},
    {"NoGroupUsesOwnFace",
     [](int) { return DWORD{0}; },
     {{0, 0, {0.0f, 0.0f, -1.0f}}, {4, 0, {0.0f, -1.0f, 0.0f}}, {10, 1, {-1.0f, 0.0f, 0.0f}}}},
    {"AllInGroupOne",
     [](int) { return DWORD{1}; },
     {{0, 0, Point3{-1.0f, -2.0f, -2.0f} * kThird},
      {10, 1, Point3{-1.0f, -2.0f, -2.0f} * kThird},
      {0, 2, Point3{1.0f, 2.0f, -2.0f} * kThird}}},
    // -z in group 1, -y in 3, -x in 2: sharing is per corner, not transitive.
    {"OverlappingWords",
     [](int f) { return f < 2 ? DWORD{1} : f == 4 || f == 5 ? DWORD{3} : f >= 10 ? DWORD{2} : DWORD{64}; },
     {{0, 0, Point3{0.0f, -1.0f, -1.0f} * kRoot2},
      {4, 0, Point3{-1.0f, -2.0f, -2.0f} * kThird},
      {10, 1, Point3{-1.0f, -2.0f, 0.0f} * kRoot5}}},
};

class MeshSmoothing : public testing::TestWithParam<SmoothingCase> {};

TEST_P(MeshSmoothing, CheckNormalsFillsCornersFromSmoothingGroups) {
    Mesh m = unitBox();
    // Replaces the per-side groups that unitBox assigned.
    for (int f = 0; f < 12; ++f) m.faces[size_t(f)].setSmGroup(GetParam().group(f));
    m.SpecifyNormals();
    MeshNormalSpec& normalSet = *m.GetSpecifiedNormals();
    normalSet.CheckNormals(m);

    ASSERT_EQ(normalSet.GetNumFaces(), 12);
    for (int f = 0; f < 12; ++f) {
        for (int c = 0; c < 3; ++c) {
            // Whatever the groups, each corner must end up with a valid ID and a unit normal. The
            // range check comes before the normal is read.
            const int id = normalSet.Face(f).GetNormalID(c);
            ASSERT_TRUE(id >= 0 && id < normalSet.GetNumNormals()) << f << "/" << c;
            EXPECT_NEAR(normalSet.GetNormal(f, c).Length(), 1.0f, 1e-5f);
        }
    }
    for (const auto& e : GetParam().expect) {
        SCOPED_TRACE(testing::Message() << "face " << e.face << " corner " << e.corner);
        expectNear(normalSet.GetNormal(e.face, e.corner), e.normal);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MeshSmoothing, testing::ValuesIn(kSmoothingCases),
                         [](const auto& p) { return std::string(p.param.name); });

// CheckNormals has to sort out four kinds of corner: explicit, holding a stale derived normal,
// holding a bad ID, and having none.
TEST(MeshNormals, CheckNormalsKeepsExplicitAndRecomputesTheRest) {
    Mesh m = unitBox();
    for (Face& f : m.faces) f.setSmGroup(1);
    m.SpecifyNormals();
    MeshNormalSpec& normalSet = *m.GetSpecifiedNormals();
    normalSet.SetNumFaces(5); // fewer than the mesh: the rest must be added
    normalSet.SetNumNormals(2);
    normalSet.Normal(0) = {0.0f, 0.0f, 5.0f}; // not unit: explicit values are kept as given
    normalSet.SetNormalExplicit(0, true);
    normalSet.Face(0).SetNormalID(0, 0);
    normalSet.Face(0).SetSpecified(0);
    normalSet.Normal(1) = {7.0f, 7.0f, 7.0f}; // stale derived value
    normalSet.Face(4).SetNormalID(0, 1);
    // There are only two normals, so this ID cannot be reused and the corner must get a new one.
    normalSet.Face(3).SetNormalID(1, 99); // dangling id

    normalSet.CheckNormals(m);
    ASSERT_EQ(normalSet.GetNumFaces(), 12);
    // 12 faces times 3 corners is 36: normals 0 and 1 stay with their corners and 34 are added.
    EXPECT_EQ(normalSet.GetNumNormals(), 36); // two reused, one per other corner
    EXPECT_EQ(normalSet.GetNormal(0, 0), Point3(0.0f, 0.0f, 5.0f));
    EXPECT_TRUE(normalSet.Face(0).GetSpecified(0));
    // Face 4 corner 0 is vertex 0, where -z and -y meet with two triangles each and -x with one.
    // The stale value is overwritten under its old ID.
    expectNear(normalSet.GetNormal(4, 0), Point3{-1.0f, -2.0f, -2.0f} * kThird);
    EXPECT_LT(normalSet.Face(3).GetNormalID(1), normalSet.GetNumNormals());

    // Validating again creates nothing and follows moved geometry, explicit normals excepted:
    // a quarter turn about x, (x, y, z) -> (x, -z, y), turns the derived normals with it.
    for (Point3& p : m.verts) p = {p.x, -p.z, p.y};
    // Moving vertices does not touch the stored normals, so the old direction is still there until
    // CheckNormals runs again.
    expectNear(normalSet.GetNormal(2, 2), Point3{2.0f, 1.0f, 2.0f} * kThird); // corner on vertex 7
    normalSet.CheckNormals(m);
    EXPECT_EQ(normalSet.GetNumNormals(), 36);
    EXPECT_EQ(normalSet.GetNormal(0, 0), Point3(0.0f, 0.0f, 5.0f));
    expectNear(normalSet.GetNormal(2, 2), Point3{2.0f, -2.0f, 1.0f} * kThird);
}

// A corner without a normal reads as zero and ignores writes, and so does a read from face 3 of a
// one-face set. Once the corner has an ID, writing through it changes the shared normal.
TEST(MeshNormals, CornerAccessWithoutValidNormal) {
    MeshNormalSpec normalSet;
    normalSet.SetNumFaces(1);
    normalSet.SetNumNormals(1);
    normalSet.SetNormal(0, 0, {1.0f, 2.0f, 3.0f}); // corner has no normal: ignored
    EXPECT_EQ(normalSet.Normal(0), Point3{});
    EXPECT_EQ(normalSet.GetNormal(0, 0), Point3{});
    EXPECT_EQ(normalSet.GetNormal(3, 0), Point3{});
    normalSet.Face(0).SetNormalID(1, 0);
    normalSet.SetNormal(0, 1, {1.0f, 2.0f, 3.0f});
    EXPECT_EQ(normalSet.GetNormal(0, 1), Point3(1.0f, 2.0f, 3.0f));
    normalSet.SetNumNormals(3);
    // Normals added by growing start out as not explicit.
    EXPECT_FALSE(normalSet.GetNormalExplicit(2));
}

struct FlagCase {
    const char* name;
    DWORD before;
    void (*apply)(Face&);
    DWORD after;
};

// Material ID, edge visibility and the hidden bit share one word; each setter must touch only its bits.
const FlagCase kFlagCases[] = {
    {"MatIdUp", 0x00070043u | FACE_HIDDEN, [](Face& f) { f.setMatID(0xFFFF); }, 0xFFFF0063u},
    {"MatIdDown", 0xFFFF0067u, [](Face& f) { f.setMatID(0); }, 0x00000067u},
    {"EdgesOnlyLowBits", 0x00030040u, [](Face& f) { f.setEdgeVisFlags(0xFFFFFFFFu); }, 0x00030047u},
    {"EdgesOff", 0xABCD0067u, [](Face& f) { f.setEdgeVisFlags(0); }, 0xABCD0060u},
    {"Hide", 0xABCD0043u, [](Face& f) { f.SetHide(true); }, 0xABCD0063u},
    {"Show", 0xABCD0067u, [](Face& f) { f.SetHide(false); }, 0xABCD0047u},
};

class MeshFaceFlags : public testing::TestWithParam<FlagCase> {};

// The word is compared whole, then read back through the getters. Hide, for example, must turn
// 0xABCD0043 into 0xABCD0063, with the material and edge bits unchanged.
TEST_P(MeshFaceFlags, SettersLeaveOtherBitsAlone) {
    Face f;
    f.flags = GetParam().before;
    GetParam().apply(f);
    EXPECT_EQ(f.flags, GetParam().after) << std::hex << f.flags;
    EXPECT_EQ(f.getMatID(), MtlID(GetParam().after >> 16));
    EXPECT_EQ(f.Hidden(), (GetParam().after & FACE_HIDDEN) != 0);
    EXPECT_EQ(f.getEdgeVisFlags(), GetParam().after & EDGE_ALL);
}

INSTANTIATE_TEST_SUITE_P(Cases, MeshFaceFlags, testing::ValuesIn(kFlagCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(MeshBounds, BoxOfTransformedVertices) {
    Mesh m;
    // With no vertices there is nothing to enclose, so the box must report itself empty instead of
    // sitting at the origin.
    EXPECT_TRUE(m.getBoundingBox().IsEmpty());
    m.setNumVerts(3);
    m.setVert(1, {1.0f, 1.0f, 0.0f});
    m.setVert(2, {0.0f, 0.0f, 2.0f});
    // 45 degrees about z, then a move: (1, 1, 0) lands on the y axis, so the box of the
    // moved vertices is thinner in x than the moved box of the vertices would be.
    const Matrix3 tm({kRoot2, kRoot2, 0.0f}, {-kRoot2, kRoot2, 0.0f}, {0.0f, 0.0f, 1.0f}, {10.0f, 20.0f, 30.0f});
    // (1, 1, 0) goes to (10, 20 + root 2, 30), so the box has no width in x. Turning the
    // untransformed box instead would spread x by about 0.71 to either side of 10.
    const Box3 box = m.getBoundingBox(&tm);
    expectNear(box.Min(), {10.0f, 20.0f, 30.0f});
    expectNear(box.Max(), {10.0f, 20.0f + std::sqrt(2.0f), 32.0f});
    const Box3 plain = m.getBoundingBox();
    EXPECT_EQ(plain.Min(), Point3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(plain.Max(), Point3(1.0f, 1.0f, 2.0f));
}

TEST(MeshTopology, BoxEdgesAreClosedAndDiagonalsHidden) {
    Mesh m = unitBox();
    m.BuildStripsAndEdges();
    ASSERT_TRUE(m.edgesBuilt());
    // Twelve triangles have 36 sides and each edge is shared by two, which leaves 18: the 12 box
    // edges and 6 diagonals.
    ASSERT_EQ(m.edges().size(), 18u);
    std::set<std::pair<DWORD, DWORD>> seen;
    int visible = 0;
    for (const Mesh::Edge& e : m.edges()) {
        // The ends are sorted first, so the same edge stored in the opposite direction also counts
        // as a duplicate.
        EXPECT_TRUE(seen.insert({std::min(e.v[0], e.v[1]), std::max(e.v[0], e.v[1])}).second);
        // A negative face index marks a missing neighbour, which a closed box must not have.
        ASSERT_GE(e.f[0], 0);
        ASSERT_GE(e.f[1], 0);
        EXPECT_NE(e.f[0], e.f[1]);
        for (int side : e.f) {
            const DWORD* v = m.faces[size_t(side)].v;
            for (DWORD end : e.v) EXPECT_TRUE(v[0] == end || v[1] == end || v[2] == end);
        }
        visible += e.visible;
    }
    EXPECT_EQ(visible, 12);
}

// Face 0 hides its side of the shared edge throughout, so the edge's visibility depends on edge A
// of face 1: shown in the first round, hidden in the second.
TEST(MeshTopology, SharedEdgeIsVisibleWhenEitherFaceShowsIt) {
    Mesh m;
    m.setNumVerts(4);
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2); // edge C is 2-0
    m.faces[1].setVerts(0, 2, 3); // edge A is 0-2
    for (DWORD second : {EDGE_ALL, EDGE_B | EDGE_C}) {
        m.faces[0].setEdgeVisFlags(EDGE_A | EDGE_B);
        m.faces[1].setEdgeVisFlags(second);
        // Called again without invalidating the cache, so it must rebuild from the current flags
        // even when edges already exist.
        m.BuildStripsAndEdges();
        ASSERT_EQ(m.edges().size(), 5u);
        int open = 0;
        for (const Mesh::Edge& e : m.edges()) {
            const bool shared = std::min(e.v[0], e.v[1]) == 0 && std::max(e.v[0], e.v[1]) == 2;
            open += e.f[1] < 0;
            if (shared) EXPECT_EQ(e.visible, second == EDGE_ALL);
            else EXPECT_TRUE(e.visible);
        }
        // Two triangles have six sides; one pair is shared, which leaves four border edges with a
        // single face.
        EXPECT_EQ(open, 4);
    }
}

TEST(MeshTopology, NormalsAndCacheInvalidation) {
    Mesh m = unitBox();
    m.buildNormals();
    m.BuildStripsAndEdges();
    ASSERT_TRUE(m.normalsBuilt());
    ASSERT_EQ(m.faceNormals().size(), 12u);
    ASSERT_EQ(m.vertexNormals().size(), 8u);
    expectNear(m.faceNormals()[0], {0.0f, 0.0f, -1.0f});
    expectNear(m.faceNormals()[6], {1.0f, 0.0f, 0.0f});
    // The box has a separate smoothing group per side, yet these normals blend all three sides at
    // the corner: vertex normals ignore the groups.
    expectNear(m.vertexNormals()[0], Point3{-1.0f, -2.0f, -2.0f} * kThird);
    expectNear(m.vertexNormals()[3], Point3{1.0f, 2.0f, -2.0f} * kThird);

    // Moving geometry makes normals stale but not connectivity, so only the normals are dropped
    // here. The edges go with the topology cache.
    m.InvalidateGeomCache();
    EXPECT_FALSE(m.normalsBuilt());
    EXPECT_TRUE(m.edgesBuilt());
    EXPECT_EQ(m.geomInvalidations(), 1);
    EXPECT_EQ(m.topoInvalidations(), 0);
    m.InvalidateTopologyCache();
    EXPECT_FALSE(m.edgesBuilt());
    EXPECT_EQ(m.topoInvalidations(), 1);
    EXPECT_EQ(m.edges().size(), 18u); // built again on demand
    EXPECT_TRUE(m.edgesBuilt());

    m.setMapSupport(3);
    m.SpecifyNormals();
    m.FreeAll();
    EXPECT_EQ(m.getNumVerts(), 0);
    EXPECT_EQ(m.getNumFaces(), 0);
    EXPECT_EQ(m.getNumMaps(), 0);
    EXPECT_EQ(m.faceSel.GetSize(), 0u);
    EXPECT_EQ(m.GetSpecifiedNormals(), nullptr);
    // FreeAll empties the mesh but leaves this counter as it was, neither raised nor reset.
    EXPECT_EQ(m.geomInvalidations(), 1);
}

} // namespace
