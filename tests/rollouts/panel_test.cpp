/*
 * Drives the object's parameter panel the way a user would, with clicks, typed values, spinner
 * drags, list selections and host notifications, and then reads back what changed. A test puts
 * groups, nodes or parameters in place through the fixture's object, acts through the panel, and
 * compares the control states, the stored values and the undo history. The panel, the object and
 * the undo history are shared within a test. Tests that loop over cases therefore reset the values
 * that matter or count undo steps relative to a starting number. Edits made behind the panel's
 * back are in several places followed by an explicit refresh before the controls are read.
 */
#include "tests/rollouts/panel_fixture.h"

#include "host/text.h"
#include "plugin/params.h"

#include <set>
#include <sstream>

using namespace TesselTools;

TEST_F(PanelTest, EightRolloutsInOrderWithTheirStartStatesAndUniqueIDs) {
    const std::vector<std::pair<std::wstring, bool>> expected = {
        {L"Cache File", true},          {L"File Info", false},          {L"Record", true},
        {L"Playback", true},            {L"Viewport / Render", true},   {L"Per-Element Control", true},
        {L"Explode to Objects", false}, {L"About", false}};
    // This has to stop the test on a mismatch, because the loop below indexes the panel's rollouts
    // by the expected count and would read past the end of a shorter list.
    ASSERT_EQ(panel->rollouts().size(), expected.size());
    std::set<int> ids;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Rollout& r = panel->rollouts()[i];
        EXPECT_EQ(r.title, expected[i].first);
        EXPECT_EQ(panel->expanded(r.map), expected[i].second) << r.title;
        // The insert reports false when the ID is already in the set. The set lives across the
        // whole loop, so a clash between two different rollouts is caught as well as one within a
        // rollout.
        for (const PanelControl& c : r.controls) EXPECT_TRUE(ids.insert(c.id).second) << "duplicate " << c.id;
    }
    // Images and tooltips come with the buttons.
    EXPECT_EQ(panel->control(kReloadButton)->image.index, 3);
    EXPECT_EQ(panel->control(kReloadButton)->tooltip, L"Reload the current cache file");
    EXPECT_EQ(panel->control(2001)->image.strip, L"record_kind");
    EXPECT_EQ(panel->control(kRemoveNodesButton)->image.size, 25);
    // Item positions double as mode numbers: entry 4 is the mode whose frame field
    // PerElementLayoutByMode expects to see. Using at() turns a list that is too short into a
    // failure instead of a stray read.
    EXPECT_EQ(panel->control(kModeCombo)->items.at(4), L"Set Frame");
}

// One parameter write and the enabled state that one control must show afterwards.
struct EnablingCase {
    ParamID param;
    int value;
    int control;
    bool enabled;
};

TEST_F(PanelTest, EnablingFollowsTheParameters) {
    const EnablingCase cases[] = {
        {pb_vpDisplayCache, 0, 1019, false}, {pb_vpDisplayCache, 1, 1019, true},
        {pb_vpDisplayCache, 0, kInvisibleObjectsBox, false}, {pb_vpDisplayCache, 0, 1030, false},
        {pb_vpDeleteObjects, 1, 1031, false}, {pb_vpDeleteObjects, 0, 1031, true},
        {pb_playUseGraph, 1, 1013, false}, {pb_playUseGraph, 1, kLabelSample, false},
        {pb_playUseGraph, 1, 1109, false}, {pb_playUseGraph, 1, 1038, true},
        {pb_playUseGraph, 0, 1038, false}, {pb_playUseGraph, 0, 1015, true},
        {pb_triggerMode, 1, 1092, false}, {pb_triggerMode, 2, 1092, true},
        {pb_triggerMode, 0, kUpdateNowButton, false}, {pb_triggerMode, 1, kUpdateNowButton, true},
        {pb_triggerMode, 1, 1135, true}, {pb_triggerMode, 0, kLabelActivationSample, false},
        {pb_explodeReduce, 0, 1129, false}, {pb_explodeReduce, 0, kReduceThresholdLabel, false},
        {pb_explodeReduce, 1, 1131, true}, {pb_explodeTo, 3, 1141, true}, {pb_explodeTo, 2, 1141, false},
    };
    for (const EnablingCase& c : cases) {
        // The rows share one object, so a value written by an earlier row would leak into later
        // ones. These two are put back to 1 and 0 first, and the row's own write comes last
        // because it may target one of them. The other parameters are not reset; a row that
        // depends on one writes it itself.
        obj->params().SetValue(pb_vpDisplayCache, 0, 1);
        obj->params().SetValue(pb_vpDeleteObjects, 0, 0);
        obj->params().SetValue(c.param, 0, c.value);
        EXPECT_EQ(panel->enabled(c.control), c.enabled) << "param " << c.param << "=" << c.value << " control " << c.control;
    }
    // The last row left pb_vpDisplayCache at 1, which by the second row enables 1019. The control
    // must now be off purely because of the retained display, and no refresh is asked for in
    // between.
    ip.SetRetainedDisplay(true);
    EXPECT_FALSE(panel->enabled(1019));
}

