/*
 * Pins down how group modes, element index sets, single groups and the ordered group list behave.
 * Most tests walk a table of cases, with the failing row named by a trace or a streamed value.
 * List tests build their list with MakeList, which leaves nothing selected, make a change by group
 * name, then compare Names, the element sets and selectedIndex. Edits address a group by its exact
 * name while reads and selection go by position, so these tests check that both still agree once
 * groups are added, moved or dropped.
 */
#include "groups/element_group.h"
#include "host/bitarray.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <string>
#include <vector>

using namespace TesselTools;

namespace {

// Rows are written as brace lists such as {L"A", {1, 3}}, so the order of the two fields matters.
struct GroupDef {
    std::wstring name;
    ElementSet elements;
};

// A list holding the named groups in order, with their elements, nothing selected.
ElementGroupList MakeList(const std::vector<GroupDef>& defs) {
    ElementGroupList list;
    for (const GroupDef& s : defs) {
        ElementGroup g(s.name);
        g.setElements(s.elements);
        // EXPECT and not ASSERT, because a fatal gtest assertion returns void and cannot be used
        // in a function with a result. A repeated name in defs is refused here, which fails the
        // test and leaves the list one group short.
        EXPECT_TRUE(list.appendRecord(std::move(g)));
    }
    return list;
}

// Copies the names in list order, so one comparison checks the count, the order and the spelling
// together.
std::vector<std::wstring> Names(const ElementGroupList& list) {
    std::vector<std::wstring> names;
    for (const ElementGroup& g : list)
        names.emplace_back(g.name());
    return names;
}

using Names_t = std::vector<std::wstring>;

} // namespace

