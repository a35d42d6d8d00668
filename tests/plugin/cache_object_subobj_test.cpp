/*
 * Calls the sub-object interface of a cache object as a host would: it enters a level, asks for
 * centres and axes, and applies move, scale and rotate. Level 1 works on the selected elements and
 * level 2 on the gizmo. The object sits under a node moved 100 units along x, so a result in
 * object space cannot pass for one in world space. ActivateSubobjSel comes before the other calls
 * because the level it sets decides what they answer and change.
 */
#include "host/anim/xform_packet.h"
#include "host/scene/node.h"
#include "tests/plugin/lifecycle_support.h"
#include "tests/plugin/playing_cubes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TesselTools;

namespace {

class CacheObjectSubObjTest : public PlayingCubesTest {
protected:
    // The base class must run first: it provides the interface and the cache file used here.
    void SetUp() override {
        PlayingCubesTest::SetUp();
        obj = Playing(cubes);
        node = ip.GetScene().CreateNode(obj, L"Cache");
        node->SetNodeTM(0, TransMatrix({100, 0, 0}));
    }
    std::shared_ptr<tsCache_obj> obj;
    INode* node = nullptr;
};

// Collects what the object reports, so a test can check the number of calls as well as their
// values.
struct Axes : SubObjAxisCallback {
    void Center(const Point3& c, int) override { centres.push_back(c); }
    void TM(const Matrix3& tm, int) override { tms.push_back(tm); }
    std::vector<Point3> centres;
    std::vector<Matrix3> tms;
};

// Allows for rounding in the chained matrix products.
bool Near(const Point3& a, const Point3& b) { return (a - b).Length() < 1e-4f; }

} // namespace

TEST_F(CacheObjectSubObjTest, LevelsOfferTheirModesAndRefreshTheDisplayAndTheHost) {
    EXPECT_EQ(obj->NumSubObjTypes(), 2);
    EXPECT_EQ(obj->GetSubObjType(0)->name, L"Elements");
    EXPECT_EQ(obj->GetSubObjType(0)->iconIndex, 5);
    EXPECT_EQ(obj->GetSubObjType(1)->name, L"Gizmo");
    EXPECT_EQ(obj->GetSubObjType(1)->iconIndex, 14);
    EXPECT_EQ(obj->GetSubObjType(2), nullptr);
    EXPECT_EQ(obj->GetSubObjType(-1), nullptr); // at the object level

    lifecycle::RecordingRolloutHost rollouts;
    obj->BeginEditParams(rollouts);
    obj->UpdateMesh(0);
    // A known build time, so that the -1 after the level change shows that the mesh was dropped.
    ASSERT_EQ(obj->lastBuiltTime(), 0);
    lifecycle::Listener listener(*obj);
    const int redraws = ip.RedrawCount(), levelChanges = ip.PipeSelLevelChanges();

    XFormModes modes;
    modes.move = obj->commandMode(CommandModeKind::Select); // stale: the call replaces all
    // The host's level is set first and the object is told afterwards.
    ip.SetSubObjectLevel(1);
    obj->ActivateSubobjSel(1, modes);
    EXPECT_EQ(modes.select, obj->commandMode(CommandModeKind::Select));
    ASSERT_NE(modes.select, nullptr);
    EXPECT_EQ(modes.move, nullptr);
    EXPECT_EQ(modes.rotate, nullptr);
    EXPECT_EQ(obj->GetSubObjType(-1)->name, L"Elements");
    EXPECT_EQ(obj->lastBuiltTime(), -1);
    EXPECT_EQ(ip.RedrawCount(), redraws + 1);
    EXPECT_EQ(ip.PipeSelLevelChanges(), levelChanges + 1);
    EXPECT_EQ(listener.count(REFMSG_CHANGE), 2);

    ip.SetSubObjectLevel(2);
    obj->ActivateSubobjSel(2, modes);
    EXPECT_EQ(modes.select, nullptr);
    // Each slot must hold the mode of its own kind; a non-null pointer alone would not reveal two
    // swapped modes.
    for (auto [mode, kind] : {std::pair{modes.move, CommandModeKind::Move}, {modes.rotate, CommandModeKind::Rotate},
                              {modes.nuscale, CommandModeKind::NonUniformScale},
                              {modes.uscale, CommandModeKind::UniformScale}, {modes.squash, CommandModeKind::Squash}}) {
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(mode->kind(), kind);
    }
    EXPECT_EQ(obj->GetSubObjType(-1)->name, L"Gizmo");

    // Closing the rollouts leaves sub-object mode and drops the modes.
    obj->EndEditParams();
    EXPECT_EQ(ip.GetSubObjectLevel(), 0);
    EXPECT_EQ(obj->subObjectLevel(), 0);
    // One change for level 1, one for level 2 and one for the return to the object level.
    EXPECT_EQ(ip.PipeSelLevelChanges(), levelChanges + 3);
    EXPECT_EQ(obj->commandMode(CommandModeKind::Move), nullptr);
}

