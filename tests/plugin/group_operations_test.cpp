/*
 * Runs the group and selection edits of a cache object and checks their result, undo step, refresh
 * and effect on an open panel. The table returned by Cases names an edit and what it should do to
 * a Snapshot of the fixture's state; the first test takes each row through edit, undo, redo and
 * undo again. The remaining tests cover what a row cannot express, such as dialog contents, panel
 * updates, one step for a whole spinner drag and records that outlive their object. All of them
 * share the global hold, whose undo count must start at zero.
 */
#include "cachefile/registry.h"
#include "host/anim/controller.h"
#include "host/interface.h"
#include "host/undo.h"
#include "plugin/cache_object.h"
#include "plugin/group_operations.h"
#include "tests/plugin/scripted_group_dialogs.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace TesselTools;
using grouptest::RecordingPanel;
using grouptest::ScriptedGroupDialogs;

namespace {

// A second time at which to read the frame entries. The fixture's keyed entry is 2 at time 0 and 4
// here, so an animation flattened to a constant would show.
constexpr TimeValue kLater = 3000;

// Everything an edit may change, compared field by field.
struct Snapshot {
    // A copy of the list, so edits made after the snapshot do not reach it.
    std::vector<ElementGroup> groups;
    int32_t selected = -1;
    // These two and frameControllers run in parallel, with one item per frame entry.
    std::vector<float> framesAt0, framesLater;
    // Compared by address, so undoing a removal must bring back the very same controller and not
    // an equal one. The pointers are not owned and are not followed.
    std::vector<const FloatController*> frameControllers;
    ElementSet selection;
    bool operator==(const Snapshot&) const = default;
};

// GoogleTest finds this by argument lookup and prints it when two snapshots differ. Names are
// narrowed character by character, which suits the plain ASCII names used here.
void PrintTo(const Snapshot& s, std::ostream* os) {
    for (const ElementGroup& g : s.groups) {
        *os << std::string(g.name().begin(), g.name().end()) << (g.enabled() ? "" : "(off)") << " mode "
            << int(g.mode()) << " {";
        for (int32_t e : g.elements()) *os << ' ' << e;
        *os << " } ";
    }
    *os << "selected " << s.selected << ", frames";
    // Each entry prints as its value at 0, a slash and its value at kLater, with a "c" if it has a
    // controller. The fixture gives 1.5/1.5 2/4c 3.5/3.5.
    for (size_t i = 0; i < s.framesAt0.size(); ++i)
        *os << ' ' << s.framesAt0[i] << '/' << s.framesLater[i] << (s.frameControllers[i] ? "c" : "");
    *os << ", selection {";
    for (int32_t e : s.selection) *os << ' ' << e;
    *os << " }";
}

Snapshot Take(const tsCache_obj& obj) {
    Snapshot s;
    s.groups = obj.playbackState().groups.groups();
    s.selected = obj.playbackState().groups.selectedIndex();
    const IParamBlock2& b = obj.params();
    // Entries are read through the parameter block, so a controlled entry yields its animated
    // value at each of the two times.
    for (int i = 0; i < b.Count(pb_elementFrames); ++i) {
        s.framesAt0.push_back(b.GetFloat(pb_elementFrames, 0, i));
        s.framesLater.push_back(b.GetFloat(pb_elementFrames, kLater, i));
        s.frameControllers.push_back(b.GetController(pb_elementFrames, i));
    }
    s.selection = obj.elementSelection();
    return s;
}

// The reference points into the snapshot's vector, so it must not be kept across adding or erasing
// a group.
ElementGroup& Group(Snapshot& s, const wchar_t* name) {
    for (ElementGroup& g : s.groups)
        if (g.name() == name) return g;
    // A misspelt name in the table ends the test with this message instead of changing nothing.
    throw std::logic_error("no such group in the snapshot");
}

// Erases from all three lists, since one left out would shift every later entry against the
// others.
void EraseFrame(Snapshot& s, size_t i) {
    s.framesAt0.erase(s.framesAt0.begin() + long(i));
    s.framesLater.erase(s.framesLater.begin() + long(i));
    s.frameControllers.erase(s.frameControllers.begin() + long(i));
}

// A new group's frame entry starts at 0 with no controller, at either time.
void AppendFrame(Snapshot& s) {
    s.framesAt0.push_back(0.0f);
    s.framesLater.push_back(0.0f);
    s.frameControllers.push_back(nullptr);
}

// Change messages that reach the object's dependents, by part.
class Listener : public ReferenceTarget {
public:
    // Holding a reference to the target makes this a dependent, which is how the object's messages
    // arrive.
    explicit Listener(ReferenceTarget& target) { SetReference(0, &target); }
    std::vector<PartID> parts;

protected:
    RefResult NotifyRefChanged(ReferenceTarget*, RefMessage message, PartID part) override {
        // Other messages are ignored, so an empty list means that no change was announced.
        if (message == REFMSG_CHANGE) parts.push_back(part);
        return REF_STOP;
    }
};

// None expects no redraw and no message. Group expects one redraw and a cleared evaluation stamp,
// so the groups are worked out again. Selection expects one redraw, a selection message and a
// dropped mesh, but keeps the stamp.
enum class Refresh { None, Group, Selection };

// A four-element cache and an object playing it with three groups: A {0, 1}, B {1, 2}
// (selected, mode delete) and C (empty, disabled); frame entries 1.5, a keyed controller
// (2 at 0, 4 at kLater) and 3.5; elements 2 and 3 selected.
class GroupOperationsTest : public ::testing::Test {
protected:
    // Also called by hand between the rows of the table, so it has to reset everything an edit can
    // touch.
    void SetUp() override {
        SetCOREInterface(&ip);
        CacheReaderRegistry::instance().clear();
        theHold.Clear();
        // New dialogs, so that neither answers nor records of shown dialogs carry over.
        dialogs = ScriptedGroupDialogs();
        cubes = dir / "cubes.tsc";
        tsfixture::MovingCubes(4, 11).writeTo(cubes);
        obj = std::make_shared<tsCache_obj>();
        obj->params().SetValue(pb_fileName, 0, cubes.wstring());

        ElementGroupList& groups = obj->playbackState().groups;
        groups.appendNamed(L"A");
        groups.appendNamed(L"B");
        groups.appendNamed(L"C");
        groups[0].setElements({0, 1});
        groups[1].setElements({1, 2});
        groups[1].setMode(GroupMode::Delete);
        groups[2].setEnabled(false);
        // The middle group is selected, so removing or moving a neighbour tests whether the index
        // follows the group.
        groups.select(1);

        IParamBlock2& b = obj->params();
        // Entry 1, the selected group's, is skipped by the two values below because it gets the
        // controller.
        b.SetCount(pb_elementFrames, 3);
        b.SetValue(pb_elementFrames, 0, 1.5f, 0);
        b.SetValue(pb_elementFrames, 0, 3.5f, 2);
        auto keyed = std::make_shared<KeyframeFloatController>();
        keyed->SetKey({0, 2.0f});
        keyed->SetKey({kLater, 4.0f});
        b.SetController(pb_elementFrames, 1, keyed);

        obj->elementSelection() = {2, 3};
        // Loads the cache and leaves an evaluation stamp. ExpectRefresh needs that stamp to be
        // there, as it takes a missing one for a group refresh.
        obj->UpdateMesh(0);
        ASSERT_TRUE(obj->playbackState().lastEvaluated.has_value());
        // Attached last, so the changes made while setting up are not among the recorded parts.
        listener = std::make_unique<Listener>(*obj);
    }
    void TearDown() override {
        // The listener refers to the object by plain pointer and so goes first. The hold is
        // emptied before the object is released, and the registry after it.
        listener.reset();
        theHold.Clear();
        obj.reset();
        CacheReaderRegistry::instance().clear();
        SetCOREInterface(nullptr);
    }