TEST(GroupMode, NamesAndLabelsRoundTrip) {
    struct Case {
        GroupMode mode;
        const wchar_t* script;
        const wchar_t* label;
    };
    const Case cases[] = {
        {GroupMode::Delete, L"delete", L"Delete"},
        {GroupMode::HoldIn, L"holdin", L"Hold In"},
        {GroupMode::HoldOut, L"holdout", L"Hold Out"},
        {GroupMode::Delay, L"delay", L"Offset"},
        {GroupMode::SetFrame, L"setframe", L"Set Frame"},
        {GroupMode::SetMatID, L"setmatid", L"Set Material ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.script);
        EXPECT_EQ(GroupModeScriptName(c.mode), c.script);
        EXPECT_EQ(GroupModeLabel(c.mode), c.label);
        // The lookup returns an optional. Comparing it directly with the mode makes an unknown
        // name fail the check instead of reading an empty optional.
        EXPECT_EQ(GroupModeFromScriptName(c.script), c.mode);
    }
    // Stored records hold the mode as a number, so the value behind the enumerator must not shift
    // when modes are added or reordered.
    EXPECT_EQ(static_cast<int32_t>(GroupMode::SetMatID), 5);
    // Only exact script names map; the label and partial names do not.
    for (const wchar_t* bad : {L"HoldOut", L"hold", L"Hold In", L"", L"setmatid "})
        EXPECT_FALSE(GroupModeFromScriptName(bad).has_value()) << bad;
    // A mode loaded out of range has no name, so callers can report it.
    EXPECT_FALSE(IsValidGroupMode(static_cast<GroupMode>(7)));
    // 7 lies above the last mode and -1 below the first, so both ends of the range are covered.
    EXPECT_TRUE(GroupModeScriptName(static_cast<GroupMode>(7)).empty());
    EXPECT_TRUE(GroupModeLabel(static_cast<GroupMode>(-1)).empty());
}

TEST(ElementSet, KeepsIndicesAscendingUniqueAndNonNegative) {
    // The negatives -1 and -20 are dropped, the doubled 7 and 3 collapse to one each, and the rest
    // is sorted to 0, 3, 7.
    ElementSet s{7, -1, 3, 7, 0, -20, 3};
    EXPECT_EQ(s.toVector(), (std::vector<int32_t>{0, 3, 7}));
    // insert and erase report whether the set changed: -4 is refused as negative and 3 is already
    // there, so both give false.
    EXPECT_FALSE(s.insert(-4));
    EXPECT_FALSE(s.insert(3));
    // 5 has to go between 3 and 7, while 100 goes after the last index.
    EXPECT_TRUE(s.insert(5));
    EXPECT_TRUE(s.insert(100));
    EXPECT_TRUE(s.erase(0));
    EXPECT_FALSE(s.erase(0));
    EXPECT_EQ(s.toVector(), (std::vector<int32_t>{3, 5, 7, 100}));
    EXPECT_TRUE(s.contains(100));
    EXPECT_FALSE(s.contains(4));
}

// The ascending check goes in blocks: a fault at every place of every length around the
// block size must still be found and put right.
TEST(ElementSet, AFaultAnywhereInAStoredSetIsPutRight) {
    for (int32_t n = 1; n <= 20; ++n)
        for (int32_t at = 0; at < n; ++at)
            for (const char* fault : {"repeat", "descent", "negative"}) {
                std::vector<int32_t> v(static_cast<std::size_t>(n));
                // The sound set is 0, 2, 4 and so on. The gaps of two let one changed value either
                // equal its predecessor or fall below it.
                for (int32_t i = 0; i < n; ++i) v[std::size_t(i)] = 2 * i;
                int32_t& x = v[std::size_t(at)];
                // At place 3 the value 6 becomes 4, equal to its predecessor, or 3, just below it.
                // Place 0 has no predecessor, so it becomes 2 and repeats the value after it; with
                // n = 1 that leaves the valid set {2}. A descent at place 1 gives 2 - 3 = -1,
                // which is a negative index as well.
                x = std::string_view(fault) == "negative" ? -1 : at == 0 ? 2 : std::string_view(fault) == "repeat" ? x - 2 : x - 3;
                // std::set sorts and removes repeats independently of ElementSet, and the loop
                // below leaves out negatives. For example 0, 2, 1, 6 must come back as 0, 1, 2, 6.
                const std::set<int32_t> unique(v.begin(), v.end());
                std::vector<int32_t> expected;
                for (int32_t i : unique)
                    if (i >= 0) expected.push_back(i);
                EXPECT_EQ(ElementSet(v).toVector(), expected) << fault << " at " << at << " of " << n;
            }
}

TEST(ElementSet, FromBitsTakesEverySetBit) {
    // 200 is a multiple of neither 32 nor 64, so the last word is only partly used at either width
    // and nothing past index 199 may turn into an element.
    BitArray bits(200);
    bits.SetAll(); // whole words go without a bit scan
    // One cleared bit makes its word mixed, so that word cannot be taken whole like its full
    // neighbours.
    bits.Clear(130);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 200; ++i)
        if (i != 130) expected.push_back(i);
    EXPECT_EQ(ElementSet::FromBits(bits).toVector(), expected);
    EXPECT_TRUE(ElementSet::FromBits(BitArray(64)).empty());
}

TEST(ElementSet, SetOperations) {
    ElementSet a{1, 2, 5, 8, 9};
    // 0 and 10 are not in the set and are ignored; only 2 and 8 go.
    a.subtract(ElementSet{0, 2, 8, 10});
    EXPECT_EQ(a, (ElementSet{1, 5, 9}));
    // 5 is in both sets and stays single, while 0 and 12 extend the set at its two ends.
    a.unite(ElementSet{0, 5, 6, 12});
    EXPECT_EQ(a, (ElementSet{0, 1, 5, 6, 9, 12}));
    // eraseFrom removes the given index and those above it, here 9 and 12. From 0 it empties the
    // set, as no index is negative.
    a.eraseFrom(9);
    EXPECT_EQ(a, (ElementSet{0, 1, 5, 6}));
    a.eraseFrom(0);
    EXPECT_TRUE(a.empty());
}

