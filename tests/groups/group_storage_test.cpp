/*
 * Checks the bytes written for a group list and what the loader makes of sound, odd, old and
 * broken payloads. Saved turns a list into bytes and Loaded reads bytes into a list, while Bytes
 * builds payloads by hand, so the loader is also tested without the saver. A payload is a group
 * count followed by records, each with a version, a name, an element list and fixed fields.
 * Loading ends as Loaded, OldRecords or Failed, and the last two must leave the list empty.
 */
#include "groups/group_storage.h"
#include "host/storage/storage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace TesselTools;

namespace {

std::vector<uint8_t> Saved(const ElementGroupList& groups) {
    ISave save;
    EXPECT_EQ(SaveGroupRecords(&save, groups), IO_OK);
    return save.Bytes();
}

GroupRecordsRead Loaded(const std::vector<uint8_t>& bytes, ElementGroupList& groups, std::string* error = nullptr) {
    ILoad load(bytes);
    const GroupRecordsRead r = LoadGroupRecords(&load, groups);
    // The text is copied out here because the loader object ends with this function.
    if (error) *error = load.ErrorText();
    return r;
}

// Little-endian bytes of a hand-made payload.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& i32(int32_t v) {
        // The low byte goes first, so 5 becomes 05 00 00 00. Converting to unsigned before the
        // shift keeps negative values well defined: -1 gives four FF bytes.
        for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
        return *this;
    }
    Bytes& f32(float v) {
        uint32_t u = 0;
        // memcpy takes the float's bit pattern without breaking the aliasing rules; a cast to an
        // integer would convert the value instead.
        std::memcpy(&u, &v, 4);
        return i32(int32_t(u));
    }
    Bytes& u8(uint8_t v) { return b.push_back(v), *this; }
    // Writes neither a length nor a terminator, so the caller puts the length in front, as record
    // does.
    Bytes& text(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // One record of the current layout with defaults past the name and elements.
    Bytes& record(const std::string& name, std::vector<int32_t> elements, int32_t version = 5, int32_t mode = 1) {
        i32(version).i32(int32_t(name.size())).text(name).i32(int32_t(elements.size()));
        for (int32_t e : elements) i32(e);
        // The order is mode, enabled, delay, material ID, respect activation, delete distance,
        // delete age. It must match the layout test below, since a swap of two fields of equal
        // size would still load.
        return i32(mode).u8(1).f32(0).i32(0).u8(1).f32(0).f32(0);
    }
};

} // namespace

TEST(GroupStorage, RecordsAreLaidOutFieldByField) {
    ElementGroupList groups;
    ASSERT_TRUE(groups.appendNamed(L"R\u00e9"));
    ElementGroup& g = groups[0];
    g.setElements({7, 2});
    g.setMode(GroupMode::SetMatID);
    g.setEnabled(false);
    g.setDelay(1.5f);
    g.setGroupMatID(4);
    g.setRespectActivation(false);
    g.setDeleteDistance(2.0f);
    g.setDeleteAge(3.0f);
    // One group, version 5, then a name of two characters in two bytes. The elements 7 and 2 are
    // written as a count of 2 followed by 2 and 7, in ascending order. Fields are set away from
    // their defaults so that one left out or swapped shows up.
    const std::vector<uint8_t> expected = Bytes()
                                              .i32(1)
                                              .i32(5)
                                              .i32(2)
                                              .u8('R')
                                              .u8(0xE9) // Latin-1
                                              .i32(2)
                                              .i32(2)
                                              .i32(7)
                                              .i32(5)
                                              .u8(0)
                                              .f32(1.5f)
                                              .i32(4)
                                              .u8(0)
                                              .f32(2.0f)
                                              .f32(3.0f)
                                              .b;
    EXPECT_EQ(Saved(groups), expected);
}

