// The "Pick Object.." buttons of the omni light and the explode source, driven through the
// host's pick events in a 200 x 200 pixel view of one unit per pixel.

#include "tests/rollouts/panel_fixture.h"

#include "host/scene/object.h"
#include "host/viewport/pick_mode.h"
#include "plugin/params.h"

using namespace TesselTools;

namespace {

constexpr int kOmniButton = 1092, kSourceButton = 1141;

// Turns scene units into view pixels. The origin sits at pixel (100, 100) and y is flipped because
// screen rows count downward: Over(-60, 60) is pixel (40, 40).
IPoint2 Over(int x, int y) { return {100 + x, 100 - y}; }

std::shared_ptr<TriObject> Square(float x, float y, float size) {
    Mesh m;
    m.setNumVerts(4);
    m.verts[0] = {x, y, 0};
    m.verts[1] = {x + size, y, 0};
    m.verts[2] = {x + size, y + size, 0};
    m.verts[3] = {x, y + size, 0};
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(0, 2, 3);
    return std::make_shared<TriObject>(std::move(m));
}

class NodePickButtonTest : public PanelTest {
protected:
    // The base setup comes first because it creates the object and the panel used below.
    void SetUp() override {
        PanelTest::SetUp();
        omni = Place(ip.GetScene().CreateNode(std::make_shared<GenLight>(GenLight::Type::Omni), L"Omni"), -60, 60);
        spot = Place(ip.GetScene().CreateNode(std::make_shared<GenLight>(GenLight::Type::TargetSpot), L"Spot"), 60, 60);
        // The square spans -65 to -55 on both axes, so its middle is (-60, -60), the point the
        // tests click.
        box = ip.GetScene().CreateNode(Square(-65, -65, 10), L"Box");
        // Both buttons only work while their parameter is in use.
        obj->params().SetValue(pb_triggerMode, 0, 2);
        obj->params().SetValue(pb_explodeTo, 0, 3);
        // Drops whatever the setup recorded, so the undo counts in the tests start from zero.
        theHold.Clear();
    }
    // Picking ends while the panel and the edited object still exist, since the base teardown
    // releases the panel.
    void TearDown() override {
        ip.ClearPickMode();
        PanelTest::TearDown();
    }
    // Hands the node back so that creating, placing and storing it fit in one expression.
    INode* Place(INode* node, float x, float y) {
        Matrix3 at;
        at.SetTrans({x, y, 0});
        node->SetNodeTM(0, at);
        return node;
    }
    // Needs both signs at once: the host has a pick mode and the button shows as pressed. Either
    // alone would mean the two have drifted apart.
    bool Picking(int button) const { return ip.GetCurPickMode() != nullptr && panel->number(button) == 1; }