TEST(ElementGroup, Identifier) {
    struct Case {
        const wchar_t* name;
        const wchar_t* identifier;
    };
    const Case cases[] = {
        {L"Group 001", L"Group001"},
        {L"12 Rocks-B", L"RocksB"},
        {L"-+.,!?", L""},
        {L"007", L""},
        {L"", L""},
        {L"Wall_Left.2", L"WallLeft2"},
        {L"D\u00e9bris", L"Dbris"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ElementGroup::Identifier(c.name), c.identifier) << c.name;

    ElementGroup g(L"Group 001");
    EXPECT_EQ(g.identifier(), L"Group001");
    // Setting a new name must renew the identifier as well, or the two would disagree.
    g.setName(L"12 Rocks-B");
    EXPECT_EQ(g.identifier(), L"RocksB");
}

TEST(ElementGroup, DefaultsAndClampingSetters) {
    // Both delete conditions start switched off, so the zero distance and zero age stand for no
    // active limit.
    const ElementGroup fresh(L"A");
    EXPECT_TRUE(fresh.enabled());
    EXPECT_EQ(fresh.mode(), GroupMode::HoldIn);
    EXPECT_EQ(fresh.delay(), 0.0f);
    EXPECT_EQ(fresh.groupMatID(), 0);
    EXPECT_TRUE(fresh.respectActivation());
    EXPECT_FALSE(fresh.deleteByDistance());
    EXPECT_EQ(fresh.deleteDistance(), 0.0f);
    EXPECT_FALSE(fresh.deleteByAge());
    EXPECT_EQ(fresh.deleteAge(), 0.0f);
    EXPECT_TRUE(fresh.elements().empty());

    struct IntCase {
        int32_t in, out;
    };
    ElementGroup g(L"A");
    // The material ID is held to 0 through 98: 150 becomes 98 and -5 becomes 0, with both limits
    // themselves accepted. Only the first row names its type, which is enough for the loop to
    // deduce the list.
    for (IntCase c : {IntCase{-5, 0}, {150, 98}, {98, 98}, {0, 0}, {41, 41}}) {
        g.setGroupMatID(c.in);
        EXPECT_EQ(g.groupMatID(), c.out) << c.in;
    }
    // The integer overload clamps to the range of modes, 0 through 5, so 9 becomes 5 and -1
    // becomes 0.
    for (IntCase c : {IntCase{9, 5}, {-1, 0}, {3, 3}, {5, 5}}) {
        g.setMode(c.in);
        EXPECT_EQ(static_cast<int32_t>(g.mode()), c.out) << c.in;
    }
    g.setMode(static_cast<GroupMode>(9)); // a cast enum value is clamped too
    EXPECT_EQ(g.mode(), GroupMode::SetMatID);

    struct FloatCase {
        float in, out;
    };
    // Age and distance are raised to zero when negative; 2.5 passes unchanged.
    for (FloatCase c : {FloatCase{-2.0f, 0.0f}, {2.5f, 2.5f}}) {
        g.setDeleteAge(c.in);
        g.setDeleteDistance(c.in);
        EXPECT_EQ(g.deleteAge(), c.out) << c.in;
        EXPECT_EQ(g.deleteDistance(), c.out) << c.in;
    }
    g.setDelay(-3.5f); // an offset may point either way
    EXPECT_EQ(g.delay(), -3.5f);
}

TEST(ElementGroup, FromStoredKeepsValuesUnclamped) {
    StoredGroupValues v;
    // The setters would turn this 7 into 5 and the material ID -3 into 0. FromStored bypasses
    // them, so a record with odd values can be written back as it was read.
    v.mode = 7;
    v.enabled = false;
    v.delay = -2.0f;
    v.groupMatID = -3;
    v.respectActivation = false;
    v.deleteDistance = 4.5f;
    v.deleteAge = 12.0f;
    const ElementGroup g = ElementGroup::FromStored(L"12 Rocks-B", ElementSet{4, 2}, v);
    EXPECT_EQ(g.identifier(), L"RocksB");
    EXPECT_EQ(g.elements(), (ElementSet{2, 4}));
    EXPECT_EQ(static_cast<int32_t>(g.mode()), 7);
    EXPECT_EQ(g.groupMatID(), -3);
    // The two delete switches are not among the stored values. They come back off even though the
    // age is 12 and the distance 4.5.
    EXPECT_FALSE(g.deleteByAge());
    EXPECT_FALSE(g.deleteByDistance());
    const StoredGroupValues back = g.storedValues();
    EXPECT_EQ(back.mode, 7);
    EXPECT_FALSE(back.enabled);
    EXPECT_EQ(back.delay, -2.0f);
    EXPECT_EQ(back.groupMatID, -3);
    EXPECT_FALSE(back.respectActivation);
    EXPECT_EQ(back.deleteDistance, 4.5f);
    EXPECT_EQ(back.deleteAge, 12.0f);
}

TEST(ElementGroupList, UniqueName) {
    struct Case {
        Names_t present;
        const wchar_t* base;
        const wchar_t* expected;
    };
    // A free base is returned as it stands. Otherwise its trailing digits are cut off and the
    // lowest free number from 001 is added. With A1 and A001 present, the base A1 gives the prefix
    // A, 001 is taken, and the result is A002.
    const Case cases[] = {
        {{}, L"Group001", L"Group001"},
        {{L"Group001"}, L"Group001", L"Group002"},
        {{L"Group001", L"Group003"}, L"Group001", L"Group002"},
        {{L"Group001", L"Group002"}, L"Group001", L"Group003"},
        {{L"Debris12"}, L"Debris12", L"Debris001"}, // the digits' value is not used
        {{L"Debris12"}, L"Debris", L"Debris"},      // an unused base is returned as is
        {{L"007"}, L"007", L"001"},                 // all digits: the prefix is empty
        {{L"Rock"}, L"Rock", L"Rock001"},
        {{L"A1", L"A001"}, L"A1", L"A002"},
        {{L"group001"}, L"Group001", L"Group001"}, // case-sensitive
        {{L"Rock 2", L"Rock 001"}, L"Rock 2", L"Rock 002"},
    };
    for (const Case& c : cases) {
        std::vector<GroupDef> defs;
        for (const std::wstring& n : c.present)
            defs.push_back({n, {}});
        EXPECT_EQ(MakeList(defs).uniqueName(c.base), c.expected) << c.base;
    }
}

TEST(ElementGroupList, DefaultNamesPassGroup999) {
    ElementGroupList list;
    // ASSERT stops at the first refused append, so the reads at 998 and 999 below cannot run past
    // the end of the list.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(list.appendDefault());
    EXPECT_EQ(list[0].name(), L"Group001");
    EXPECT_EQ(list[998].name(), L"Group999");
    // Three digits are a minimum width and not a limit: after 999 the number simply grows to four
    // digits.
    EXPECT_EQ(list[999].name(), L"Group1000");
    EXPECT_EQ(list.selectedIndex(), -1);
}

TEST(ElementGroupList, AppendNamedSelectsAndRejectsEmptyOrUsedNames) {
    ElementGroupList list;
    EXPECT_TRUE(list.appendNamed(L"Group001"));
    EXPECT_TRUE(list.appendNamed(L"group001")); // a different group
    // appendNamed selects the group it adds, so the selection has moved from 0 to 1.
    EXPECT_EQ(list.selectedIndex(), 1);
    // Both refusals must leave the list as it was, which the size check below confirms.
    EXPECT_FALSE(list.appendNamed(L"Group001"));
    EXPECT_FALSE(list.appendNamed(L""));
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(list.find(L"group001"), 1);
    EXPECT_EQ(list.find(L"GROUP001"), -1);

    EXPECT_TRUE(list.appendDefault()); // takes the next free default name, keeps the selection
    EXPECT_EQ(list[2].name(), L"Group002");
    EXPECT_EQ(list.selectedIndex(), 1);
}

TEST(ElementGroupList, AppendRecordKeepsTheRecordAndTheSelection) {
    ElementGroupList list = MakeList({{L"A", {}}, {L"B", {}}});
    // Selecting the first group makes a change of selection visible, since appendRecord must leave
    // it alone where appendNamed would move it.
    ASSERT_TRUE(list.select(0));

    ElementGroup rec(L"C");
    rec.setMode(GroupMode::SetMatID);
    rec.setGroupMatID(4);
    rec.setEnabled(false);
    rec.setDeleteByAge(true);
    rec.setElements({0, 2});
    EXPECT_TRUE(list.appendRecord(rec));
    EXPECT_EQ(list[2], rec);
    EXPECT_EQ(list.selectedIndex(), 0);

    // The refused record carries an element, so the check on list[1] shows that it was not merged
    // into the B already there.
    ElementGroup dup(L"B");
    dup.setElements({9});
    EXPECT_FALSE(list.appendRecord(dup));
    EXPECT_EQ(list.size(), 3);
    EXPECT_TRUE(list[1].elements().empty());
}

TEST(ElementGroupList, AppendRecordNamesNamelessRecordsByUniqueName) {
    // uniqueName("") is "" while no group has the empty name, then 001, 002, ...
    ElementGroupList list;
    // Unlike appendNamed, appendRecord accepts an empty name. The first record keeps it, and the
    // next two find it taken and get numbers with an empty prefix.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(list.appendRecord(ElementGroup{}));
    EXPECT_EQ(Names(list), (Names_t{L"", L"001", L"002"}));
    EXPECT_EQ(list[1].identifier(), L""); // digits only: leading digits are dropped
}

TEST(ElementGroupList, EraseKeepsTheSelectedGroup) {
    struct Case {
        const wchar_t* erase;
        bool ok;
        Names_t after;
        int32_t selected; // starting from C selected
    };
    // C starts at index 2. Erasing the selected group leaves nothing selected instead of passing
    // the selection to a neighbour, and erasing a later one leaves the index alone. The lower-case
    // c matches no group.
    const Case cases[] = {
        {L"A", true, {L"B", L"C", L"D"}, 1}, // before the selected one: index moves down
        {L"C", true, {L"A", L"B", L"D"}, -1},
        {L"D", true, {L"A", L"B", L"C"}, 2},
        {L"c", false, {L"A", L"B", L"C", L"D"}, 2},
    };
    for (const Case& c : cases) {
        ElementGroupList list = MakeList({{L"A", {}}, {L"B", {}}, {L"C", {}}, {L"D", {}}});
        ASSERT_TRUE(list.select(2));
        EXPECT_EQ(list.erase(c.erase), c.ok) << c.erase;
        EXPECT_EQ(Names(list), c.after) << c.erase;
        EXPECT_EQ(list.selectedIndex(), c.selected) << c.erase;
    }
}

TEST(ElementGroupList, MoveBy) {
    struct Case {
        const wchar_t* name;
        int32_t direction;
        bool ok;
        Names_t after;
        int32_t selected; // starting from A, B, C with B selected
    };
    // A move swaps the group with its neighbour, and the selection follows the group rather than
    // the position. Moving A down puts B at 0, so the index goes from 1 to 0. A move past either
    // end counts as done without a change, while direction 0 and an unknown name are refused.
    const Case cases[] = {
        {L"C", +1, true, {L"A", L"B", L"C"}, 1}, // last down: unchanged, still true
        {L"A", -1, true, {L"A", L"B", L"C"}, 1}, // first up
        {L"B", -1, true, {L"B", L"A", L"C"}, 0}, // the selected group keeps its selection
        {L"B", +1, true, {L"A", L"C", L"B"}, 2},
        {L"A", +1, true, {L"B", L"A", L"C"}, 0}, // its neighbour moves: the selection follows B
        {L"C", -1, true, {L"A", L"C", L"B"}, 2},
        {L"B", 0, false, {L"A", L"B", L"C"}, 1},
        {L"X", 1, false, {L"A", L"B", L"C"}, 1},
    };
    for (const Case& c : cases) {
        ElementGroupList list = MakeList({{L"A", {}}, {L"B", {}}, {L"C", {}}});
        ASSERT_TRUE(list.select(1));
        SCOPED_TRACE(testing::Message() << c.name << " by " << c.direction);
        EXPECT_EQ(list.moveBy(c.name, c.direction), c.ok);
        EXPECT_EQ(Names(list), c.after);
        EXPECT_EQ(list.selectedIndex(), c.selected);
    }
}

TEST(ElementGroupList, RenameRecomputesIdentifierAndRejectsBadNames) {
    ElementGroupList list = MakeList({{L"A", {}}, {L"B", {}}});
    // A refused rename must leave the names alone: an empty name, a name in use and an unknown
    // group each return false.
    EXPECT_FALSE(list.rename(L"A", L""));
    EXPECT_FALSE(list.rename(L"A", L"B"));
    EXPECT_FALSE(list.rename(L"A", L"A")); // its own name is in use too
    EXPECT_FALSE(list.rename(L"Z", L"C"));
    EXPECT_EQ(Names(list), (Names_t{L"A", L"B"}));

    EXPECT_TRUE(list.rename(L"A", L"12 Rocks-B"));
    // The group is found under its new name at its old position, so a rename does not reorder the
    // list.
    EXPECT_EQ(list.find(L"12 Rocks-B"), 0);
    EXPECT_EQ(list[0].identifier(), L"RocksB");
    EXPECT_EQ(list.find(L"A"), -1);
}

TEST(ElementGroupList, SelectAndDeselect) {
    ElementGroupList list = MakeList({{L"A", {}}, {L"B", {}}});
    // select and deselect return true only when the selection changed, so choosing the selected
    // group again gives false.
    EXPECT_FALSE(list.deselect());
    EXPECT_FALSE(list.select(-1)); // already -1
    EXPECT_FALSE(list.select(2));
    EXPECT_TRUE(list.select(1));
    EXPECT_FALSE(list.select(1));
    EXPECT_FALSE(list.select(-1)); // outside the list: deselect is the way back
    EXPECT_EQ(list.selectedIndex(), 1);
    EXPECT_TRUE(list.deselect());
    EXPECT_EQ(list.selectedIndex(), -1);

    list.select(0);
    // clear has to drop the selection too, or index 0 would point into an empty list.
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.selectedIndex(), -1);
}

