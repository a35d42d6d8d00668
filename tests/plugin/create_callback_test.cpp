/*
 * Plays mouse input through a create session and checks the node and the icon size that result.
 * Press places the node, Drag and Release set the size to twice the distance from that point, and
 * Abort takes the node away again. Pixels become units by subtracting the centre, 100, and
 * multiplying by 0.25, with y turned round because pixel rows run downwards.
 */
#include "host/interface.h"
#include "host/scene/scene.h"
#include "host/viewport/create_mode.h"
#include "plugin/cache_object.h"
#include "plugin/class_desc.h"

#include <gtest/gtest.h>
#include <memory>

using namespace TesselTools;

namespace {

class CreateCallbackTest : public ::testing::Test {
protected:
    void SetUp() override { SetCOREInterface(&ip); }
    void TearDown() override {
        ip.GetScene().DeleteAllNodes();
        SetCOREInterface(nullptr);
    }
    // The static cast holds because the sessions here are made with the cache object's
    // description. There must have been a Press first.
    tsCache_obj& Made(const CreateSession& s) { return *static_cast<tsCache_obj*>(s.object()); }

    Interface ip;
    // 200 x 200 pixels, a quarter unit per pixel: the centre pixel lies over the origin.
    ViewExp vpt{200, 200, 0.25f};
};

TEST_F(CreateCallbackTest, ATenUnitDragGivesIconSizeTwenty) {
    CreateSession s(ip, GetCacheObjDesc(), vpt);
    ASSERT_EQ(s.state(), CreateSession::State::Waiting);
    s.FreeMove({120, 100});
    ASSERT_TRUE(vpt.SnapPreviewPoint());
    EXPECT_EQ(*vpt.SnapPreviewPoint(), Point3(5, 0, 0));

    s.Press({120, 100}); // (5, 0)
    ASSERT_NE(s.node(), nullptr);
    EXPECT_TRUE(Made(s).suspendSnap);
    // From (5, 0) the offset is (6, -8), whose length is 10, so the icon size is 20.
    s.Drag({144, 132}); // (11, -8): 10 units away
    EXPECT_FLOAT_EQ(Made(s).params().GetFloat(pb_iconSize), 20.0f);
    EXPECT_EQ(s.state(), CreateSession::State::Creating);
    s.Release({144, 132});
    EXPECT_EQ(s.state(), CreateSession::State::Done);
    EXPECT_FLOAT_EQ(Made(s).params().GetFloat(pb_iconSize), 20.0f);
    // Snapping to the object is suspended only while it is being made.
    EXPECT_FALSE(Made(s).suspendSnap);
    EXPECT_EQ(s.node()->GetNodeTM(0).GetTrans(), Point3(5, 0, 0));
    EXPECT_EQ(s.node()->GetObjectRef(), s.object());
}

TEST_F(CreateCallbackTest, PointsAreSnappedToTheGrid) {
    vpt.SetSnap(true, 2.0f);
    CreateSession s(ip, GetCacheObjDesc(), vpt);
    s.Press({105, 100}); // (1.25, 0) snaps to (2, 0)
    s.Release({128, 100}); // (7, 0) snaps to (8, 0)
    EXPECT_EQ(s.node()->GetNodeTM(0).GetTrans(), Point3(2, 0, 0));
    // The size uses the snapped points: 8 - 2 = 6 units, doubled to 12. No Drag came before, so
    // Release sets the size by itself.
    EXPECT_FLOAT_EQ(Made(s).params().GetFloat(pb_iconSize), 12.0f);
}

TEST_F(CreateCallbackTest, AnAbortRemovesTheNodeBeingCreated) {
    CreateSession s(ip, GetCacheObjDesc(), vpt);
    // Press has already put a node in the scene, so the abort has something to remove.
    s.Press({120, 100});
    s.Drag({130, 100});
    s.Abort();
    EXPECT_EQ(s.state(), CreateSession::State::Aborted);
    EXPECT_EQ(ip.GetScene().NumNodes(), 0);
}

} // namespace
