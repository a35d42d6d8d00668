/*
 * Exercises snapping, node picking and interactive creation in a window of 100 x 100 pixels, so
 * that expected positions can be worked out by hand. A ViewExp turns a pixel into a point on the
 * construction plane or into the list of nodes under it. PickModeClick sends a click through the
 * current mode's HitTest, Filter and Pick, while CreateSession turns mouse events into numbered
 * calls of an object's proc. The modes and objects defined here record what reaches them, and the
 * tests compare those records with the state of the scene.
 */
#include "host/interface.h"
#include "host/scene/scene.h"
#include "host/storage/class_directory.h"
#include "host/viewport/create_mode.h"
#include "host/viewport/pick_mode.h"
#include "host/viewport/viewport.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// A unit quad in the xy plane from (0, 0) to (1, 1), moved by offset.
Mesh Quad(Point3 offset, float size) {
    // The size is the edge length: Quad({0, 0, 5}, 4) covers 0 to 4 in x and y at height 5.
    Mesh m;
    m.setNumVerts(4);
    m.verts[0] = offset;
    m.verts[1] = offset + Point3(size, 0, 0);
    m.verts[2] = offset + Point3(size, size, 0);
    m.verts[3] = offset + Point3(0, size, 0);
    m.setNumFaces(2);
    // The two triangles share the diagonal from corner 0 to corner 2 and run counter-clockwise
    // seen from above, so both face up.
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(0, 2, 3);
    return m;
}

// 100 x 100 pixels, one unit per pixel: pixel (50 + x, 50 - y) lies over the plane point (x, y).
IPoint2 Over(float x, float y) { return {50 + int(x), 50 - int(y)}; }

TEST(Viewport, PixelsMapOntoTheConstructionPlaneAndSnapToTheGrid) {
    ViewExp vpt(100, 100, 0.5f);
    EXPECT_EQ(vpt.GetPointOnCP({50, 50}), Point3(0, 0, 0));
    // The pixel lies 7 to the right of the centre and 4 above it; at 0.5 units per pixel that is
    // (3.5, 2).
    EXPECT_EQ(vpt.GetPointOnCP({57, 46}), Point3(3.5f, 2.0f, 0));
    EXPECT_EQ(vpt.SnapPoint({57, 46}), Point3(3.5f, 2.0f, 0));
    vpt.SetSnap(true, 2.0f);
    // On a grid of 2, x goes from 3.5 to the nearest line at 4, while y is already on a line.
    EXPECT_EQ(vpt.SnapPoint({57, 46}), Point3(4.0f, 2.0f, 0));
    vpt.SnapPreview({57, 46});
    ASSERT_TRUE(vpt.SnapPreviewPoint());
    EXPECT_EQ(*vpt.SnapPreviewPoint(), Point3(4.0f, 2.0f, 0));
}

TEST(Viewport, HitTestFindsTheHighestNodeUnderTheCursor) {
    Interface ip;
    Scene& scene = ip.GetScene();
    INode* low = scene.CreateNode(std::make_shared<TriObject>(Quad({0, 0, 0}, 10)), L"Low");
    INode* high = scene.CreateNode(std::make_shared<TriObject>(Quad({0, 0, 5}, 4)), L"High");
    INode* far = scene.CreateNode(std::make_shared<TriObject>(Quad({0, 0, 0}, 1)), L"Far");
    // The node is moved, not its mesh, so a hit test that left out the node's matrix would find it
    // at the origin.
    Matrix3 away;
    away.SetTrans({30, 30, 0});
    far->SetNodeTM(0, away);
    ViewExp vpt(100, 100, 1.0f);

    // Both quads cover (2, 2), and the one at height 5 is listed before the one at height 0. At
    // (9, 9) below, the quad of size 4 no longer reaches.
    EXPECT_EQ(vpt.HitNodes(scene, Over(2, 2), 0), (std::vector<INode*>{high, low}));
    EXPECT_EQ(vpt.HitNodes(scene, Over(9, 9), 0), (std::vector<INode*>{low}));
    // Over drops the fractions, so this is pixel (80, 20), at the corner of the quad that now
    // spans (30, 30) to (31, 31).
    EXPECT_EQ(vpt.HitNodes(scene, Over(30.5f, 30.5f), 0), (std::vector<INode*>{far}));
    EXPECT_TRUE(vpt.HitNodes(scene, Over(-20, -20), 0).empty());
    // A node marked as deleted is no longer hit, though the pixel still lies over its mesh.
    low->SetDeleted(true);
    EXPECT_EQ(vpt.HitNodes(scene, Over(9, 9), 0), (std::vector<INode*>{}));
}