TEST(ElementGroupList, AssignElements) {
    // Exclusive: B takes {3, 4}; A loses 3, C loses 3 and 4, D is untouched.
    ElementGroupList list = MakeList({{L"A", {1, 3}}, {L"B", {7}}, {L"C", {3, 4, 9}}, {L"D", {0}}});
    // The given set replaces B's {7}; it is not added to it.
    EXPECT_TRUE(list.assignElements(L"B", {3, 4}, true));
    EXPECT_EQ(list[0].elements(), (ElementSet{1}));
    EXPECT_EQ(list[1].elements(), (ElementSet{3, 4}));
    EXPECT_EQ(list[2].elements(), (ElementSet{9}));
    EXPECT_EQ(list[3].elements(), (ElementSet{0}));

    // Not exclusive: only the target changes.
    EXPECT_TRUE(list.assignElements(L"D", {1, 9}, false));
    EXPECT_EQ(list[0].elements(), (ElementSet{1}));
    EXPECT_EQ(list[2].elements(), (ElementSet{9}));
    EXPECT_EQ(list[3].elements(), (ElementSet{1, 9}));

    // The group's own set passed back in, exclusively, must survive the others' update.
    EXPECT_TRUE(list.assignElements(L"D", list[3].elements(), true));
    EXPECT_EQ(list[3].elements(), (ElementSet{1, 9}));
    EXPECT_TRUE(list[0].elements().empty());
    EXPECT_TRUE(list[2].elements().empty());

    // Names are case-sensitive, so d matches no group and the call reports failure.
    EXPECT_FALSE(list.assignElements(L"d", {5}, true));
    EXPECT_EQ(list[1].elements(), (ElementSet{3, 4}));
}

