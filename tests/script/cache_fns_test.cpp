// TS_Cache_Fns as scripts meet it: group edits with their undo labels and errors, element
// numbering, the "no cache" answers, record's file names, explode, key reduction and the
// registry report.

#include "cachefile/registry.h"
#include "host/anim/prs.h"
#include "host/anim/tcb.h"
#include "host/scene/node.h"
#include "plugin/group_operations.h"
#include "script/cache_fns.h"
#include "tests/plugin/playing_cubes.h"
#include "tests/plugin/scripted_group_dialogs.h"
#include "tests/recording/recording_scene.h"
#include "ui/size_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace TesselTools;

namespace {

// Cuts each wide character down to a char, which is enough for the plain ASCII texts printed in
// failure messages.
std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

FPValue Str(const wchar_t* s) { return FPValue::String(s); }
// Builds the array value a script would pass for a list of integers, including numbers that are
// not valid element indices.
FPValue Ints(std::vector<int32_t> v) {
    FPValue::Array items;
    for (int32_t i : v) items.push_back(FPValue::Int(i));
    return FPValue::Items(std::move(items));
}

// Each test gets an object that plays the cubes file and one scene node that shows it. Scripts are
// imitated by invoking functions through the published description, not by calling the C++
// operations.
class CacheFnsTest : public PlayingCubesTest {
protected:
    void SetUp() override {
        // The base class has to run first, because the cubes file and the scene used below come
        // from it.
        PlayingCubesTest::SetUp();
        obj = Playing(cubes);
        node = ip.GetScene().CreateNode(obj, L"Cache");
    }
    void TearDown() override {
        // Tests install a dialog object or a listener that lives on their own stack. Both hooks
        // are cleared here, before the base teardown, so that nothing can call into a local that
        // is already gone.
        SetScriptGroupDialogs(nullptr);
        SetScriptListener({});
        PlayingCubesTest::TearDown();
    }

    // Reads obj at the time of the call, so a test that assigns another object to it sends its
    // later calls there.
    FPResult Call(FunctionID id, std::vector<FPValue> positional = {},
                  std::vector<std::pair<std::wstring, FPValue>> keywords = {}) {
        return CacheFnsDesc().Invoke(id, *obj, FPArgs{std::move(positional), std::move(keywords)});
    }
    // Groups A {0, 1} (selected) and B {2}, without undo history.
    void TwoGroups() {
        ASSERT_TRUE(AddGroup(*obj, L"A", false, false));
        ASSERT_TRUE(SetGroupElements(*obj, L"A", ElementSet{0, 1}, false, false));
        ASSERT_TRUE(AddGroup(*obj, L"B", false, false));
        ASSERT_TRUE(SetGroupElements(*obj, L"B", ElementSet{2}, false, false));
        // Selects A explicitly so the starting selection does not depend on what adding B did to
        // it. The rows that select a group rely on A being the current one.
        obj->playbackState().groups.select(0);
        theHold.Clear();
    }
    const ElementGroupList& Groups() const { return obj->playbackState().groups; }

