#include "host/scene/node.h"
#include "tests/plugin/playing_cubes.h"

#include <gtest/gtest.h>

using namespace TesselTools;

namespace {

class CacheObjectDisplayTest : public PlayingCubesTest {
protected:
    void SetUp() override {
        PlayingCubesTest::SetUp();
        obj = Playing(cubes);
        obj->params().SetValue(pb_iconSize, 0, 10.0f);
        node = ip.GetScene().CreateNode(obj, L"Cache");
        node->SetNodeTM(0, TransMatrix({100, 0, 0}));
    }
    void Set(ParamID id, int value) { obj->params().SetValue(id, 0, value); }

    std::shared_ptr<tsCache_obj> obj;
    INode* node = nullptr;
};

bool Near(const Point3& a, const Point3& b) { return (a - b).Length() < 1e-4f; }

} // namespace

TEST_F(CacheObjectDisplayTest, BoundingBoxesHoldTheIconAndTheShownMeshOnly) {
    // Three unit cubes at (2n, n, 0) at time 0: the mesh spans (0,0,0)-(5,3,1); the icon of
    // size 10 spans -10 to about 5 on every axis.
    const Box3 cubesBox{{0, 0, 0}, {5, 3, 1}};
    struct Case {
        const char* what;
        int icon, cache;
        bool wantIcon, wantCache;
    };
    const Case cases[] = {
        {"icon and cache", 1, 1, true, true},
        {"cache alone", 0, 1, false, true},
        {"icon alone", 1, 0, true, false},
        {"neither", 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set(pb_vpDisplayIcon, c.icon);
        Set(pb_vpDisplayCache, c.cache);
        const Box3 local = obj->GetLocalBoundBox(0, node);
        const Box3 world = obj->GetWorldBoundBox(0, node);
        if (!c.wantIcon && !c.wantCache) {
            EXPECT_TRUE(local.IsEmpty());
            EXPECT_TRUE(world.IsEmpty());
            continue;
        }
        Box3 want;
        if (c.wantIcon) want += Box3{{-10, -10, -10}, Point3{0.5f, 0.5f, 0.5f} * 10.0f};
        if (c.wantCache) want += cubesBox;
        EXPECT_TRUE(Near(local.pmin, want.pmin));
        // The icon reaches a little short of 0.5 x its size.
        EXPECT_LE(local.pmax.x, want.pmax.x);
        EXPECT_GT(local.pmax.x, want.pmax.x - 1.0f);
        if (!c.wantIcon) {
            EXPECT_TRUE(Near(local.pmax, cubesBox.pmax));
        }
        EXPECT_TRUE(Near(world.pmin, want.pmin + Point3{100, 0, 0}));
        EXPECT_TRUE(Near(world.pmax, local.pmax + Point3{100, 0, 0}));
    }
}

TEST_F(CacheObjectDisplayTest, TheIconBoxSitsAtThePivotUnderAnObjectOffset) {
    Set(pb_vpDisplayCache, 0);
    node->SetObjOffsetPos({0, 0, 50});
    const Box3 local = obj->GetLocalBoundBox(0, node);
    EXPECT_TRUE(Near(local.pmin, {-10, -10, -60}));
    // In world space the icon stays where the node's pivot is, whatever the offset.
    const Box3 world = obj->GetWorldBoundBox(0, node);
    EXPECT_TRUE(Near(world.pmin, {90, -10, -10}));
}

TEST_F(CacheObjectDisplayTest, WithoutIconOrValidMeshTheWorldBoxIsEmpty) {
    obj->params().SetValue(pb_fileName, 0, (dir / "missing.tsc").wstring());
    Set(pb_vpDisplayIcon, 0);
    EXPECT_TRUE(obj->GetWorldBoundBox(0, node).IsEmpty());
    EXPECT_FALSE(obj->meshValid());
}

TEST_F(CacheObjectDisplayTest, ABuildDuringPlaybackDropsTheGeometryCacheAtTheNextBoxQuery) {
    ip.SetAnimPlaying(true);
    obj->UpdateMesh(0);
    ASSERT_TRUE(obj->refreshGeometryCache());
    const int drops = obj->mesh.geomInvalidations();
    obj->GetLocalBoundBox(0, node);
    EXPECT_EQ(obj->mesh.geomInvalidations(), drops + 1);
    EXPECT_FALSE(obj->refreshGeometryCache());
    obj->GetLocalBoundBox(0, node);
    EXPECT_EQ(obj->mesh.geomInvalidations(), drops + 1);
}
