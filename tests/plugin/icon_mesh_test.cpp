/*
 * Checks the icon mesh builder and the wrapper that keeps its result. Two tests fill plain meshes
 * at chosen sizes and examine positions, bounds and edges; the last drives one wrapper through a
 * run of sizes and tells reuse from rebuilding by its build counter.
 */
#include "plugin/icon_mesh.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

using namespace TesselTools;

TEST(IconMesh, IsOneFixedModelScaledBySize) {
    Mesh unit, big;
    BuildIconMesh(unit, 1.0f);
    BuildIconMesh(big, 25.0f);
    ASSERT_EQ(unit.getNumVerts(), kIconVerts);
    ASSERT_EQ(unit.getNumFaces(), kIconFaces);
    const Box3 box = unit.getBoundingBox();
    // The model is not centred: on each axis it starts at exactly -1 but ends between 0.4 and 0.5.
    for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(box.pmin[a], -1.0f);
        EXPECT_GT(box.pmax[a], 0.4f);
        EXPECT_LE(box.pmax[a], 0.5f);
    }
    for (int i = 0; i < kIconVerts; ++i) {
        const Point3 d = big.getVert(i) - unit.getVert(i) * 25.0f;
        EXPECT_LT(d.Length(), 1e-4f) << i;
    }
    // Closed pieces: every edge is shared by exactly two faces, each way round once, so the
    // faces wind consistently and nothing is left open.
    std::set<std::pair<DWORD, DWORD>> directed;
    for (const Face& f : unit.faces)
        for (int e = 0; e < 3; ++e) {
            ASSERT_LT(f.getVert(e), DWORD(kIconVerts));
            // A failed insert means two faces run the same edge in the same direction, as a
            // flipped or doubled face would.
            EXPECT_TRUE(directed.insert({f.getVert(e), f.getVert((e + 1) % 3)}).second);
        }
    for (const auto& [a, b] : directed) EXPECT_TRUE(directed.count({b, a})) << a << "-" << b;
}

TEST(IconMesh, ZeroCollapsesToAPointAndANegativeSizeGivesNothing) {
    Mesh m;
    BuildIconMesh(m, 0.0f);
    ASSERT_EQ(m.getNumVerts(), kIconVerts);
    const Box3 box = m.getBoundingBox();
    EXPECT_EQ(box.pmin, Point3());
    EXPECT_EQ(box.pmax, Point3());
    // The mesh still holds the zero-size model here, so the counts below prove that a negative
    // size empties it.
    BuildIconMesh(m, -2.0f);
    EXPECT_EQ(m.getNumVerts(), 0);
    EXPECT_EQ(m.getNumFaces(), 0);
}

TEST(IconMesh, IsRebuiltOnlyWhenTheSizeChanges) {
    IconMesh icon;
    EXPECT_EQ(icon.update(10.0f).getNumVerts(), kIconVerts);
    icon.update(10.0f);
    EXPECT_EQ(icon.builds(), 1);
    EXPECT_FLOAT_EQ(icon.update(20.0f).getBoundingBox().pmin.x, -20.0f);
    EXPECT_EQ(icon.builds(), 2);
    EXPECT_EQ(icon.update(-1.0f).getNumVerts(), 0);
    EXPECT_EQ(icon.update(20.0f).getNumVerts(), kIconVerts);
    // Sizes 10, 20, -1 and 20 make four builds: the empty result counts, and returning to 20
    // builds again.
    EXPECT_EQ(icon.builds(), 4);
}