// Two rules are checked for each mode: which mode-specific controls are visible, and which
// commands are enabled. The second depends only on whether there is a group, not on its mode.
TEST_F(PanelTest, PerElementLayoutByMode) {
    const int frame = kFrameEdit, matID = kMatIDEdit, offset = kOffsetEdit, age = kAgeEdit, distance = kDistanceEdit;
    struct Case {
        int mode; // -1: no group
        std::vector<int> shown;
    };
    // Modes 1 and 2 have no field of their own, so they look like the case without a group as far
    // as visibility goes. They differ from it in the enabled commands further down.
    const Case cases[] = {{-1, {}}, {0, {age, distance, kByAgeBox, kByDistanceBox}}, {1, {}}, {2, {}},
                          {3, {offset, kOffsetLabel}}, {4, {frame, kFrameLabel}}, {5, {matID, kMatIDLabel}}};
    const std::vector<int> modal = {frame, matID, offset, age, distance, kByAgeBox, kByDistanceBox,
                                    kOffsetLabel, kFrameLabel, kMatIDLabel, kAgeLabel, kDistanceLabel};
    for (const Case& c : cases) {
        // Emptying the list first leaves the added group as the only one for the panel to show.
        // For mode -1 nothing is added, and the mode combo must then report -1 itself.
        RemoveAllGroups(*obj, false);
        if (c.mode >= 0) addGroup(L"G", c.mode);
        for (int id : modal) {
            // The age and distance labels are missing from the mode 0 list above and are added by
            // the second half of this condition. With mode 0, kAgeLabel is therefore wanted; with
            // mode 3 it is not, while kOffsetLabel is found in the list.
            const bool want = std::find(c.shown.begin(), c.shown.end(), id) != c.shown.end() ||
                              (c.mode == 0 && (id == kAgeLabel || id == kDistanceLabel));
            EXPECT_EQ(panel->visible(id), want) << "mode " << c.mode << " control " << id;
        }
        const bool group = c.mode >= 0;
        for (int id : {kUpButton, kRenameButton, kModeCombo, kEnabledButton, kSetElementsButton, kBoxGroupAction})
            EXPECT_EQ(panel->enabled(id), group) << "mode " << c.mode << " control " << id;
        for (int id : {kSelectByNameButton, kNewGroupButton, kGroupList}) EXPECT_TRUE(panel->enabled(id));
        EXPECT_EQ(panel->number(kModeCombo), c.mode);
    }
}

TEST_F(PanelTest, ChoosingAModeLaysTheGroupAreaOutAgain) {
    addGroup(L"G", 3);
    EXPECT_TRUE(panel->visible(kOffsetEdit));
    // The combo index is the mode number, so 4 must arrive in the group as SetFrame. The field
    // swap checked below has to follow from this call alone, since the test requests no refresh.
    panel->setValue(kModeCombo, 4);
    EXPECT_EQ(groups()[0].mode(), GroupMode::SetFrame);
    EXPECT_TRUE(panel->visible(kFrameEdit));
    EXPECT_FALSE(panel->visible(kOffsetEdit));
    EXPECT_EQ(theHold.UndoLabel(), L"Group Mode");
}