    std::shared_ptr<tsCache_obj> obj;
    INode* node = nullptr;
};

// One scripted call with its expected outcome. A non-empty error means that the call must raise
// and the result field is ignored; otherwise the result is compared.
struct EditCase {
    const char* what;
    FunctionID id;
    std::vector<FPValue> args;
    FPValue result;        // when it succeeds
    const wchar_t* label;  // the undo step it adds; null: none
    std::wstring error;    // the error it raises instead
    // The default lets rows with positional arguments only leave this member out.
    std::vector<std::pair<std::wstring, FPValue>> keywords = {};
};

// Raised by the getters and by most setters. Deleting, renaming or making unique a missing group
// answers false instead, and the table below holds both kinds.
const std::wstring kNoGroup = L"No group with that name exists";

TEST_F(CacheFnsTest, GroupEditsAnswerRecordTheirUndoStepAndRaiseTheirErrors) {
    // The undefined value fills the result of rows that raise and is the real answer of
    // deleteAllGroups, which returns nothing.
    const FPValue T = FPValue::Bool(true), F = FPValue::Bool(false), none;
    const std::wstring badMode = L"Invalid mode, expected one of : #delete, #holdin, #holdout, #delay, #setframe, #setmatid";
    // Rows start from A {0, 1} and B {2}. Script indices count from 1, so {2, 1} means elements 1
    // and 0, the set A already has, and no step is added. {0, -2} has no valid index, which
    // empties A and does count as a change. A bad mode is reported before a missing group, whereas
    // a bad material ID is reported after it.
    const std::vector<EditCase> cases = {
        {"add a named group", kFnAddGroup, {}, T, L"Add Group", L"", {{L"groupName", Str(L"C")}}},
        {"add a used name", kFnAddGroup, {}, F, nullptr, L"", {{L"groupName", Str(L"A")}}},
        {"delete", kFnDeleteGroup, {Str(L"A")}, T, L"Remove Group", L""},
        {"delete a missing group", kFnDeleteGroup, {Str(L"Z")}, F, nullptr, L""},
        {"rename", kFnRenameGroup, {Str(L"A"), Str(L"D")}, T, L"Rename Group", L""},
        {"rename to itself", kFnRenameGroup, {Str(L"A"), Str(L"A")}, T, nullptr, L""},
        {"rename to a used name", kFnRenameGroup, {Str(L"A"), Str(L"B")}, F, nullptr, L""},
        {"rename a missing group", kFnRenameGroup, {Str(L"Z"), Str(L"Q")}, F, nullptr, L""},
        {"rename to nothing without a dialog", kFnRenameGroup, {Str(L"A"), Str(L"")}, F, nullptr, L""},
        {"select another group", kFnSetSelectedGroup, {Str(L"B")}, T, nullptr, L""},
        {"select the selected group", kFnSetSelectedGroup, {Str(L"A")}, F, nullptr, L""},
        {"select a missing group", kFnSetSelectedGroup, {Str(L"Z")}, none, nullptr, kNoGroup},
        {"mode in any case", kFnSetGroupMode, {Str(L"A"), FPValue::Name(L"HoldOut")}, T, L"Group Mode", L""},
        {"a bad mode before the group", kFnSetGroupMode, {Str(L"Z"), FPValue::Name(L"hold")}, none, nullptr, badMode},
        {"a good mode of a missing group", kFnSetGroupMode, {Str(L"Z"), FPValue::Name(L"delay")}, none, nullptr, kNoGroup},
        {"set elements", kFnSetGroupElements, {Str(L"A"), Ints({1, 3})}, T, L"Group Nodes", L""},
        {"set the same elements", kFnSetGroupElements, {Str(L"A"), Ints({2, 1})}, T, nullptr, L""},
        {"set elements below 1", kFnSetGroupElements, {Str(L"A"), Ints({0, -2})}, T, L"Group Nodes", L""},
        {"set elements of a missing group", kFnSetGroupElements, {Str(L"Z"), Ints({1})}, none, nullptr, kNoGroup},
        {"add elements", kFnAddGroupElements, {Str(L"A"), Ints({3})}, T, L"Group Nodes", L""},
        {"remove elements", kFnRemoveGroupElements, {Str(L"A"), Ints({1})}, T, L"Remove Group Nodes", L""},
        {"remove elements it lacks", kFnRemoveGroupElements, {Str(L"A"), Ints({3})}, T, nullptr, L""},
        {"unique elements of a missing group", kFnMakeGroupElementsUnique, {Str(L"Z")}, F, nullptr, L""},
        {"disable", kFnSetGroupEnabled, {Str(L"A"), F}, T, L"Toggle Group", L""},
        {"2 is not true", kFnSetGroupEnabled, {Str(L"A"), FPValue::Int(2)}, T, L"Toggle Group", L""},
        {"1 is true, as it was", kFnSetGroupEnabled, {Str(L"A"), FPValue::Int(1)}, T, nullptr, L""},
        {"delay", kFnSetGroupDelay, {Str(L"A"), FPValue::Float(2.5f)}, T, L"Group Offset", L""},
        {"the same delay", kFnSetGroupDelay, {Str(L"A"), FPValue::Float(0)}, T, nullptr, L""},
        {"by age", kFnSetGroupDeleteByAge, {Str(L"A"), T}, T, L"Group By Age", L""},
        {"age", kFnSetGroupDeleteAge, {Str(L"A"), FPValue::Float(4)}, T, L"Group Age", L""},
        {"a negative age stores 0, as it was", kFnSetGroupDeleteAge, {Str(L"A"), FPValue::Float(-1)}, T, nullptr, L""},
        {"by distance", kFnSetGroupDeleteByDistance, {Str(L"A"), T}, T, L"Group By Distance", L""},
        {"distance", kFnSetGroupDeleteDistance, {Str(L"A"), FPValue::Float(3)}, T, L"Group Distance", L""},
        {"a setter of a missing group", kFnSetGroupDelay, {Str(L"Z"), FPValue::Float(1)}, none, nullptr, kNoGroup},
        {"material ID 1, as it was", kFnSetGroupMatID, {Str(L"A"), FPValue::Int(1)}, T, nullptr, L""},
        {"material ID 99", kFnSetGroupMatID, {Str(L"A"), FPValue::Int(99)}, T, L"Group MatID", L""},
        {"material ID 0", kFnSetGroupMatID, {Str(L"A"), FPValue::Int(0)}, none, nullptr,
         L"Material ID out of range (1-99) < 1 or > 99: 0"},
        {"material ID 150", kFnSetGroupMatID, {Str(L"A"), FPValue::Int(150)}, none, nullptr,
         L"Material ID out of range (1-99) < 1 or > 99: 150"},
        {"the group before the material ID", kFnSetGroupMatID, {Str(L"Z"), FPValue::Int(0)}, none, nullptr, kNoGroup},
        {"a getter of a missing group", kFnGetGroupMatID, {Str(L"Z")}, none, nullptr, kNoGroup},
        {"delete all", kFnDeleteAllGroups, {}, none, L"Remove All Groups", L""},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets up fresh groups and an empty undo history for the row, so the step count below
        // belongs to this one call.
        TwoGroups();
        // A copy by value, since the list itself is about to change.
        const std::vector<ElementGroup> before = Groups().groups();
        const FPResult r = Call(c.id, c.args, c.keywords);
        if (!c.error.empty()) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
        } else {
            ASSERT_TRUE(r.ok()) << Narrow(r.error());
            EXPECT_EQ(r.value(), c.result);
        }
        if (c.label) {
            // Exactly one step is required before it is undone, because Undo would otherwise take
            // back something other than this call.
            ASSERT_EQ(theHold.UndoCount(), 1);
            EXPECT_EQ(theHold.UndoLabel(), c.label);
            ASSERT_TRUE(theHold.Undo());
        } else {
            EXPECT_EQ(theHold.UndoCount(), 0);
        }
        // Selecting a group adds no step and so cannot be undone, which is why it is left out. For
        // the other functions, undo must restore the groups completely, and a refused call must
        // not have touched them.
        if (c.id != kFnSetSelectedGroup) {
            EXPECT_EQ(Groups().groups(), before); // undone, or unchanged
        }
        // The next row adds groups named A and B again, and adding a name that is in use fails.
        RemoveAllGroups(*obj, false);
    }
}