TEST(ElementGroupList, RemoveFromOthers) {
    ElementGroupList list = MakeList({{L"A", {1, 2, 3}}, {L"B", {2, 5}}, {L"C", {3, 5, 6}}});
    // B's set is taken out of the other groups and B itself keeps it: A loses 2 and C loses 5. The
    // 3 shared by A and C stays in both, as B does not hold it.
    EXPECT_TRUE(list.removeFromOthers(L"B"));
    EXPECT_EQ(list[0].elements(), (ElementSet{1, 3}));
    EXPECT_EQ(list[1].elements(), (ElementSet{2, 5}));
    EXPECT_EQ(list[2].elements(), (ElementSet{3, 6}));
    EXPECT_FALSE(list.removeFromOthers(L"Z"));
}

TEST(ElementGroupList, PruneElements) {
    ElementGroupList list = MakeList({{L"A", {0, 9, 10, 12}}, {L"B", {12}}, {L"C", {}}});
    // The argument works as an element count, so the highest index kept is 9 and 10 itself goes.
    list.pruneElements(10);
    EXPECT_EQ(list[0].elements(), (ElementSet{0, 9}));
    EXPECT_TRUE(list[1].elements().empty());
    EXPECT_TRUE(list[2].elements().empty());
}

TEST(ElementGroupList, ReplaceAll) {
    ElementGroupList list = MakeList({{L"Old", {1}}});
    ASSERT_TRUE(list.select(0));

    std::vector<ElementGroup> records;
    for (const wchar_t* n : {L"P", L"Q", L"P", L""}) {
        ElementGroup g(n);
        // Each record holds its own position as its element, so {3} later proves that the nameless
        // group came from the last record.
        g.setElements({static_cast<int32_t>(records.size())});
        records.push_back(g);
    }
    records[1].setMode(GroupMode::Delay);
    records[1].setDelay(2.5f);
    // Copied before the call, so the comparison covers the mode and delay as well as the name and
    // elements.
    const ElementGroup q = records[1];

    list.replaceAll(records, 1);
    // The second P is dropped; the nameless record is named by uniqueName("").
    EXPECT_EQ(Names(list), (Names_t{L"P", L"Q", L""}));
    EXPECT_EQ(list[1], q);
    EXPECT_EQ(list[2].elements(), (ElementSet{3}));
    EXPECT_EQ(list.selectedIndex(), 1);

    list.replaceAll(records, -1);
    EXPECT_EQ(list.selectedIndex(), -1);
    // An index past the rebuilt list (a record was dropped) selects nothing.
    list.replaceAll(records, 3);
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(list.selectedIndex(), -1);
    // Index 0 has no group to refer to once the list is empty, so nothing is selected.
    list.replaceAll({}, 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.selectedIndex(), -1);
}

TEST(FrameEntryName, FollowsListPositions) {
    ElementGroupList list = MakeList({{L"Group 001", {}}, {L"12 Rocks-B", {}}});
    // The entry name is the group's identifier with _Frame added, and a position outside the list
    // gives an empty name.
    EXPECT_EQ(FrameEntryName(list, 0), L"Group001_Frame");
    EXPECT_EQ(FrameEntryName(list, 1), L"RocksB_Frame");
    EXPECT_EQ(FrameEntryName(list, 2), L"");
    EXPECT_EQ(FrameEntryName(list, -1), L"");

    // Entries stay at their positions: after a swap entry 0 names the other group.
    ASSERT_TRUE(list.moveBy(L"Group 001", +1));
    EXPECT_EQ(FrameEntryName(list, 0), L"RocksB_Frame");
    EXPECT_EQ(FrameEntryName(list, 1), L"Group001_Frame");
}