TEST_F(PanelTest, OneUndoStepPerGroupSpinnerDrag) {
    struct Case {
        int spinner;
        double value;
        std::wstring label;
        // Captureless lambdas convert to this plain function pointer. Each returns a float, so
        // that one comparison serves all rows.
        float (*read)(const ElementGroup&);
    };
    // The material ID is shown counting from 1 and stored counting from 0, hence the + 1 in its
    // reader: a spinner value of 7 is stored as 6 and read back here as 7.
    const Case cases[] = {
        {kAgeEdit, 9, L"Group Age", [](const ElementGroup& g) { return g.deleteAge(); }},
        {kDistanceEdit, 4.5, L"Group Distance", [](const ElementGroup& g) { return g.deleteDistance(); }},
        {kOffsetEdit, -3, L"Group Offset", [](const ElementGroup& g) { return g.delay(); }},
        {kMatIDEdit, 7, L"Group MatID", [](const ElementGroup& g) { return float(g.groupMatID() + 1); }},
    };
    addGroup(L"G", 0);
    for (const Case& c : cases) {
        // The count is compared relative to this number because the redo at the end of a row
        // leaves that row's step in the history.
        const int before = theHold.UndoCount();
        const float start = c.read(groups()[0]);
        panel->beginDrag(c.spinner);
        // Sends several intermediate values so that a step per value would show up in the count.
        // For 4.5 the loop sends 2, 3 and 4, and the call after it sends 4.5. For -3 the loop does
        // not run, so that drag has a single value.
        for (double v = 2; v <= c.value; v += 1) panel->drag(c.spinner, v);
        panel->drag(c.spinner, c.value);
        panel->endDrag(c.spinner, true);
        EXPECT_FLOAT_EQ(c.read(groups()[0]), float(c.value)) << c.label;
        EXPECT_EQ(theHold.UndoCount(), before + 1) << c.label;
        EXPECT_EQ(theHold.UndoLabel(), c.label);
        ASSERT_TRUE(theHold.Undo());
        EXPECT_FLOAT_EQ(c.read(groups()[0]), start) << c.label;
        ASSERT_TRUE(theHold.Redo());
    }
}

// Gestures on a spinner, one token an event: P the press of its arrows, a number a value
// the drag steps through, R a right click while pressed, U the release, X a release
// without confirmation. A cancel brings back the value from before the press and leaves
// no step; so does a press that changed nothing.
TEST_F(PanelTest, SpinnerGesturesAndTheirUndoSteps) {
    struct Case {
        int spinner;
        const char* gesture;
        double after;    // the spinner's value after the gesture
        double otherEnd; // the record End after it (the Start spinner pushes it)
        const wchar_t* label; // the step the gesture left, or null for none
    };
    // Before each: Age 5, Frame 3, record Start 10 and End 20.
    const Case cases[] = {
        {kAgeEdit, "P 6 9 U", 9, 20, L"Group Age"},
        {kAgeEdit, "P 6 R 12 U", 5, 20, nullptr},
        {kAgeEdit, "P 9 X", 5, 20, nullptr},
        {kAgeEdit, "P U", 5, 20, nullptr},
        {kAgeEdit, "P 6 R R U 8", 8, 20, nullptr}, // a later step is a drag of its own, still open
        {1044, "P 15 25 U", 25, 25, L"Parameter Change"},
        {1044, "P 15 25 R 30 U", 10, 20, nullptr},
        {1044, "P U", 10, 20, nullptr},
        {kFrameEdit, "P 4 7 R 9 U", 3, 20, nullptr},
        {kFrameEdit, "P 4 7 U", 7, 20, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gesture) + " on " + std::to_string(c.spinner));
        groups().clear();
        // The frame values sit in a parameter table outside the groups, so both are emptied. The 3
        // written below goes to entry 0 of that table.
        obj->params().SetCount(pb_elementFrames, 0);
        // The frame spinner is shown in mode 4 and the age spinner in mode 0, so the group's mode
        // has to suit the spinner under test.
        addGroup(L"G", c.spinner == kFrameEdit ? 4 : 0);
        ASSERT_TRUE(SetGroupDeleteAge(*obj, L"G", 5.0f, false));
        obj->params().SetValue(pb_elementFrames, 0, 3.0f, 0);
        obj->params().SetValue(pb_recStart, 0, 10);
        obj->params().SetValue(pb_recEnd, 0, 20);
        // Clears after all the setup writes, so the counts of 1 and 0 below measure the gesture
        // alone.
        theHold.Clear();
        std::istringstream events(c.gesture);
        // Tokens are split at blanks, and whatever is not a letter code is parsed as a number.
        // Values after an R are still sent to the panel and must have no effect until the release:
        // "P 6 R 12 U" on Age ends at 5, not 12.
        for (std::string e; events >> e;) {
            if (e == "P") panel->beginDrag(c.spinner);
            else if (e == "R") panel->cancelDrag(c.spinner);
            else if (e == "U" || e == "X") panel->endDrag(c.spinner, e == "U");
            else panel->drag(c.spinner, std::stod(e));
        }
        EXPECT_DOUBLE_EQ(panel->number(c.spinner), c.after);
        EXPECT_EQ(obj->params().GetInt(pb_recEnd), c.otherEnd);
        // "P 6 R R U 8" expects no step although the value ends at 8. The 8 arrives after the
        // release and opens a new drag, which has not been accepted yet at this point.
        if (c.label) {
            EXPECT_EQ(theHold.UndoCount(), 1);
            EXPECT_EQ(theHold.UndoLabel(), c.label);
        } else {
            EXPECT_EQ(theHold.UndoCount(), 0) << ToUTF8(theHold.UndoLabel());
        }
        // Closes the drag that a trailing number left open, so the next row starts without one.
        // For the other rows the drag has already ended.
        panel->endDrag(c.spinner, true);
    }
}