TEST_F(CacheFnsTest, GettersAnswerInScriptTerms) {
    TwoGroups();
    // Script numbers 1 and 3 become elements 0 and 2 inside the group and are turned back into 1
    // and 3 by the getter.
    ASSERT_TRUE(Call(kFnSetGroupElements, {Str(L"A"), Ints({1, 3})}).ok());
    const FPValue bits = Call(kFnGetGroupElements, {Str(L"A")}).value();
    EXPECT_EQ(FormatValue(bits), L"#{1, 3}"); // elements 0 and 2
    // The bit array is only as long as its highest set bit requires: three bits for script number
    // 3, and none at all once the group is empty.
    EXPECT_EQ(bits.asBits().GetSize(), 3u);
    ASSERT_EQ(Groups()[0].elements(), (ElementSet{0, 2}));
    ASSERT_TRUE(Call(kFnSetGroupElements, {Str(L"A"), Ints({})}).ok());
    EXPECT_EQ(Call(kFnGetGroupElements, {Str(L"A")}).value().asBits().GetSize(), 0u);

    ASSERT_TRUE(Call(kFnSetGroupMatID, {Str(L"A"), FPValue::Int(7)}).ok());
    EXPECT_EQ(Call(kFnGetGroupMatID, {Str(L"A")}).value(), FPValue::Int(7));
    // Scripts count material IDs from 1, while the group stores them from 0, so 7 is kept as 6.
    EXPECT_EQ(Groups()[0].groupMatID(), 6);
    EXPECT_EQ(Call(kFnGetGroupMode, {Str(L"A")}).value(), FPValue::Name(L"holdin"));
    // Mode names are accepted in any case and always answered in lower case here, whatever
    // spelling was used to set them.
    ASSERT_TRUE(Call(kFnSetGroupMode, {Str(L"A"), FPValue::Name(L"SETMATID")}).ok());
    EXPECT_EQ(Call(kFnGetGroupMode, {Str(L"A")}).value(), FPValue::Name(L"setmatid"));
    EXPECT_EQ(Call(kFnGetSelectedGroup).value(), Str(L"A"));
    // A negative distance is accepted but stored as 0, like the negative age in the edit table.
    ASSERT_TRUE(Call(kFnSetGroupDeleteDistance, {Str(L"B"), FPValue::Float(-3)}).ok());
    EXPECT_EQ(Call(kFnGetGroupDeleteDistance, {Str(L"B")}).value(), FPValue::Float(0));

    // A stored mode outside the six (a scene from elsewhere) is an error, not a name.
    std::vector<ElementGroup> stored = Groups().groups();
    StoredGroupValues odd = stored[1].storedValues();
    odd.mode = 9;
    // The group is rebuilt from stored values because the script function refuses unknown modes.
    // This is the way a mode of 9 can get into the list for the getter to meet.
    stored[1] = ElementGroup::FromStored(L"B", stored[1].elements(), odd);
    obj->playbackState().groups.replaceAll(stored, 0);
    EXPECT_EQ(Call(kFnGetGroupMode, {Str(L"B")}).error(), L"Group mode invalid");
}

