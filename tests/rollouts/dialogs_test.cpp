/*
 * Drives the dialog models directly, with no window, over a small cache file written for each
 * test. The picker keeps its selection by visible item, so changing the filter rebuilds both
 * lists, while accepting translates the selected items back to element numbers. Closing a picker
 * leaves its rectangle in shared state, where the next one finds it.
 */
#include "rollouts/dialog_models.h"

#include "cachefile/reader.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace TesselTools;

namespace {

class PickerTest : public ::testing::Test {
protected:
    // The names mix upper and lower case so that "wall*" has to match WALL_b as well as wall_a.
    // The file must be written before the reader opens it.
    void SetUp() override {
        tsfixture::CacheFixture fx = tsfixture::MovingCubes(5, 2);
        const char* names[] = {"wall_a", "Floor", "WALL_b", "door", "wallpaper"};
        for (size_t i = 0; i < 5; ++i) fx.elements[i].name = names[i];
        fx.writeTo(dir / "room.tsc");
        reader = std::make_unique<tsCacheReader>(dir / "room.tsc");
        ASSERT_FALSE(reader->hasFailed());
        // The remembered rectangle is shared between dialogs, so it is cleared or one test's
        // window position would carry over into the next.
        RememberedElementPickerRect() = {};
    }
    // The request holds a plain pointer to the fixture's reader, so a dialog made from it must not
    // outlive the fixture.
    ElementPickRequest request(std::wstring filter, ElementSet selection) {
        return {L"Select group elements", L"Select elements to add to this group", std::move(filter),
                std::move(selection), reader.get()};
    }
    tsfixture::TempDir dir;
    std::unique_ptr<tsCacheReader> reader;
};

} // namespace

TEST_F(PickerTest, FilterRefillKeepsTheVisibleSelection) {
    ElementPickerDialog d(request(L"", {1, 2}));
    EXPECT_EQ(d.items().size(), 5u);
    // The list opens scrolled to its first selected item, here 1 of {1, 2}.
    EXPECT_EQ(d.topItem(), 1);
    d.setFilter(L"wall*");
    EXPECT_EQ(d.items(), (std::vector<std::wstring>{L"wall_a", L"WALL_b", L"wallpaper"}));
    EXPECT_EQ(d.selection(), (std::vector<bool>{false, true, false})); // Floor is no longer listed
    d.setSelected(0, true);
    d.setFilter(L"");
    // Floor was not visible during the last refill, so it comes back unselected.
    EXPECT_EQ(d.selection(), (std::vector<bool>{true, false, true, false, false}));
    const ElementPick pick = d.accept({10, 20, 300, 400});
    // Filtered item 0 was wall_a and item 1 was WALL_b, so the picked elements are 0 and 2, not 0
    // and 1.
    EXPECT_EQ(pick.selection, (ElementSet{0, 2}));
    EXPECT_EQ(pick.filter, L"");
}

// Under "wall*" the list is elements 0, 2, 4. The anchor WALL_b moves from item 2 to item 1 and
// wallpaper is item 2, so the run covers items 1 to 2 and picks elements 2 and 4. Door, element 3,
// lies between them in the full list but is hidden and stays out.
TEST_F(PickerTest, ShiftClickRunsFromAnAnchorThatFollowsItsElementThroughARefill) {
    struct Case {
        const wchar_t* filter; // typed between the two clicks
        Modifiers second;
        ElementSet picked;
    };
    // Listed: wall_a 0, Floor 1, WALL_b 2, door 3, wallpaper 4. The first click is on
    // WALL_b; the second on wallpaper.
    const Case cases[] = {
        {L"", {true, false}, {2, 3, 4}},
        {L"wall*", {true, false}, {2, 4}},          // the anchor is WALL_b still, item 1 now
        {L"wall*", {true, true}, {2, 4}},
        {L"*paper", {true, false}, {4}},            // WALL_b hidden: no anchor, the run is the item
        {L"wall*", {false, true}, {2, 4}},
        {L"wall*", {false, false}, {4}},
    };
    for (const Case& c : cases) {
        ElementPickerDialog d(request(L"", {0}));
        // A plain click drops the initial selection {0}, so element 0 must not show up in any
        // result.
        d.clickItem(2, {});
        d.setFilter(c.filter);
        // The position of wallpaper depends on the filter: 4 unfiltered, 2 under "wall*" and 0
        // under "*paper".
        const int wallpaper = int(std::find(d.items().begin(), d.items().end(), L"wallpaper") - d.items().begin());
        d.clickItem(wallpaper, c.second);
        EXPECT_EQ(d.accept({}).selection, c.picked) << testing::PrintToString(std::wstring(c.filter));
    }
}