    // Checks what an edit refreshed since SetUp.
    void ExpectRefresh(Refresh refresh, int redrawsBefore) {
        const bool evaluated = obj->playbackState().lastEvaluated.has_value();
        // Looks for the exact combination of the two part flags anywhere in the list, as an edit
        // may send other parts as well.
        const bool selectionSent = std::find(listener->parts.begin(), listener->parts.end(),
                                             PART_SELECT | PART_DISPLAY) != listener->parts.end();
        // Exactly one redraw: an edit that touches several things must still refresh the viewports
        // once.
        EXPECT_EQ(ip.RedrawCount() - redrawsBefore, refresh == Refresh::None ? 0 : 1);
        EXPECT_EQ(evaluated, refresh != Refresh::Group) << "evaluation stamp";
        EXPECT_EQ(selectionSent, refresh == Refresh::Selection);
        if (refresh == Refresh::Selection) {
            // The dropped build time makes the next update build again even at the same time.
            EXPECT_EQ(obj->lastBuiltTime(), -1);
        }
        if (refresh == Refresh::None) {
            EXPECT_TRUE(listener->parts.empty());
        }
    }

    Interface ip;
    tsfixture::TempDir dir;
    std::filesystem::path cubes;
    std::shared_ptr<tsCache_obj> obj;
    std::unique_ptr<Listener> listener;
    ScriptedGroupDialogs dialogs;
};

struct Case {
    const char* what;
    // Takes the object and dialogs as arguments because both are made anew for each row.
    std::function<bool(tsCache_obj&, ScriptedGroupDialogs&)> edit;
    // What the edit should return. True does not imply a change: a delay set to the value it
    // already has succeeds and leaves no undo step.
    bool result;
    std::wstring label;                   // empty: no undo step
    std::function<void(Snapshot&)> after; // from the state before; null: unchanged
    Refresh refresh;
};

// Runs an edit inside a hold the caller opened and accepts as "Outer".
template <class F>
bool InOuterHold(F f) {
    // The edit finds this hold open and leaves accepting it to the caller, so the undo step
    // carries the caller's label.
    theHold.Begin();
    f();
    theHold.Accept(L"Outer");
    // Lets the wrapped call serve as a table edit, which must return a bool.
    return true;
}

// Each row starts from the fixture's state. For example, the click row hits {0, 1} while {2, 3} is
// selected; only the first hit counts, which gives {0, 2, 3}. The region row takes both of its
// hits away and leaves nothing.
const std::vector<Case>& Cases() {
    using D = ScriptedGroupDialogs;
    using S = Snapshot;
    // Out-of-range options are clamped, not refused: mode 9 becomes SetMatID and material ID 150
    // becomes 98. A change that cannot show yet, such as an option of a disabled group or an age
    // while by age is off, still makes an undo step but no refresh. A value that stays the same
    // makes neither, and a group that does not exist makes the edit return false.
    static const std::vector<Case> cases = {
        // Group options.
        {"enable a disabled group", [](tsCache_obj& o, D&) { return SetGroupEnabled(o, L"C", true); }, true,
         L"Toggle Group", [](S& s) { Group(s, L"C").setEnabled(true); }, Refresh::Group},
        {"toggle enabled", [](tsCache_obj& o, D&) { return ToggleGroupEnabled(o, L"A"); }, true, L"Toggle Group",
         [](S& s) { Group(s, L"A").setEnabled(false); }, Refresh::Group},
        {"respect activation", [](tsCache_obj& o, D&) { return SetGroupRespectActivation(o, L"A", false); }, true,
         L"Toggle Group Trigger", [](S& s) { Group(s, L"A").setRespectActivation(false); }, Refresh::Group},
        {"mode, clamped", [](tsCache_obj& o, D&) { return SetGroupMode(o, L"B", 9); }, true, L"Group Mode",
         [](S& s) { Group(s, L"B").setMode(GroupMode::SetMatID); }, Refresh::Group},
        {"mode of a disabled group", [](tsCache_obj& o, D&) { return SetGroupMode(o, L"C", 0); }, true,
         L"Group Mode", [](S& s) { Group(s, L"C").setMode(GroupMode::Delete); }, Refresh::None},
        {"delay", [](tsCache_obj& o, D&) { return SetGroupDelay(o, L"A", 2.5f); }, true, L"Group Offset",
         [](S& s) { Group(s, L"A").setDelay(2.5f); }, Refresh::Group},
        {"delay unchanged", [](tsCache_obj& o, D&) { return SetGroupDelay(o, L"A", 0.0f); }, true, L"", nullptr,
         Refresh::None},
        {"material ID, clamped", [](tsCache_obj& o, D&) { return SetGroupMatID(o, L"A", 150); }, true,
         L"Group MatID", [](S& s) { Group(s, L"A").setGroupMatID(98); }, Refresh::Group},
        {"by age", [](tsCache_obj& o, D&) { return SetGroupDeleteByAge(o, L"B", true); }, true, L"Group By Age",
         [](S& s) { Group(s, L"B").setDeleteByAge(true); }, Refresh::Group},
        {"age while by age is off", [](tsCache_obj& o, D&) { return SetGroupDeleteAge(o, L"B", 4.0f); }, true,
         L"Group Age", [](S& s) { Group(s, L"B").setDeleteAge(4.0f); }, Refresh::None},
        {"by distance", [](tsCache_obj& o, D&) { return SetGroupDeleteByDistance(o, L"B", true); }, true,
         L"Group By Distance", [](S& s) { Group(s, L"B").setDeleteByDistance(true); }, Refresh::Group},
        {"distance while by distance is off",
         [](tsCache_obj& o, D&) { return SetGroupDeleteDistance(o, L"B", 7.5f); }, true, L"Group Distance",
         [](S& s) { Group(s, L"B").setDeleteDistance(7.5f); }, Refresh::None},
        {"option of a missing group", [](tsCache_obj& o, D&) { return SetGroupDelay(o, L"X", 1.0f); }, false, L"",
         nullptr, Refresh::None},

        // Adding.
        {"add a default group from the selection",
         [](tsCache_obj& o, D&) { return AddGroup(o, L"", true, true); }, true, L"Add Group",
         [](S& s) {
             // An empty name without a dialog yields the next default name. With both flags true
             // the group takes the selected elements {2, 3} and B stays the selected group; with
             // both false, as in the rows below, it is empty and becomes the selected one.
             s.groups.emplace_back(L"Group001");
             s.groups.back().setElements({2, 3});
             AppendFrame(s);
         },
         Refresh::Group},
        {"add a named group", [](tsCache_obj& o, D&) { return AddGroup(o, L"D", false, false); }, true,
         L"Add Group",
         [](S& s) {
             s.groups.emplace_back(L"D");
             // The new group comes after A, B and C, so its index is 3.
             s.selected = 3;
             AppendFrame(s);
         },
         Refresh::Group},
        {"add by the name dialog until a free name",
         [](tsCache_obj& o, D& d) {
             // A is in use and the empty answer is no name, so the dialog comes back twice before
             // E is accepted. The refused answers leave no undo steps of their own.
             d.names = {L"A", L"", L"E"};
             return AddGroup(o, L"", false, false, &d);
         },
         true, L"Add Group",
         [](S& s) {
             s.groups.emplace_back(L"E");
             s.selected = 3;
             AppendFrame(s);
         },
         Refresh::Group},
        {"add, name dialog cancelled", [](tsCache_obj& o, D& d) { return AddGroup(o, L"", false, false, &d); },
         false, L"", nullptr, Refresh::None},
        {"add a used name", [](tsCache_obj& o, D&) { return AddGroup(o, L"A", false, false); }, false, L"",
         nullptr, Refresh::None},
        {"a failing edit cancels the hold it used",
         [](tsCache_obj& o, D&) {
             // B exists, so AddGroup fails and cancels the open hold. That also takes back the
             // selection of element 0 made just before, which is why the state is expected
             // unchanged. The selection's redraw and message have gone out by then, hence the
             // Selection refresh.
             theHold.Begin();
             SetElementSelection(o, {0});
             return AddGroup(o, L"B", false, false);
         },
         false, L"", nullptr, Refresh::Selection},

        // Removing.
        {"remove the selected group with its animated frame entry",
         [](tsCache_obj& o, D&) { return RemoveGroup(o, L"B"); }, true, L"Remove Group",
         [](S& s) {
             s.groups.erase(s.groups.begin() + 1);
             // The selected group is gone and no neighbour takes its place.
             s.selected = -1;
             // Drops the keyed entry. Undo then has to restore its controller, which the snapshot
             // checks by address.
             EraseFrame(s, 1);
         },
         Refresh::Group},
        {"remove a group before the selected one", [](tsCache_obj& o, D&) { return RemoveGroup(o, L"A"); }, true,
         L"Remove Group",
         [](S& s) {
             s.groups.erase(s.groups.begin());
             // B is still the selected group, but its index falls from 1 to 0.
             s.selected = 0;
             EraseFrame(s, 0);
         },
         Refresh::Group},
        {"remove a missing group", [](tsCache_obj& o, D&) { return RemoveGroup(o, L"X"); }, false, L"", nullptr,
         Refresh::None},
        {"remove all groups",
         [](tsCache_obj& o, D&) {
             // Gives no result that could be tested, so the row returns true itself.
             RemoveAllGroups(o, true);
             return true;
         },
         true, L"Remove All Groups",
         [](S& s) {
             s.groups.clear();
             s.selected = -1;
             // The frame entries go with the groups, so no entry is left for a group added later
             // to inherit.
             s.framesAt0.clear();
             s.framesLater.clear();
             s.frameControllers.clear();
         },
         Refresh::Group},

        // Renaming.
        {"rename", [](tsCache_obj& o, D&) { return RenameGroup(o, L"B", L"Rocks 2"); }, true, L"Rename Group",
         [](S& s) { Group(s, L"B").setName(L"Rocks 2"); }, Refresh::None},
        {"rename by the name dialog",
         [](tsCache_obj& o, D& d) {
             // With an empty new name and a dialog, the dialog's answer becomes the name.
             d.names = {L"Bee"};
             return RenameGroup(o, L"B", L"", &d);
         },
         true, L"Rename Group", [](S& s) { Group(s, L"B").setName(L"Bee"); }, Refresh::None},
        {"rename, dialog cancelled", [](tsCache_obj& o, D& d) { return RenameGroup(o, L"B", L"", &d); }, false,
         L"", nullptr, Refresh::None},
        {"rename to a used name", [](tsCache_obj& o, D&) { return RenameGroup(o, L"B", L"A"); }, false, L"",
         nullptr, Refresh::None},
        {"rename to an empty name by the dialog",
         [](tsCache_obj& o, D& d) {
             // An empty answer is not taken as a name: B keeps its own and no undo step is left.
             d.names = {L""};
             return RenameGroup(o, L"B", L"", &d);
         },
         false, L"", nullptr, Refresh::None},
        {"rename to the same name", [](tsCache_obj& o, D&) { return RenameGroup(o, L"B", L"B"); }, true, L"",
         nullptr, Refresh::None},

        // Moving: the frame entries stay where they are.
        {"move the selected group up", [](tsCache_obj& o, D&) { return MoveGroup(o, L"B", -1); }, true,
         L"Move Group",
         [](S& s) {
             std::swap(s.groups[0], s.groups[1]);
             // The selection follows B from index 1 to 0. The frame lists are left out on purpose,
             // so a swapped entry would fail the comparison.
             s.selected = 0;
         },
         Refresh::Group},
        {"move the last group down", [](tsCache_obj& o, D&) { return MoveGroup(o, L"C", 1); }, true, L"", nullptr,
         Refresh::None},
        {"move nowhere", [](tsCache_obj& o, D&) { return MoveGroup(o, L"A", 0); }, false, L"", nullptr,
         Refresh::None},

        // Element sets.
        {"set elements", [](tsCache_obj& o, D&) { return SetGroupElements(o, L"A", {3}, false, false); }, true,
         L"Group Nodes", [](S& s) { Group(s, L"A").setElements({3}); }, Refresh::Group},
        {"add elements exclusively",
         [](tsCache_obj& o, D&) { return SetGroupElements(o, L"A", {2}, true, true); }, true, L"Group Nodes",
         [](S& s) {
             // Adding {2} to {0, 1} gives {0, 1, 2}. Exclusive means that no other group keeps any
             // of these, so B loses both 1 and 2.
             Group(s, L"A").setElements({0, 1, 2});
             Group(s, L"B").setElements({});
         },
         Refresh::Group},
        {"set the same elements", [](tsCache_obj& o, D&) { return SetGroupElements(o, L"A", {1, 0}, false, false); },
         true, L"", nullptr, Refresh::None},
        {"set elements of a disabled group",
         [](tsCache_obj& o, D&) { return SetGroupElements(o, L"C", {0}, false, false); }, true, L"Group Nodes",
         [](S& s) { Group(s, L"C").setElements({0}); }, Refresh::None},
        {"remove elements", [](tsCache_obj& o, D&) { return RemoveGroupElements(o, L"B", {2, 3}); }, true,
         L"Remove Group Nodes", [](S& s) { Group(s, L"B").setElements({1}); }, Refresh::Group},
        {"remove elements the group lacks", [](tsCache_obj& o, D&) { return RemoveGroupElements(o, L"B", {3}); },
         true, L"", nullptr, Refresh::None},
        {"remove from others", [](tsCache_obj& o, D&) { return RemoveFromOthers(o, L"A"); }, true, L"Group Nodes",
         [](S& s) { Group(s, L"B").setElements({2}); }, Refresh::Group},
        {"remove an empty group from others", [](tsCache_obj& o, D&) { return RemoveFromOthers(o, L"C"); }, true,
         L"", nullptr, Refresh::None},
        {"set elements by the dialog",
         [](tsCache_obj& o, D& d) {
             // The picked set replaces B's {1, 2} instead of being joined to it.
             d.picks = {ElementPick{{0, 3}, L"cube*"}};
             return SetGroupElementsByDialog(o, L"B", d);
         },
         true, L"Group Nodes", [](S& s) { Group(s, L"B").setElements({0, 3}); }, Refresh::Group},
        {"set elements, dialog cancelled",
         [](tsCache_obj& o, D& d) { return SetGroupElementsByDialog(o, L"B", d); }, false, L"", nullptr,
         Refresh::None},

        // Element selection.
        {"select group elements", [](tsCache_obj& o, D&) { return SelectGroupElements(o, L"A"); }, true,
         L"Select Group Nodes", [](S& s) { s.selection = {0, 1}; }, Refresh::Selection},
        {"select elements of a missing group", [](tsCache_obj& o, D&) { return SelectGroupElements(o, L"X"); },
         false, L"", nullptr, Refresh::None},
        {"select by name",
         [](tsCache_obj& o, D& d) {
             // Replaces the selection {2, 3} as a whole.
             d.picks = {ElementPick{{1}, L"x"}};
             return SelectElementsByName(o, d);
         },
         true, L"Group Nodes", [](S& s) { s.selection = {1}; }, Refresh::Selection},
        {"select by name, the same elements",
         [](tsCache_obj& o, D& d) {
             // The same set the fixture selected, so the edit succeeds without an undo step or a
             // refresh.
             d.picks = {ElementPick{{2, 3}, L""}};
             return SelectElementsByName(o, d);
         },
         true, L"", nullptr, Refresh::None},
        {"script selection outside a hold is not undoable",
         [](tsCache_obj& o, D&) {
             // No hold is open here and this call does not open one, so the change is made without
             // a record.
             SetElementSelection(o, {0});
             return true;
         },
         true, L"", [](S& s) { s.selection = {0}; }, Refresh::Selection},
        {"script selection inside a hold",
         [](tsCache_obj& o, D&) { return InOuterHold([&] { SetElementSelection(o, {0}); }); }, true, L"Outer",
         [](S& s) { s.selection = {0}; }, Refresh::Selection},
        {"select all", [](tsCache_obj& o, D&) { return InOuterHold([&] { SelectAllElements(o); }); }, true,
         L"Outer", [](S& s) { s.selection = {0, 1, 2, 3}; }, Refresh::Selection},
        {"invert", [](tsCache_obj& o, D&) { return InOuterHold([&] { InvertElementSelection(o); }); }, true,
         L"Outer", [](S& s) { s.selection = {0, 1}; }, Refresh::Selection},
        {"clear", [](tsCache_obj& o, D&) { return InOuterHold([&] { ClearElementSelection(o); }); }, true,
         L"Outer", [](S& s) { s.selection = {}; }, Refresh::Selection},
        {"a click selects the first hit only",
         [](tsCache_obj& o, D&) { return InOuterHold([&] { SelectElementsByHit(o, {0, 1}, true, false); }); },
         true, L"Outer", [](S& s) { s.selection = {0, 2, 3}; }, Refresh::Selection},
        {"a region deselects every hit",
         [](tsCache_obj& o, D&) { return InOuterHold([&] { SelectElementsByHit(o, {3, 2}, false, true); }); },
         true, L"Outer", [](S& s) { s.selection = {}; }, Refresh::Selection},

    };
    return cases;
}

} // namespace