// Picks every node the filter lets through until a click finds none.
class RecordingPick : public PickModeCallback, public PickNodeCallback {
public:
    // Passing this object as the filter rejects nodes before Pick reads the closest hit.
    bool HitTest(Interface& ip, ViewExp& vpt, IPoint2 m, int) override { return PickNode(ip, vpt, m, this); }
    bool Pick(Interface&, ViewExp& vpt) override {
        // Returning true ends the mode; false keeps it active for another click.
        if (!vpt.GetClosestHit()) return true;
        picked.push_back(vpt.GetClosestHit());
        return false;
    }
    // The prompt pushed here is popped in ExitMode, so each entry needs exactly one exit.
    void EnterMode(Interface& ip) override { ip.PushPrompt(L"pick"), ++entered; }
    void ExitMode(Interface& ip) override { ip.PopPrompt(), ++exited; }
    bool Filter(INode* node) override { return node->GetName() != L"Refused"; }

    std::vector<INode*> picked;
    int entered = 0, exited = 0;
};

TEST(Viewport, APickModeTakesFilteredNodesUntilAClickOnEmptySpace) {
    Interface ip;
    INode* refused = ip.GetScene().CreateNode(std::make_shared<TriObject>(Quad({0, 0, 9}, 10)), L"Refused");
    INode* box = ip.GetScene().CreateNode(std::make_shared<TriObject>(Quad({0, 0, 0}, 10)), L"Box");
    (void)refused;
    ViewExp vpt(100, 100, 1.0f);
    RecordingPick mode;

    EXPECT_FALSE(PickModeClick(ip, vpt, Over(5, 5))); // no mode yet
    ip.SetPickMode(&mode);
    EXPECT_EQ(ip.GetPrompt(), L"pick");
    EXPECT_TRUE(PickModeClick(ip, vpt, Over(5, 5))); // the refused node lies on top
    EXPECT_EQ(mode.picked, (std::vector<INode*>{box}));
    EXPECT_EQ(ip.GetCurPickMode(), &mode);
    // Nothing lies under this pixel, so Pick finds no closest hit and returns true, which ends the
    // mode and takes its prompt away.
    PickModeClick(ip, vpt, Over(-30, -30));
    EXPECT_EQ(ip.GetCurPickMode(), nullptr);
    EXPECT_EQ(mode.exited, 1);
    EXPECT_EQ(ip.GetPrompt(), L"");

    ip.SetPickMode(&mode);
    EXPECT_TRUE(PickModeRightClick(ip, vpt));
    EXPECT_EQ(ip.GetCurPickMode(), nullptr);
    EXPECT_EQ(mode.entered, 2);
    EXPECT_EQ(mode.exited, 2);
}