// A drag started while a hold is already open may take back only its own change. The surrounding
// hold belongs to the caller, so neither the cancel nor the release that follows may close it.
TEST_F(PanelTest, ACancelledDragInsideAnOpenHoldLeavesTheHoldOpen) {
    addGroup(L"G", 0);
    ASSERT_TRUE(SetGroupDeleteAge(*obj, L"G", 5.0f, false));
    theHold.Clear();
    theHold.Begin();
    panel->beginDrag(kAgeEdit);
    panel->drag(kAgeEdit, 9);
    panel->cancelDrag(kAgeEdit);
    panel->endDrag(kAgeEdit, true);
    EXPECT_FLOAT_EQ(groups()[0].deleteAge(), 5.0f);
    EXPECT_TRUE(theHold.Holding());
    // Closes the hold this test opened, so that it does not outlast the test.
    theHold.Accept(L"Outer");
}

// A value set without beginDrag and endDrag has to open and accept a step by itself, and the
// spinner must then read the stored value.
TEST_F(PanelTest, ATypedGroupValueIsItsOwnStep) {
    addGroup(L"G", 3);
    const int before = theHold.UndoCount();
    panel->setValue(kOffsetEdit, 12);
    EXPECT_FLOAT_EQ(groups()[0].delay(), 12.0f);
    EXPECT_EQ(theHold.UndoCount(), before + 1);
    EXPECT_EQ(panel->number(kOffsetEdit), 12);
}

// While one end of a range is dragged past the other, the other end follows, but the drag
// remembers where it stood. In the second row End goes to 5 and takes Start from 10 to 5; back at
// 15, Start returns to 10.
TEST_F(PanelTest, LinkedRangesPushTheOtherEndAndLetItReturn) {
    struct Case {
        ParamID dragged, other;
        int otherStart, path[3];
        int otherAfter[3];
    };
    // Start 10, End 20: drag Start to 25 (End pushed to 25), then back to 15 (End back to 20).
    const Case cases[] = {
        {pb_recStart, pb_recEnd, 20, {15, 25, 15}, {20, 25, 20}},
        {pb_recEnd, pb_recStart, 10, {15, 5, 15}, {10, 5, 10}},
        {pb_explodeStart, pb_explodeEnd, 20, {30, 22, 12}, {30, 22, 20}},
    };
    for (const Case& c : cases) {
        // Chooses which pair of parameters gets the 10 to 20 range, so that the later rows do not
        // start from values an earlier drag left.
        const bool rec = c.dragged == pb_recStart || c.dragged == pb_recEnd;
        obj->params().SetValue(rec ? pb_recStart : pb_explodeStart, 0, 10);
        obj->params().SetValue(rec ? pb_recEnd : pb_explodeEnd, 0, 20);
        // The spinner is looked up through the parameter's own description, which ties the test to
        // the link between parameter and control instead of a fixed number.
        const int id = panel->control(CacheParamsDesc().GetParamDef(c.dragged)->ui.controlIDs[0])->id;
        panel->beginDrag(id);
        for (int k = 0; k < 3; ++k) {
            panel->drag(id, c.path[k]);
            EXPECT_EQ(obj->params().GetInt(c.other), c.otherAfter[k]) << "param " << c.dragged << " step " << k;
        }
        panel->endDrag(id, true);
    }
    // After the drag there is no memory: a typed start above the end pushes it for good.
    obj->params().SetValue(pb_recStart, 0, 10);
    obj->params().SetValue(pb_recEnd, 0, 20);
    // Typing 30 over an End of 20 moves End to 30. Typing 5 afterwards leaves it there, because
    // the 20 was kept for the length of a drag only.
    panel->setValue(1044, 30);
    panel->setValue(1044, 5);
    EXPECT_EQ(obj->params().GetInt(pb_recEnd), 30);
}