TEST_F(CacheFnsTest, AddGroupWithoutANameTakesTheNextDefaultNameAndTheSelection) {
    TwoGroups();
    obj->elementSelection() = ElementSet{1};
    // Two calls in a row must give different names, so the number has to move on once Group001 is
    // taken. Unnamed groups receive the current element selection.
    for (const wchar_t* expected : {L"Group001", L"Group002"}) {
        ASSERT_EQ(Call(kFnAddGroup).value(), FPValue::Bool(true));
        EXPECT_EQ(Groups().groups().back().name(), expected);
        EXPECT_EQ(Groups().groups().back().elements(), ElementSet{1});
        EXPECT_EQ(Groups().selectedIndex(), 0); // A stays selected
    }
    // addSelected gives a named group the selection only when it is exactly true.
    ASSERT_TRUE(Call(kFnAddGroup, {}, {{L"groupName", Str(L"S")}, {L"addSelected", FPValue::Int(2)}}).value().asBool());
    EXPECT_TRUE(Groups().groups().back().elements().empty());
    // A group added by name becomes the selected one, in contrast to the unnamed groups above,
    // which left A selected.
    EXPECT_EQ(Groups().selectedIndex(), Groups().size() - 1);
    ASSERT_TRUE(Call(kFnAddGroup, {}, {{L"groupName", Str(L"T")}, {L"addSelected", FPValue::Bool(true)}}).value().asBool());
    EXPECT_EQ(Groups().groups().back().elements(), ElementSet{1});
}