TEST_F(CacheObjectSubObjTest, ElementCentresAverageTheSelectedBoxesInWorldSpace) {
    XFormModes modes;
    obj->ActivateSubobjSel(1, modes);
    Axes none;
    obj->GetSubObjectCenters(&none, 0, node);
    obj->GetSubObjectTMs(&none, 0, node);
    // With nothing selected there is no centre, yet one axis system is still reported: the node's
    // own.
    EXPECT_TRUE(none.centres.empty());
    ASSERT_EQ(none.tms.size(), 1u);
    EXPECT_EQ(none.tms[0], node->GetObjectTM(0));

    // Element n's unit box sits at (2n, n, 0) at time 0; 7 is out of range and has no box.
    obj->elementSelection() = {0, 2, 7};
    Axes two;
    obj->GetSubObjectCenters(&two, 0, node);
    obj->GetSubObjectTMs(&two, 0, node);
    // Box 0 has its centre at (0.5, 0.5, 0.5) and box 2, which starts at (4, 2, 0), at (4.5, 2.5,
    // 0.5). Their mean is (2.5, 1.5, 0.5), in world space (102.5, 1.5, 0.5). Index 7 must not
    // count in the divisor.
    const Point3 want = Point3{100, 0, 0} + (Point3{0.5f, 0.5f, 0.5f} + Point3{4.5f, 2.5f, 0.5f}) * 0.5f;
    ASSERT_EQ(two.centres.size(), 1u);
    EXPECT_TRUE(Near(two.centres[0], want));
    ASSERT_EQ(two.tms.size(), 1u);
    EXPECT_TRUE(Near(two.tms[0].GetTrans(), want));
    // Only the origin moves to the centre; the directions stay those of the node.
    EXPECT_EQ(two.tms[0].GetRow(0), node->GetObjectTM(0).GetRow(0));

    // A file that cannot be read has no elements to centre on.
    obj->params().SetValue(pb_fileName, 0, (dir / "missing.tsc").wstring());
    // Element 0 exists in the readable file, so an empty answer comes from the missing file and
    // not from the index.
    obj->elementSelection() = {0};
    Axes missing;
    obj->GetSubObjectCenters(&missing, 0, node);
    EXPECT_TRUE(missing.centres.empty());
}

TEST_F(CacheObjectSubObjTest, GizmoToolsChangeTheGizmoUnderTheNodeAndItsCentreFollows) {
    XFormModes modes;
    obj->ActivateSubobjSel(2, modes);
    obj->params().SetValue(pb_triggerMode, 0, 1);        // by gizmo
    obj->params().SetValue(pb_triggerInteractive, 0, 1); // interactive updates
    obj->UpdateMesh(0);
    // Starts from a settled state, so the request seen after Move comes from Move.
    ASSERT_FALSE(obj->playbackState().recomputeRequested);

    const Matrix3 nodeTM = node->GetObjectTM(0);
    obj->Move(0, nodeTM, Matrix3(), {0, 10, 0}, false);
    EXPECT_TRUE(obj->playbackState().recomputeRequested);
    // The gizmo is stored relative to the node, so the node's 100 along x does not appear.
    EXPECT_TRUE(Near(obj->gizmo().GetValue(0).GetTrans(), {0, 10, 0}));
    // Scaling is about (100, 0, 0) in the world, which is the node's origin. The gizmo's offset of
    // 10 therefore doubles to 20 along with its axes.
    obj->Scale(0, nodeTM, TransMatrix({100, 0, 0}), {2, 2, 2}, false);
    EXPECT_TRUE(Near(obj->gizmo().GetValue(0).GetTrans(), {0, 20, 0}));
    EXPECT_TRUE(Near(obj->gizmo().GetValue(0).GetRow(0), {2, 0, 0}));

    Axes axes;
    obj->GetSubObjectCenters(&axes, 0, node);
    obj->GetSubObjectTMs(&axes, 0, node);
    ASSERT_EQ(axes.centres.size(), 1u);
    EXPECT_TRUE(Near(axes.centres[0], {100, 20, 0}));
    ASSERT_EQ(axes.tms.size(), 1u);
    // The gizmo's matrix comes first and the node's second, as fits points written as rows.
    EXPECT_EQ(axes.tms[0], obj->gizmo().GetValue(0) * nodeTM);

    // Inside a hold the change is one undo step; undone, the gizmo is back.
    theHold.Begin();
    // The caller opens and accepts the hold; Rotate only adds its record to it.
    obj->Rotate(0, nodeTM, Matrix3(), Quat(RotateZMatrix(1.0f)), true);
    theHold.Accept(L"Rotate");
    ASSERT_TRUE(theHold.Undo());
    EXPECT_TRUE(Near(obj->gizmo().GetValue(0).GetRow(0), {2, 0, 0}));
}