TEST_F(PanelTest, GroupCommandsWithAndWithoutShift) {
    obj->elementSelection() = ElementSet{0, 2};
    // The presenter answers the group name dialog from this list, and an empty optional stands for
    // Cancel.
    presenter.names = {std::wstring(L"Walls")};
    panel->click(kNewGroupButton);
    ASSERT_EQ(groups().size(), 1);
    EXPECT_EQ(groups()[0].elements(), (ElementSet{0, 2}));
    presenter.names = {std::wstring(L"Empty")};
    // With the modifier set, the new group stays empty even though elements 0 and 2 are still
    // selected.
    panel->click(kNewGroupButton, {true});
    ASSERT_EQ(groups().size(), 2);
    EXPECT_TRUE(groups()[1].elements().empty());
    EXPECT_EQ(panel->listItems(kGroupList), (std::vector<std::wstring>{L"Walls (2 nodes)", L"Empty (0 nodes)"}));
    // Cancel in the name dialog adds nothing.
    presenter.names = {std::nullopt};
    panel->click(kNewGroupButton);
    EXPECT_EQ(groups().size(), 2);
    // Without a selected group only the list commands react.
    groups().deselect();
    panel->refreshGroupArea();
    panel->click(kUpButton);
    panel->click(kRemoveGroupButton);
    EXPECT_EQ(groups().size(), 2);
    // Removing with the modifier acts on the whole list and needs no selected group, unlike the
    // plain click just before it.
    panel->click(kRemoveGroupButton, {true});
    EXPECT_EQ(groups().size(), 0);
    EXPECT_EQ(theHold.UndoLabel(), L"Remove All Groups");
}

TEST_F(PanelTest, GroupListSelectionAndDoubleClick) {
    addGroup(L"A", 0);
    addGroup(L"B", 3);
    ASSERT_TRUE(SetGroupElements(*obj, L"A", ElementSet{1}, false, false));
    panel->selectListItems(kGroupList, {0});
    EXPECT_EQ(panel->listSelection(kGroupList), (std::vector<bool>{true, false}));
    // Group A has mode 0 and B has mode 3, so a visible age field shows that the group area
    // followed the selection from the list.
    EXPECT_TRUE(panel->visible(kAgeEdit));
    // A double click turns the group's elements into the element selection of the object.
    panel->doubleClickItem(kGroupList, 0);
    EXPECT_EQ(obj->elementSelection(), ElementSet{1});
    EXPECT_EQ(panel->listItems(kGroupList)[0], L"A (1 node)");
}

