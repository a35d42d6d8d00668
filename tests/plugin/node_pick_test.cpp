/*
 * Drives the cache object's node pick mode with clicks in a small test viewport and checks the
 * node list it fills. The fixture builds the same scene for each test: the cache's own node, two
 * meshes that can be picked and a light that cannot. Filter decides whether a node counts, and a
 * click that finds no acceptable node ends the mode. Results are read from the pb_nodes parameter
 * and from the undo records in theHold, a global that SetUp and TearDown both clear.
 */
#include "host/interface.h"
#include "host/scene/object.h"
#include "host/scene/scene.h"
#include "host/undo.h"
#include "host/viewport/pick_mode.h"
#include "plugin/cache_object.h"
#include "plugin/node_pick.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace TesselTools;

namespace {

// A square of side size in the xy plane with its corner at (x, y, z).
std::shared_ptr<TriObject> Square(float x, float y, float z, float size) {
    // The two triangles share the diagonal from corner 0 to corner 2 and wind the same way,
    // counterclockwise seen from +z.
    Mesh m;
    m.setNumVerts(4);
    m.verts[0] = {x, y, z};
    m.verts[1] = {x + size, y, z};
    m.verts[2] = {x + size, y + size, z};
    m.verts[3] = {x, y + size, z};
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(0, 2, 3);
    return std::make_shared<TriObject>(std::move(m));
}

// 100 x 100 pixels, one unit per pixel.
IPoint2 Over(int x, int y) { return {50 + x, 50 - y}; }

class NodePickTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCOREInterface(&ip);
        theHold.Clear();
        object = std::make_shared<tsCache_obj>();
        own = ip.GetScene().CreateNode(object, L"Cache");
        box = ip.GetScene().CreateNode(Square(0, 0, 0, 10), L"Box");
        ball = ip.GetScene().CreateNode(Square(20, 0, 0, 10), L"Ball");
        light = ip.GetScene().CreateNode(std::make_shared<GenLight>(), L"Omni");
        // At x = -20 the light is clear of the box (0 to 10) and the ball (20 to 30), so a click
        // there tests the light alone.
        Matrix3 at;
        at.SetTrans({-20, 0, 0});
        light->SetNodeTM(0, at);
        // The fixture only holds a reference to the mode, so each test has to point it at its own
        // new object.
        pick.SetObj(object.get());
    }
    void TearDown() override {
        ip.ClearPickMode();
        theHold.Clear();
        ip.GetScene().DeleteAllNodes();
        SetCOREInterface(nullptr);
    }
    std::vector<INode*> Listed() const {
        std::vector<INode*> out;
        for (int i = 0; i < object->params().Count(pb_nodes); ++i) out.push_back(object->params().GetNode(pb_nodes, 0, i));
        return out;
    }

    Interface ip;
    ViewExp vpt{100, 100, 1.0f};
    tsCachePick& pick = CachePickMode();
    std::shared_ptr<tsCache_obj> object;
    INode *own = nullptr, *box = nullptr, *ball = nullptr, *light = nullptr;
};

TEST_F(NodePickTest, TheFilterTakesWhatRecordingTakesAndNotListedYet) {
    EXPECT_TRUE(pick.Filter(box));
    EXPECT_FALSE(pick.Filter(own));   // the object's own node
    EXPECT_FALSE(pick.Filter(light)); // no mesh
    object->params().Append(pb_nodes, box);
    EXPECT_FALSE(pick.Filter(box)); // listed already
    EXPECT_TRUE(pick.Filter(ball));
}

TEST_F(NodePickTest, EachPickAddsANodeAsOneUndoStepUntilEmptySpaceIsPicked) {
    ip.SetPickMode(&pick);
    EXPECT_TRUE(pick.ButtonPressed());
    EXPECT_EQ(ip.GetPrompt(), L"Select objects to add");

    // Over(5, 5) is pixel (55, 45), the middle of the box.
    PickModeClick(ip, vpt, Over(5, 5));
    PickModeClick(ip, vpt, Over(5, 5)); // listed now: nothing pickable there, so the mode ends
    EXPECT_EQ(Listed(), (std::vector<INode*>{box}));
    EXPECT_EQ(ip.GetCurPickMode(), nullptr);
    EXPECT_FALSE(pick.ButtonPressed());
    EXPECT_EQ(ip.GetPrompt(), L"");

    ip.SetPickMode(&pick);
    PickModeClick(ip, vpt, Over(25, 5));
    EXPECT_EQ(ip.GetCurPickMode(), &pick); // picking goes on
    PickModeClick(ip, vpt, Over(-20, 0));  // the light cannot be picked: the mode ends
    EXPECT_EQ(ip.GetCurPickMode(), nullptr);
    EXPECT_EQ(Listed(), (std::vector<INode*>{box, ball}));

    // Two nodes were added, so there are two steps; the clicks that ended the mode recorded
    // nothing.
    ASSERT_EQ(theHold.UndoCount(), 2);
    EXPECT_EQ(theHold.UndoLabel(), L"Add node");
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(Listed(), (std::vector<INode*>{box}));
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(Listed(), (std::vector<INode*>{}));
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(Listed(), (std::vector<INode*>{box}));
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(Listed(), (std::vector<INode*>{box, ball}));
}

TEST_F(NodePickTest, TheObjectsOwnNodeIsNoPick) {
    // The cache object plays nothing, so its node has no extent but its pivot.
    Matrix3 away;
    // This puts the pivot at pixel (10, 20), away from the other nodes, so only the object's own
    // node could answer the click.
    away.SetTrans({-40, 30, 0});
    own->SetNodeTM(0, away);
    ip.SetPickMode(&pick);
    PickModeClick(ip, vpt, Over(-40, 30));
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(ip.GetCurPickMode(), nullptr);
    EXPECT_EQ(theHold.UndoCount(), 0);
}

} // namespace