    ViewExp vpt{200, 200, 1.0f};
    INode *omni = nullptr, *spot = nullptr, *box = nullptr;
};

struct ButtonCase {
    const char* what;
    int button;
    ParamID param;
    const wchar_t* prompt;
    IPoint2 refused; // over a node the parameter may not take
    IPoint2 accepted;
    const wchar_t* acceptedName;
};

// Each row pairs a node its parameter must turn down with one it takes. Over(0, 0) hits the
// cache's own node, which was never moved from the origin.
const ButtonCase kButtons[] = {
    {"omni light: a target spot is no omni", kOmniButton, pb_triggerOmni, L"Pick an Omni light", Over(60, 60),
     Over(-60, 60), L"Omni"},
    {"explode source: the object's own node depends on it", kSourceButton, pb_explodeToNode,
     L"Pick an object to use as source", Over(0, 0), Over(-60, -60), L"Box"},
};

TEST_F(NodePickButtonTest, APickSetsTheParameterAsOneUndoStepAndCaptionsTheButton) {
    for (const ButtonCase& c : kButtons) {
        SCOPED_TRACE(c.what);
        // Both rows run on one fixture, so the undo step left by the first must not count for the
        // second.
        theHold.Clear();
        EXPECT_EQ(panel->text(c.button), L"Pick Object..");
        panel->click(c.button);
        ASSERT_TRUE(Picking(c.button));
        EXPECT_EQ(ip.GetPrompt(), c.prompt);

        // Refused nodes and empty space change nothing, and picking goes on.
        PickModeClick(ip, vpt, c.refused);
        // No node was placed at (60, -60), so this click hits nothing.
        PickModeClick(ip, vpt, Over(60, -60));
        EXPECT_TRUE(Picking(c.button));
        EXPECT_EQ(obj->params().GetNode(c.param), nullptr);
        EXPECT_EQ(theHold.UndoCount(), 0);

        PickModeClick(ip, vpt, c.accepted);
        EXPECT_EQ(ip.GetCurPickMode(), nullptr);
        EXPECT_EQ(panel->number(c.button), 0);
        EXPECT_EQ(ip.GetPrompt(), L"");
        const INode* picked = obj->params().GetNode(c.param);
        ASSERT_NE(picked, nullptr);
        EXPECT_EQ(picked->GetName(), c.acceptedName);
        EXPECT_EQ(panel->text(c.button), c.acceptedName);
        // A single step has to cover the whole pick, so one undo clears the node and brings the
        // default caption back.
        ASSERT_EQ(theHold.UndoCount(), 1);
        EXPECT_EQ(theHold.UndoLabel(), L"Parameter Change");

        ASSERT_TRUE(theHold.Undo());
        EXPECT_EQ(obj->params().GetNode(c.param), nullptr);
        EXPECT_EQ(panel->text(c.button), L"Pick Object..");
        ASSERT_TRUE(theHold.Redo());
        EXPECT_EQ(obj->params().GetNode(c.param), picked);
    }
}

// The three ways out run one after another on the same panel, so each must also leave it able to
// start the next pick.
TEST_F(NodePickButtonTest, RightClickEscapeAndTheButtonAgainEndPickingWithoutAChange) {
    const std::function<void()> enders[] = {
        [&] { PickModeRightClick(ip, vpt); },
        [&] { PickModeEscape(ip); },
        [&] { panel->click(kOmniButton); },
    };
    for (const auto& end : enders) {
        panel->click(kOmniButton);
        ASSERT_TRUE(Picking(kOmniButton));
        end();
        EXPECT_EQ(ip.GetCurPickMode(), nullptr);
        EXPECT_EQ(panel->number(kOmniButton), 0);
        EXPECT_EQ(ip.GetPrompt(), L"");
    }
    EXPECT_EQ(obj->params().GetNode(pb_triggerOmni), nullptr);
    EXPECT_EQ(theHold.UndoCount(), 0);
}

// Starting the second pick releases the first button, and the prompt changes to that of the
// running pick. A later click on the disabled button must not start anything.
TEST_F(NodePickButtonTest, OnePickRunsAtATimeAndEndsWhenItsButtonIsDisabled) {
    panel->click(kOmniButton);
    panel->click(kSourceButton);
    EXPECT_TRUE(Picking(kSourceButton));
    EXPECT_EQ(panel->number(kOmniButton), 0);
    EXPECT_EQ(ip.GetPrompt(), L"Pick an object to use as source");
    // The omni light is a fine source: the pick goes to the button that runs.
    PickModeClick(ip, vpt, Over(-60, 60));
    // The accepted light lands in the source parameter alone, although it would also suit the omni
    // parameter whose pick was replaced.
    EXPECT_EQ(obj->params().GetNode(pb_explodeToNode), omni);
    EXPECT_EQ(obj->params().GetNode(pb_triggerOmni), nullptr);

    panel->click(kOmniButton);
    panel->click(1089); // activation off: the omni button goes grey
    EXPECT_FALSE(panel->enabled(kOmniButton));
    EXPECT_EQ(ip.GetCurPickMode(), nullptr);
    EXPECT_EQ(ip.GetPrompt(), L"");
    panel->click(kOmniButton);
    EXPECT_EQ(ip.GetCurPickMode(), nullptr);
}

TEST_F(NodePickButtonTest, ClosingThePanelEndsItsPick) {
    panel->click(kSourceButton);
    obj->EndEditParams();
    EXPECT_EQ(ip.GetCurPickMode(), nullptr);
    EXPECT_EQ(ip.GetPrompt(), L"");
    // Editing is opened again because the teardown ends it once more, which keeps begin and end
    // calls paired.
    obj->BeginEditParams(*panel);
}

} // namespace