TEST_F(PanelTest, NodeListCommandsAndTheirLabels) {
    std::vector<INode*> nodes;
    for (int i = 0; i < 3; ++i) {
        INode* n = ip.GetScene().CreateNode(nullptr, L"N" + std::to_wstring(i));
        obj->params().Append(pb_nodes, n);
        nodes.push_back(n);
    }
    panel->refreshNodeList();
    EXPECT_EQ(panel->listItems(kNodeList), (std::vector<std::wstring>{L"N0", L"N1", L"N2"}));
    // A deleted scene node keeps its place in the list: the row turns into "<Deleted>" and the
    // parameter still counts three entries.
    ip.GetScene().DeleteNode(nodes[1]);
    panel->refreshNodeList();
    EXPECT_EQ(panel->listItems(kNodeList)[1], L"<Deleted>");

    panel->click(kRemoveNodesButton); // nothing selected, no SHIFT: nothing happens
    EXPECT_EQ(obj->params().Count(pb_nodes), 3);
    panel->clickListItem(kNodeList, 2, {});
    // The first modifier extends the selection from the last clicked row, here from 2 back to 0,
    // which takes in row 1. The second one, used next, toggles a single row and leaves the others
    // alone.
    panel->clickListItem(kNodeList, 0, Modifiers{true, false});
    EXPECT_EQ(panel->listSelection(kNodeList), (std::vector<bool>{true, true, true}));
    panel->clickListItem(kNodeList, 1, Modifiers{false, true});
    EXPECT_EQ(panel->listSelection(kNodeList), (std::vector<bool>{true, false, true}));
    panel->click(kRemoveNodesButton);
    EXPECT_EQ(obj->params().Count(pb_nodes), 1);
    EXPECT_EQ(theHold.UndoLabel(), L"Remove node(s)");
    panel->click(kSelectAllNodesButton);
    // Only the entry of the deleted node is left. Removing everything that remains is recorded
    // under a different label than removing part of the list.
    panel->click(kRemoveNodesButton);
    EXPECT_EQ(obj->params().Count(pb_nodes), 0);
    EXPECT_EQ(theHold.UndoLabel(), L"Empty node list");
    // Takes back the last removal only, so one row returns and not three. The list must show it
    // without a refresh call.
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(panel->listItems(kNodeList).size(), 1u);
}

TEST_F(PanelTest, NodeListWaitsThroughBulkEdits) {
    panel->hostNotify(HostNotification::BulkEditBegins);
    obj->params().Append(pb_nodes, ip.GetScene().CreateNode(nullptr, L"Late"));
    // A refresh during a bulk edit must leave the list as it is. The closing notification then has
    // to bring in the pending change without another request.
    panel->refreshNodeList();
    EXPECT_TRUE(panel->listItems(kNodeList).empty());
    panel->hostNotify(HostNotification::BulkEditEnds);
    EXPECT_EQ(panel->listItems(kNodeList), std::vector<std::wstring>{L"Late"});
}

TEST_F(PanelTest, CacheFileButtonsAndStatus) {
    EXPECT_EQ(panel->text(kFileField), L"cubes.tsc");
    // The field shows the bare file name, while its tooltip carries the full path.
    EXPECT_EQ(panel->tooltip(kFileField), cubes.wstring());
    EXPECT_EQ(panel->text(kInfoFrames), L"11");
    EXPECT_EQ(panel->text(kStatusField).substr(0, 2), L"F:");
    panel->click(kUnloadButton);
    EXPECT_EQ(panel->text(kFileField), L"<None>");
    EXPECT_EQ(panel->text(kStatusField), L"No cache file.");
    EXPECT_EQ(panel->text(kInfoFrames), L"");
    EXPECT_EQ(theHold.UndoLabel(), L"Unload Cache");
    // Undo restores the file parameter, and the panel must follow without being told.
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(panel->text(kFileField), L"cubes.tsc");
}

TEST_F(PanelTest, RangeButtonsTakeTheAnimationRange) {
    // The animation range is given in ticks but the parameters hold frames, so the buttons must
    // divide by the ticks per frame: 5 and 40 come back as plain frame numbers.
    ip.SetAnimRange(Interval(5 * ip.GetTicksPerFrame(), 40 * ip.GetTicksPerFrame()));
    panel->click(kRecordRangeButton);
    EXPECT_EQ(obj->params().GetInt(pb_recStart), 5);
    EXPECT_EQ(obj->params().GetInt(pb_recEnd), 40);
    EXPECT_EQ(theHold.UndoLabel(), L"Set Record Range");
    // This rollout starts collapsed, so it is opened before its button is clicked.
    panel->setExpanded(kMapExplode, true);
    panel->click(kExplodeRangeButton);
    EXPECT_EQ(obj->params().GetInt(pb_explodeEnd), 40);
}

TEST_F(PanelTest, ClosingForgetsTheObject) {
    obj->EndEditParams();
    EXPECT_FALSE(panel->isOpen());
    // The object keeps a pointer to the panel while it is being edited. Closing must reset it, or
    // later group edits would reach for a panel that no longer shows this object.
    EXPECT_EQ(obj->groupEdit().panel, nullptr);
    EXPECT_FALSE(panel->enabled(kNewGroupButton));
    obj->BeginEditParams(*panel); // the fixture's TearDown ends it again
    EXPECT_TRUE(panel->isOpen());
}