TEST_F(GroupOperationsTest, EveryEditUndoesToTheStateBeforeAndRedoesToTheStateAfter) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        // Every row gets a fresh fixture. The first pass ends the one GoogleTest set up, and
        // GoogleTest's own TearDown ends the last.
        TearDown();
        SetUp();
        const Snapshot before = Take(*obj);
        // The expectation is the real state with the row's change applied, so anything the edit
        // alters beyond that shows as a difference.
        Snapshot expected = before;
        if (c.after) c.after(expected);
        const int redraws = ip.RedrawCount();

        EXPECT_EQ(c.edit(*obj, dialogs), c.result);
        const Snapshot after = Take(*obj);
        EXPECT_EQ(after, expected);
        EXPECT_FALSE(theHold.Holding()) << "every edit closes the hold it used";
        // The flag must be down again, or the next edit would take its groups as already recorded.
        EXPECT_FALSE(obj->groupEdit().held);
        // Must come before the undo below, which could itself touch the stamp and the recorded
        // messages.
        ExpectRefresh(c.refresh, redraws);
        // Rows without a label stop here: there is nothing to undo, and the stack must show that.
        if (c.label.empty()) {
            EXPECT_EQ(theHold.UndoCount(), 0);
            continue;
        }
        ASSERT_EQ(theHold.UndoCount(), 1);
        EXPECT_EQ(theHold.UndoLabel(), c.label);

        const int redrawsBeforeUndo = ip.RedrawCount();
        ASSERT_TRUE(theHold.Undo());
        EXPECT_EQ(Take(*obj), before) << "undone";
        ASSERT_TRUE(theHold.Redo());
        EXPECT_EQ(Take(*obj), after) << "redone";
        // A second undo shows that the redo left the record able to restore the earlier state
        // again.
        ASSERT_TRUE(theHold.Undo());
        EXPECT_EQ(Take(*obj), before) << "undone again";
        EXPECT_EQ(ip.RedrawCount(), redrawsBeforeUndo) << "undo and redo leave the viewports alone";
    }
}