// An object dragged out as a box: the press places it, the drag sets its size.
class DragBox : public SimpleObject, public CreateMouseCallBack {
public:
    Class_ID ClassID() const override { return {0x44524731, 0}; }
    // No geometry is built; only the validity interval is set, to the single time asked for.
    void BuildMesh(TimeValue t) override { ivalid = Interval(t, t); }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return this; }
    int proc(ViewExp& vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) override {
        // Logged before any return, so aborts and free moves are recorded as well.
        messages.push_back({msg, point});
        if (msg == MOUSE_ABORT) return CREATE_ABORT;
        if (msg == MOUSE_FREEMOVE) return CREATE_CONTINUE;
        // Point 0 is the press that places the object. Later points measure from the position
        // stored in mat here.
        if (point == 0) {
            mat.SetTrans(vpt.SnapPoint(m));
            return CREATE_CONTINUE;
        }
        size = Length(vpt.SnapPoint(m) - mat.GetTrans());
        // A move only updates the size; the next click or release finishes the creation.
        return msg == MOUSE_POINT ? CREATE_STOP : CREATE_CONTINUE;
    }
    std::vector<std::pair<int, int>> messages;
    float size = 0.0f;
};

class DragBoxDesc : public ClassDesc {
public:
    bool IsPublic() const override { return true; }
    // Keeping a second owner lets a test read the object's log after an aborted session has let go
    // of it.
    std::shared_ptr<ReferenceTarget> Create(bool) override { return made = std::make_shared<DragBox>(); }
    const wchar_t* ClassName() const override { return L"Drag Box"; }
    SClass_ID SuperClassID() const override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() const override { return {0x44524731, 0}; }
    const wchar_t* Category() const override { return L"Test"; }
    std::shared_ptr<DragBox> made;
};

TEST(Viewport, ACreateSessionNumbersThePointsAndPlacesTheNode) {
    Interface ip;
    DragBoxDesc desc;
    ViewExp vpt(100, 100, 1.0f);
    Matrix3 cp;
    cp.SetTrans({0, 0, 7}); // a raised construction plane
    vpt.SetConstructionTM(cp);
    CreateSession s(ip, desc, vpt);
    s.FreeMove(Over(1, 1));
    // The object already receives the free move, but the scene gets no node until the press.
    EXPECT_EQ(ip.GetScene().NumNodes(), 0);
    s.Press(Over(2, 3));
    ASSERT_NE(s.node(), nullptr);
    EXPECT_EQ(s.node()->GetName(), L"Drag Box001");
    s.Drag(Over(5, 3));
    EXPECT_EQ(s.state(), CreateSession::State::Creating);
    // Ends 4 units above the press at (2, 3), which gives the final size of 4; the drag to (5, 3)
    // had made it 3.
    s.Release(Over(2, 7));
    EXPECT_EQ(s.state(), CreateSession::State::Done);
    // The press is point 0. The drag and the release both belong to point 1, and the release
    // arrives as MOUSE_POINT rather than as a move.
    EXPECT_EQ(desc.made->messages, (std::vector<std::pair<int, int>>{
                                       {MOUSE_FREEMOVE, 0}, {MOUSE_POINT, 0}, {MOUSE_MOVE, 1}, {MOUSE_POINT, 1}}));
    EXPECT_EQ(desc.made->size, 4.0f);
    // The height of 7 comes from the construction plane, since the pixels give only x and y.
    EXPECT_EQ(s.node()->GetNodeTM(0).GetTrans(), Point3(2, 3, 7));
    s.Press(Over(0, 0)); // done: further events go nowhere
    EXPECT_EQ(desc.made->messages.size(), 4u);
}

TEST(Viewport, AnAbortedCreationLeavesNoNode) {
    Interface ip;
    DragBoxDesc desc;
    ViewExp vpt(100, 100, 1.0f);
    CreateSession s(ip, desc, vpt);
    s.Press(Over(2, 3));
    s.Drag(Over(4, 3));
    s.Abort();
    EXPECT_EQ(s.state(), CreateSession::State::Aborted);
    EXPECT_EQ(s.node(), nullptr);
    EXPECT_EQ(s.object(), nullptr);
    EXPECT_EQ(ip.GetScene().NumNodes(), 0);
    // The abort carries the number of the point that was being dragged.
    EXPECT_EQ(desc.made->messages.back(), std::make_pair(int(MOUSE_ABORT), 1));
}

} // namespace