TEST(GroupStorage, GroupsComeBackInOrderWithTheirFieldsAndNothingSelected) {
    ElementGroupList groups;
    ASSERT_TRUE(groups.appendNamed(L"A"));
    ASSERT_TRUE(groups.appendNamed(L"B"));
    groups[0].setElements({0, 2});
    groups[0].setDeleteByAge(true);
    groups[0].setDeleteByDistance(true);
    groups[0].setMode(GroupMode::Delete);
    groups[1].setEnabled(false);
    groups[1].setMode(GroupMode::SetMatID);
    groups[1].setGroupMatID(4);
    // appendNamed has selected the second group, so there is a selection that the load must not
    // bring back.
    ASSERT_EQ(groups.selectedIndex(), 1);

    ElementGroupList back;
    // A group already in the target shows that loading replaces the list and does not append to
    // it.
    ASSERT_TRUE(back.appendNamed(L"Stale"));
    ASSERT_EQ(Loaded(Saved(groups), back), GroupRecordsRead::Loaded);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.selectedIndex(), -1);
    // Neither condition of the delete mode is stored.
    ElementGroup a = groups[0];
    a.setDeleteByAge(false);
    a.setDeleteByDistance(false);
    EXPECT_EQ(back[0], a);
    EXPECT_EQ(back[1], groups[1]);
}