TEST_F(GroupOperationsTest, DialogsOpenWithWhatTheEditsHandThem) {
    // The name dialog proposes the next default name, then shows the refused answer again.
    dialogs.names = {L"A", L""};
    // A is in use and the empty answer is refused. The third showing finds no answer left, which
    // counts as a cancel, so nothing is added.
    EXPECT_FALSE(AddGroup(*obj, L"", false, false, &dialogs));
    EXPECT_EQ(dialogs.namesShown, (std::vector<std::wstring>{L"Group001", L"A", L""}));
    dialogs.names = {std::nullopt};
    // The script was replaced, so reading starts again at its first answer.
    dialogs.nextName = 0;
    EXPECT_FALSE(RenameGroup(*obj, L"B", L"", &dialogs));
    // Renaming proposes the group's present name.
    EXPECT_EQ(dialogs.namesShown.back(), L"B");

    // The group's dialog remembers its filter; selecting by name never does.
    dialogs.picks = {ElementPick{{0}, L"cube1*"}, std::nullopt, std::nullopt};
    // Only this dialog is answered; the two after it are cancelled and change nothing.
    ASSERT_TRUE(SetGroupElementsByDialog(*obj, L"B", dialogs));
    EXPECT_FALSE(SetGroupElementsByDialog(*obj, L"A", dialogs));
    EXPECT_FALSE(SelectElementsByName(*obj, dialogs));
    ASSERT_EQ(dialogs.picksShown.size(), 3u);
    // Points into the list of shown dialogs, which no longer grows from here on.
    const ElementPickRequest& first = dialogs.picksShown[0];
    EXPECT_EQ(first.title, L"Select group elements");
    EXPECT_EQ(first.prompt, L"Select elements to add to this group");
    EXPECT_EQ(first.filter, L"");
    EXPECT_EQ(first.selection, ElementSet({1, 2}));
    ASSERT_NE(first.reader, nullptr);
    EXPECT_EQ(first.reader->cacheNumNodes(), 4);
    // The filter was entered for B and turns up for A, so it is remembered per object and not per
    // group.
    EXPECT_EQ(dialogs.picksShown[1].filter, L"cube1*");
    EXPECT_EQ(dialogs.picksShown[1].selection, ElementSet({0, 1}));
    const ElementPickRequest& byName = dialogs.picksShown[2];
    EXPECT_EQ(byName.title, L"Select elements by name");
    EXPECT_EQ(byName.prompt, L"Select elements by name");
    EXPECT_EQ(byName.filter, L"");
    EXPECT_EQ(byName.selection, ElementSet({2, 3}));
    // Neither the cancelled dialog nor the selection by name overwrote the remembered filter.
    EXPECT_EQ(obj->groupEdit().elementFilter, L"cube1*");
}