TEST_F(CacheFnsTest, RenameToNothingAsksTheGroupNameDialog) {
    TwoGroups();
    grouptest::ScriptedGroupDialogs dialogs;
    // The dialog's answers in order: a new name for the first call, then a cancel for the second.
    dialogs.names = {std::wstring(L"Renamed"), std::nullopt};
    SetScriptGroupDialogs(&dialogs);
    EXPECT_EQ(Call(kFnRenameGroup, {Str(L"A"), Str(L"")}).value(), FPValue::Bool(true));
    // The dialog opens with the old name filled in. Checking here, between the two calls, keeps
    // the list at one entry.
    EXPECT_EQ(dialogs.namesShown, std::vector<std::wstring>{L"A"});
    EXPECT_EQ(Groups()[0].name(), L"Renamed");
    EXPECT_EQ(Call(kFnRenameGroup, {Str(L"Renamed"), Str(L"")}).value(), FPValue::Bool(false)); // Cancel
    EXPECT_EQ(Groups()[0].name(), L"Renamed");
}

TEST_F(CacheFnsTest, IndicesCountFromOneAndStopAtTheElementCount) {
    // The cache has three elements. 3 is the last of them, 4 and the largest integer lie beyond
    // the count, 0 and -1 lie below 1, and the second 3 is a duplicate. Only element 2 remains,
    // and none of the bad numbers is an error.
    const FPResult r = Call(kFnSetElementSelection, {Ints({3, 4, 2147483647, 0, -1, 3})});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(FormatValue(r.value()), L"#{3}");
    EXPECT_EQ(r.value().asBits().GetSize(), 3u);
    EXPECT_EQ(obj->elementSelection(), ElementSet{2});
    EXPECT_EQ(theHold.UndoCount(), 0); // no hold was open, so nothing is recorded

    // A bit array passes as it is, limited the same way; inside an open hold it is recorded.
    BitArray bits(5);
    // Bits 0 and 4 correspond to script numbers 1 and 5. The second is past the third element and
    // is dropped, which leaves element 0.
    bits.Set(0), bits.Set(4);
    theHold.Begin();
    ASSERT_TRUE(Call(kFnSetElementSelection, {FPValue::Bits(bits)}).ok());
    theHold.Accept(L"Script");
    EXPECT_EQ(obj->elementSelection(), ElementSet{0});
    EXPECT_EQ(FormatValue(Call(kFnGetElementSelection).value()), L"#{1}");
    // The selection returns to element 2, the state at the moment the hold was opened.
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(obj->elementSelection(), ElementSet{2});
    EXPECT_FALSE(Call(kFnSetElementSelection, {FPValue::Int(1)}).ok()); // neither array nor bit array
}