TEST_F(PickerTest, AllNoneInvert) {
    struct Case {
        ElementSet start;
        std::vector<bool> afterInvert;
    };
    const Case cases[] = {{{}, {true, true, true, true, true}},
                          {{0, 1, 2, 3, 4}, {false, false, false, false, false}},
                          {{0, 3}, {false, true, true, false, true}}};
    for (const Case& c : cases) {
        ElementPickerDialog d(request(L"", c.start));
        d.invert();
        EXPECT_EQ(d.selection(), c.afterInvert);
    }
    ElementPickerDialog d(request(L"", {}));
    d.selectAll();
    // Accepting only reads the current state here, so the same dialog can be changed and accepted
    // again.
    EXPECT_EQ(d.accept({}).selection.size(), 5u);
    d.selectNone();
    EXPECT_TRUE(d.accept({}).selection.empty());
}

TEST_F(PickerTest, SizeLimitsAnchorsAndTheRememberedRect) {
    ElementPickerDialog d(request(L"", {}));
    EXPECT_EQ(d.minWidth(), ElementPickerDialog::kOpenWidth);
    EXPECT_EQ(d.minHeight(), 200);
    const int w = ElementPickerDialog::kOpenWidth, h = ElementPickerDialog::kOpenHeight;
    // Positions at the opening size are the baseline. Growing by 50 x 30 must move OK by both
    // amounts, stretch the list by both, and move control 1116 down only.
    const PixelRect okOpen = d.controlRect(kDialogOk, w, h), listOpen = d.controlRect(1053, w, h);
    const PixelRect allOpen = d.controlRect(1116, w, h);
    const PixelRect ok = d.controlRect(kDialogOk, w + 50, h + 30), list = d.controlRect(1053, w + 50, h + 30);
    const PixelRect all = d.controlRect(1116, w + 50, h + 30);
    EXPECT_EQ(ok.x - okOpen.x, 50);
    EXPECT_EQ(ok.y - okOpen.y, 30);
    EXPECT_EQ(list.width - listOpen.width, 50);
    EXPECT_EQ(list.height - listOpen.height, 30);
    EXPECT_EQ(all.x, allOpen.x);
    EXPECT_EQ(all.y - allOpen.y, 30);
    // Never smaller than the limits.
    EXPECT_EQ(d.controlRect(kDialogOk, 10, 10).x, d.controlRect(kDialogOk, w, 200).x);

    const PixelRect owner{0, 0, 1000, 800};
    // With nothing remembered, the dialog is centred across its owner.
    EXPECT_EQ(d.openRect(owner).x, (1000 - w) / 2);
    d.close({7, 8, 400, 500});
    ElementPickerDialog again(request(L"", {}));
    EXPECT_EQ(again.openRect(owner).x, 7);
    EXPECT_EQ(again.openRect(owner).height, 500);
}

// With no presenter there is nobody to answer, so both calls return an empty result without
// needing a valid request.
TEST(GroupDialogs, WithoutAPresenterEveryDialogCancels) {
    ModelGroupDialogs dialogs(nullptr);
    EXPECT_FALSE(dialogs.askGroupName(L"G"));
    EXPECT_FALSE(dialogs.chooseElements({}));
}