TEST_F(GroupOperationsTest, WithoutALoadedCacheNoElementDialogOpens) {
    const std::filesystem::path missing = dir / "missing.tsc";
    // Two ways to have no cache: no file name at all, and a name whose file does not exist.
    for (const std::wstring& file : {std::wstring(), missing.wstring()}) {
        auto empty = std::make_shared<tsCache_obj>();
        empty->params().SetValue(pb_fileName, 0, file);
        empty->playbackState().groups.appendNamed(L"A");
        // Something has to be selected, or the emptiness checked below would prove nothing.
        empty->elementSelection() = {1};
        EXPECT_FALSE(SetGroupElementsByDialog(*empty, L"A", dialogs));
        EXPECT_FALSE(SelectElementsByName(*empty, dialogs));
        SelectAllElements(*empty);
        EXPECT_TRUE(empty->elementSelection().empty());
        empty->elementSelection() = {1};
        // With no elements known there is nothing to invert into, so {1} becomes empty instead of
        // staying as it was.
        InvertElementSelection(*empty);
        EXPECT_TRUE(empty->elementSelection().empty());
    }
    EXPECT_TRUE(dialogs.picksShown.empty());
    EXPECT_EQ(theHold.UndoCount(), 0);
}

TEST_F(GroupOperationsTest, TheOpenRolloutFollowsTheSelectedGroupAndEveryListChange) {
    RecordingPanel panel;
    // A plain pointer to a local, which is why the test sets it back to null before the panel goes
    // out of scope.
    obj->groupEdit().panel = &panel;
    ASSERT_TRUE(SetGroupDelay(*obj, L"B", 1.0f));
    ASSERT_TRUE(SetGroupDelay(*obj, L"A", 1.0f)); // not the selected group
    ASSERT_TRUE(SetGroupDeleteAge(*obj, L"B", 2.0f));
    // Three edits but two field updates, because the panel shows only the selected group.
    EXPECT_EQ(panel.fields, (std::vector<GroupField>{GroupField::Delay, GroupField::DeleteAge}));
    ASSERT_TRUE(SetGroupMode(*obj, L"B", 3));
    // A new mode refreshes a whole area of the panel instead of a single field.
    EXPECT_EQ(panel.areaRefreshes, 1);
    EXPECT_EQ(panel.rebuilds, 0);

    ASSERT_TRUE(RenameGroup(*obj, L"A", L"Z"));
    ASSERT_TRUE(MoveGroup(*obj, L"Z", 1));
    // Renaming and moving each rebuild the list, even though neither A nor Z is the selected
    // group.
    EXPECT_EQ(panel.rebuilds, 2);
    ASSERT_TRUE(theHold.Undo());
    ASSERT_TRUE(theHold.Redo());
    // Undo and redo rebuild it as well, one time each, since they put back a whole list.
    EXPECT_EQ(panel.rebuilds, 4);
    obj->groupEdit().panel = nullptr;
}