TEST_F(CacheFnsTest, WithoutACacheElementSetsAreEmptyAndPropertiesZero) {
    auto empty = std::make_shared<tsCache_obj>();
    // Call works on this member, so replacing it sends the calls below to an object that plays no
    // file.
    obj = empty;
    ASSERT_TRUE(AddGroup(*obj, L"A", false, false));
    // Without a cache there is no element count to limit indices by, so the edits of an existing
    // group answer false instead of storing anything. The error for a missing group still takes
    // priority, as the call for Z shows.
    EXPECT_EQ(Call(kFnSetGroupElements, {Str(L"A"), Ints({1})}).value(), FPValue::Bool(false));
    EXPECT_EQ(Call(kFnAddGroupElements, {Str(L"A"), Ints({1})}).value(), FPValue::Bool(false));
    EXPECT_EQ(Call(kFnRemoveGroupElements, {Str(L"A"), Ints({1})}).value(), FPValue::Bool(false));
    EXPECT_EQ(Call(kFnSetGroupElements, {Str(L"Z"), Ints({1})}).error(), kNoGroup);
    EXPECT_EQ(Call(kFnGetElementNames).value(), FPValue::Items({}));
    EXPECT_EQ(Call(kFnGetElementSelection).value(), FPValue::Bits(BitArray()));
    // The selection is planted directly. The script call must then answer an empty bit array and
    // leave element 0 selected, not clear it.
    obj->elementSelection() = ElementSet{0};
    EXPECT_EQ(Call(kFnSetElementSelection, {Ints({2})}).value(), FPValue::Bits(BitArray()));
    EXPECT_EQ(obj->elementSelection(), ElementSet{0});

    EXPECT_EQ(Call(kPropVersion).value(), FPValue::Float(1.02f));
    // Version and fileVersion are answered without any file, so they describe the plugin and not a
    // loaded cache.
    EXPECT_EQ(Call(kPropFileVersion).value(), FPValue::Int(3));
    // Walks the IDs from 38 to 45, which depends on the cache properties being numbered without a
    // gap. Each may answer zero in its own type: integer, time or boolean.
    for (FunctionID id = kPropCacheStart; id <= kPropCacheHasSpecifiedNormals; ++id) {
        const FPValue v = Call(id).value();
        EXPECT_TRUE(v == FPValue::Int(0) || v == FPValue::Time(0) || v == FPValue::Bool(false)) << id;
    }
    // A cache that fails to load counts as none.
    tsfixture::WriteBytes(dir / "broken.tsc", {1, 2, 3});
    obj = Playing(dir / "broken.tsc");
    EXPECT_EQ(Call(kPropCacheNumNodes).value(), FPValue::Int(0));
    EXPECT_EQ(Call(kPropCacheStart).value(), FPValue::Time(0));
}

TEST_F(CacheFnsTest, ElementNamesMatchTheWildcardInAnyCaseAndCountFromZero) {
    const FPValue all = Call(kFnGetElementNames).value();
    ASSERT_EQ(all.asArray().size(), 3u);
    // Each entry is a pair of index and name. The index counts from 0 here, unlike the element
    // sets, where scripts count from 1.
    EXPECT_EQ(all.asArray()[0], FPValue::Items({FPValue::Int(0), Str(L"Cube0")}));
    // A question mark stands for one character, so this matches all three names despite the
    // swapped case, and the answer must equal the unfiltered one.
    EXPECT_EQ(Call(kFnGetElementNames, {}, {{L"pattern", Str(L"cUBE?")}}).value(), all);
    EXPECT_EQ(Call(kFnGetElementNames, {}, {{L"pattern", Str(L"*2")}}).value(),
              FPValue::Items({FPValue::Items({FPValue::Int(2), Str(L"Cube2")})}));
    // No match gives an empty array, not the undefined value.
    EXPECT_EQ(Call(kFnGetElementNames, {}, {{L"pattern", Str(L"Sphere*")}}).value(), FPValue::Items({}));
}

TEST_F(CacheFnsTest, PropertiesReadTheLoadedHeader) {
    tsCacheReader* r = obj->reader();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Call(kPropCacheStart).value(), FPValue::Time(r->cacheStart()));
    EXPECT_EQ(Call(kPropCacheEnd).value(), FPValue::Time(r->cacheEnd()));
    // The answers without a cache are zeros, so a non-zero end shows that the comparisons here
    // really read a loaded header.
    EXPECT_NE(r->cacheEnd(), 0);
    EXPECT_EQ(Call(kPropCacheStepSize).value(), FPValue::Int(r->cacheStepSize()));
    EXPECT_EQ(Call(kPropCacheFrameRate).value(), FPValue::Int(r->cacheFrameRate()));
    EXPECT_EQ(Call(kPropCacheHasVisibility).value(), FPValue::Bool(r->cacheHasVisibility()));
    EXPECT_EQ(Call(kPropFileVersion).value(), FPValue::Int(3)); // the fixture is version 2
}