TEST(GroupStorage, StoredValuesLoadAsTheyAre) {
    struct Case {
        const char* what;
        Bytes payload;
        std::vector<std::wstring> names;
    };
    // With the names "", "" and "001", the second becomes 001, and the third is then dropped as a
    // repeat, leaving two groups. A negative count reads as no groups, and record version 6 is
    // accepted like 5.
    Case cases[] = {
        {"no groups", Bytes().i32(0), {}},
        {"a negative count", Bytes().i32(-3), {}},
        {"a repeated name keeps the first", Bytes().i32(2).record("A", {1}).record("A", {2}), {L"A"}},
        {"empty names are numbered", Bytes().i32(3).record("", {}).record("", {}).record("001", {}), {L"", L"001"}},
        {"a newer record version", Bytes().i32(1).record("N", {}, 6), {L"N"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ElementGroupList groups;
        ASSERT_EQ(Loaded(c.payload.b, groups), GroupRecordsRead::Loaded);
        std::vector<std::wstring> names;
        for (const ElementGroup& g : groups) names.emplace_back(g.name());
        EXPECT_EQ(names, c.names);
    }

    // An invalid mode stays invalid, elements come back ascending.
    ElementGroupList groups;
    ASSERT_EQ(Loaded(Bytes().i32(1).record("M", {5, 1, 3}, 5, 7).b, groups), GroupRecordsRead::Loaded);
    EXPECT_EQ(int(groups[0].mode()), 7);
    EXPECT_EQ(groups[0].elements(), ElementSet({1, 3, 5}));
}

// Loaded sets share one block: a change to one, or to a copy of one, must reach no other.
TEST(GroupStorage, LoadedSetsChangeOneAtATime) {
    ElementGroupList groups;
    ASSERT_EQ(Loaded(Bytes().i32(3).record("A", {0, 1, 2}).record("B", {3, 4}).record("C", {9, 5, 5, -1}).b, groups),
              GroupRecordsRead::Loaded);
    ASSERT_EQ(groups.size(), 3);
    // Stored out of order, with a repeat and a negative index: put right as any set is.
    EXPECT_EQ(groups[2].elements(), ElementSet({5, 9}));

    // A copy made before the edits, so a change that leaked through shared storage would show up
    // in it.
    const ElementGroupList before = groups;
    // In a shared block the place after A's last index may hold B's first, so writing 7 there
    // would damage B.
    groups[0].elements().insert(7);
    groups[1].elements().erase(3);
    EXPECT_EQ(groups[0].elements(), ElementSet({0, 1, 2, 7}));
    EXPECT_EQ(groups[1].elements(), ElementSet({4}));
    EXPECT_EQ(before[0].elements(), ElementSet({0, 1, 2}));
    EXPECT_EQ(before[1].elements(), ElementSet({3, 4}));

    // {3, 4} joined with {0} is {0, 3, 4}, and taking away 4 leaves {0, 3}. The set it was copied
    // from must keep {3, 4}.
    ElementSet copy = before[1].elements();
    copy.unite(ElementSet({0}));
    copy.subtract(ElementSet({4}));
    EXPECT_EQ(copy, ElementSet({0, 3}));
    EXPECT_EQ(before[1].elements(), ElementSet({3, 4}));
    // Pruning at 2 removes 2 and 7 from the live group only.
    groups.pruneElements(2);
    EXPECT_EQ(groups[0].elements(), ElementSet({0, 1}));
    EXPECT_EQ(before[0].elements(), ElementSet({0, 1, 2}));
}

// The sets of a payload are read into one block and checked together: each must come back
// as stored when it is a valid set, and put right when it is not, whatever lies beside it.
TEST(GroupStorage, EachSetComesBackWhateverItsNeighbours) {
    // In {0, 1}, {}, {1, 2} the indices lie as 0, 1, 1, 2, yet the equal pair spans two sets and
    // is no repeat. In the third row {3} stays, {-1, 2} becomes {2}, {4, 4} becomes {4} and {2, 1}
    // becomes {1, 2}.
    const std::vector<std::vector<std::vector<int32_t>>> cases = {
        {{5, 6}, {0, 1}},                // each set lower than the one before
        {{0, 1}, {}, {1, 2}},            // an empty set between
        {{3}, {-1, 2}, {4, 4}, {2, 1}}, // a negative first, a repeat, a descent: only those put right
        {{-5}, {7, 8, 9}},
    };
    for (const auto& sets : cases) {
        Bytes payload;
        payload.i32(int32_t(sets.size()));
        // Numbered names keep the groups distinct; a repeated name would be dropped and shift the
        // sets that follow.
        for (size_t g = 0; g < sets.size(); ++g) payload.record("G" + std::to_string(g), sets[g]);
        ElementGroupList groups;
        ASSERT_EQ(Loaded(payload.b, groups), GroupRecordsRead::Loaded);
        ASSERT_EQ(size_t(groups.size()), sets.size());
        for (size_t g = 0; g < sets.size(); ++g) {
            SCOPED_TRACE(testing::Message() << "set " << g << " of " << sets.size());
            // The expected set is built from the same numbers on its own, so reading it beside
            // others must make no difference.
            EXPECT_EQ(groups[int32_t(g)].elements(), ElementSet(sets[g]));
        }
    }
}

TEST(GroupStorage, AnOldRecordLoadsNoGroups) {
    ElementGroupList groups;
    // The first record is current and only the second has version 4, yet the whole load is given
    // up and New is not kept.
    ASSERT_EQ(Loaded(Bytes().i32(2).record("New", {}).record("Old", {}, 4).b, groups), GroupRecordsRead::OldRecords);
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(groups.selectedIndex(), -1);
}

TEST(GroupStorage, MalformedPayloadsFailWithAReasonAndKeepNoGroups) {
    struct Case {
        const char* what;
        Bytes payload;
        const char* reason; // part of the error text
    };
    // Each row breaks one value. 0x7fffffff is the largest int32, so multiplying it by four bytes
    // would overflow 32 bits. In the last row the 2 sits where the enabled flag belongs, which
    // must be 0 or 1.
    Case cases[] = {
        {"a count beyond the records", Bytes().i32(1000000).record("A", {}), "0 left"},
        {"a negative name length", Bytes().i32(1).i32(5).i32(-1), "name length -1"},
        {"a name past the chunk", Bytes().i32(1).i32(5).i32(1 << 30), "name length"},
        {"an element count past the chunk", Bytes().i32(1).i32(5).i32(1).text("A").i32(0x7fffffff), "element count"},
        {"a boolean that is no boolean", Bytes().i32(1).i32(5).i32(0).i32(0).i32(1).u8(2).f32(0).i32(0).u8(1).f32(0).f32(0),
         "flag byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ElementGroupList groups;
        std::string error;
        EXPECT_EQ(Loaded(c.payload.b, groups, &error), GroupRecordsRead::Failed);
        // Only a part of the message is compared, so its other wording may change freely.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(groups.empty());
    }

    // Cut anywhere, a valid payload fails cleanly.
    ElementGroupList two;
    ASSERT_TRUE(two.appendNamed(L"A"));
    ASSERT_TRUE(two.appendNamed(L"B"));
    two[1].setElements({1, 2, 3});
    const std::vector<uint8_t> whole = Saved(two);
    // n stops one short of the full size, so each payload here is incomplete, starting with no
    // bytes at all. Cuts inside B come after A was complete, and even then A must not remain in
    // the list.
    for (size_t n = 0; n < whole.size(); ++n) {
        ElementGroupList groups;
        EXPECT_EQ(Loaded(std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)), groups), GroupRecordsRead::Failed)
            << n;
        EXPECT_TRUE(groups.empty());
    }
}