TEST_F(GroupOperationsTest, ASpinnerDragIsOneStepOfItsCaller) {
    theHold.Begin();
    // Records the list as it is before the drag and marks the object as held. It needs the open
    // hold and must come before the first change.
    PutGroupsRestore(*obj);
    EXPECT_TRUE(obj->groupEdit().held);
    // The false argument tells each edit to leave the hold alone, so the three values share the
    // record made above.
    for (float age : {5.0f, 7.0f, 9.0f})
        ASSERT_TRUE(SetGroupDeleteAge(*obj, L"B", age, false));
    EXPECT_TRUE(theHold.Holding());
    theHold.Accept(L"Group Age");
    // Accepting the hold ends the held state, so the next edit records its own step.
    EXPECT_FALSE(obj->groupEdit().held);
    ASSERT_EQ(theHold.UndoCount(), 1);
    ASSERT_TRUE(theHold.Undo());
    // Back to the age before the drag, not to 7, the last value in between.
    EXPECT_EQ(obj->playbackState().groups[1].deleteAge(), 0.0f);
    ASSERT_TRUE(theHold.Redo());
    // Redo goes straight to the last value; 5 and 7 were not recorded.
    EXPECT_EQ(obj->playbackState().groups[1].deleteAge(), 9.0f);
}