TEST_F(CacheFnsTest, RecordKeepsACacheExtensionInAnyCaseAndAddsItOtherwise) {
    INode* quad = ip.GetScene().CreateNode(std::make_shared<TriObject>(rectest::QuadMesh()), L"Quad");
    obj->params().Append(pb_nodes, quad);
    // A low end frame keeps each of the three recordings short.
    obj->params().SetValue(pb_recEnd, 0, 2);
    // Clearing the node list after a recording is switched off, because the loop records the same
    // node three times.
    obj->params().SetValue(pb_recClearNodeList, 0, 0);
    // Only the last extension counts, compared without regard to case. "Take.TSC" is kept as it
    // is, while "x.tsc.bak" ends in something else and gets ".tsc" added after it.
    const std::vector<std::pair<std::wstring, std::filesystem::path>> names = {
        {(dir / "Take.TSC").wstring(), dir / "Take.TSC"},
        {(dir / "plain").wstring(), dir / "plain.tsc"},
        {(dir / "x.tsc.bak").wstring(), dir / "x.tsc.bak.tsc"},
    };
    for (const auto& [given, written] : names) {
        SCOPED_TRACE(Narrow(given));
        EXPECT_EQ(Call(kFnRecord, {}, {{L"fileName", FPValue::Filename(given)}}).value(), FPValue::Bool(true));
        EXPECT_TRUE(std::filesystem::exists(written));
    }
    // The cubes file has three elements and the recorded quad is one, so a count of 1 tells the
    // two files apart.
    EXPECT_EQ(Call(kPropCacheNumNodes).value(), FPValue::Int(1)); // the object plays the new file
}

TEST_F(CacheFnsTest, ExplodeAnswersTheCreatedNodes) {
    const FPResult r = Call(kFnExplode, {FPValue::IntervalValue(Interval(0, 1600)), FPValue::Time(160)},
                            {{L"reduceKeys", FPValue::Bool(false)}});
    ASSERT_TRUE(r.ok()) << Narrow(r.error());
    // One node for each of the three cubes. The loop below checks that they are in the scene and
    // not merely returned.
    ASSERT_EQ(r.value().asNodes().size(), 3u);
    for (INode* n : r.value().asNodes()) EXPECT_TRUE(ip.GetScene().Contains(n));

    // With selectedOnly, the single selected element limits the result to one node.
    obj->elementSelection() = ElementSet{1};
    const FPResult selected = Call(kFnExplode, {FPValue::IntervalValue(Interval(0, 1600)), FPValue::Time(160)},
                                   {{L"selectedOnly", FPValue::Bool(true)}, {L"tsCacheNode", FPValue::Node(node)}});
    ASSERT_EQ(selected.value().asNodes().size(), 1u);
}

TEST_F(CacheFnsTest, ReduceKeysTakesNodesAndControllersAndNamesAnythingElse) {
    INode* keyed = ip.GetScene().CreateNode(std::make_shared<TriObject>(), L"Keyed");
    auto prs = std::make_shared<PRSController>();
    keyed->SetTMController(prs);
    auto* pos = dynamic_cast<TCBPositionController*>(prs->GetPositionController());
    // The position controller is used through this pointer from here on, so the test stops if the
    // cast fails.
    ASSERT_NE(pos, nullptr);
    // Eleven keys at ticks 0 to 1600, one every 160, match the range and step size passed to
    // reduceKeys below.
    pos->SetNumKeys(11);
    for (int k = 0; k <= 10; ++k) { // a straight line: the inner keys can go
        ITCBPoint3Key key;
        key.time = k * 160, key.val = Point3(float(k), 0, 0);
        pos->SetKey(k, key);
    }
    ASSERT_GT(pos->NumKeys(), 2);

    const FPValue range = FPValue::IntervalValue(Interval(0, 1600));
    const std::wstring prefix = L"controller parameter must be (an array of) nodes/controllers, got: ";
    // The message ends with the offending value in script notation, so a number appears bare and a
    // string in quotes.
    EXPECT_EQ(Call(kFnReduceKeys, {FPValue::Int(5), range, FPValue::Time(160)}).error(), prefix + L"5");
    // The first entry of the array is fine and the second is not. All entries have to be checked
    // before any key is removed, otherwise the node would already have lost keys when the error is
    // raised.
    EXPECT_EQ(Call(kFnReduceKeys, {FPValue::Items({FPValue::Node(keyed), Str(L"x")}), range, FPValue::Time(160)}).error(),
              prefix + L"\"x\"");
    EXPECT_EQ(pos->NumKeys(), 11); // an error reduces nothing

    // The node and its own position controller lead to the same keys, so the call must cope with a
    // controller that is reached twice.
    const FPResult r = Call(kFnReduceKeys, {FPValue::Items({FPValue::Node(keyed), FPValue::ControlValue(pos)}), range,
                                            FPValue::Time(160)},
                            {{L"thresh", FPValue::Float(0.01f)}});
    ASSERT_TRUE(r.ok()) << Narrow(r.error());
    EXPECT_EQ(r.value(), FPValue::Bool(true));
    EXPECT_LT(pos->NumKeys(), 11);
}

TEST_F(CacheFnsTest, DebugPrintReportsEveryFileAndTheNodesThatPlayIt) {
    std::wstring heard;
    // The listener appends because the report may arrive in several pieces. It captures a local by
    // reference, and TearDown removes it after the test.
    SetScriptListener([&](std::wstring_view text) { heard += text; });
    const tsCacheReader* r = obj->reader();
    ASSERT_NE(r, nullptr);
    // The block that describes the file is built from the reader's own numbers, so it follows the
    // fixture. It is reused below, where only the list of users changes.
    const std::wstring head = L"Cache File : \"" + cubes.wstring() + L"\"\n" +
                              L"\tFile size        : " + SizeText(uint64_t(r->fileSize())) + L"\n" +
                              L"\tMesh size        : " + SizeText(uint64_t(r->baseDataSize())) + L"\n" +
                              L"\tAnimation size   : " + SizeText(uint64_t(r->sampleDataSize())) + L"\n" +
                              L"\tNumber of Frames : " + std::to_wstring(r->numFrames()) + L"\n" +
                              L"\tStep Size        : " + std::to_wstring(r->cacheStepSize()) + L" ticks\n" +
                              L"\tFrameRate        : " + std::to_wstring(r->cacheFrameRate()) + L" FPS\n" +
                              L"\tObjects          : 3\n\n";
    ASSERT_TRUE(Call(kFnDebugPrint).ok());
    EXPECT_EQ(heard, head + L"\tReferenced by 1 node :\n\t\t$'Cache'\n");

    // Two users: one object shown by two nodes, one shown by none, and a state of no object.
    ip.GetScene().CreateNode(obj, L"Instance");
    // A second object on the same file that no scene node shows. The local pointer keeps it alive
    // while the report is written.
    auto unseen = Playing(cubes);
    ASSERT_NE(unseen->reader(), nullptr);
    PlaybackState loose;
    bool isNew = false;
    // Registers a playback state that belongs to no object, the case the report prints as NULL.
    CacheReaderRegistry::instance().acquire(&loose, cubes, isNew);
    heard.clear();
    ASSERT_TRUE(Call(kFnDebugPrint).ok());
    // The 3 agrees with the three users of the file: obj, unseen and loose. Both nodes of the
    // first are joined on one line, and the other two get a line each. The file block itself
    // appears once, since all of them share it.
    EXPECT_EQ(heard, head + L"\tReferenced by 3 nodes :\n\t\t$'Cache', $'Instance'\n\t\tEmpty (possibily deleted)\n"
                            L"\t\tNULL\n");
    // The registry knows this local by its address, so it has to be released before it goes out of
    // scope.
    CacheReaderRegistry::instance().releaseUser(&loose);
}

} // namespace