TEST_F(GroupOperationsTest, EachRecordHoldsTheWholeList) {
    // Two option changes and a removal, on three different groups, so each undo has to restore a
    // list of the right length and order.
    ASSERT_TRUE(SetGroupDelay(*obj, L"A", 1.0f));
    ASSERT_TRUE(SetGroupMatID(*obj, L"C", 4));
    ASSERT_TRUE(RemoveGroup(*obj, L"B"));
    ASSERT_EQ(theHold.UndoCount(), 3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(theHold.Undo());
    // The list object itself stays in place while undo and redo replace its contents, so this
    // reference can be used throughout.
    const ElementGroupList& groups = obj->playbackState().groups;
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].delay(), 0.0f);
    EXPECT_EQ(groups[2].groupMatID(), 0);
    EXPECT_EQ(groups.selectedIndex(), 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(theHold.Redo());
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].delay(), 1.0f);
    // With B removed again, C has moved from index 2 to 1 and carries its material ID along.
    EXPECT_EQ(groups[1].groupMatID(), 4);
}

TEST_F(GroupOperationsTest, RecordsOutlivingTheirObjectDoNothing) {
    // Two steps of different kinds, one for the groups and one for the element selection.
    ASSERT_TRUE(AddGroup(*obj, L"D", false, true));
    ASSERT_TRUE(SelectGroupElements(*obj, L"A"));
    // The listener refers to the object and must go before it. After the next line only the undo
    // records are left.
    listener.reset();
    obj.reset();
    // The stack still steps back and forth and reports success, but the records must notice that
    // their object is gone and not touch it.
    EXPECT_TRUE(theHold.Undo());
    EXPECT_TRUE(theHold.Undo());
    EXPECT_TRUE(theHold.Redo());
}

