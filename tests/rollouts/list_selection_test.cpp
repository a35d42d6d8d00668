// Clicks with Ctrl and Shift on the lists that allow several selected items.

#include "rollouts/list_selection.h"

#include <gtest/gtest.h>

#include <string>

using namespace TesselTools;

namespace {

// "..x.x" -> {false, false, true, false, true}
std::vector<bool> Bits(const std::string& s) {
    std::vector<bool> out;
    for (char c : s) out.push_back(c == 'x');
    return out;
}

// One click: the item and the keys held, as "3", "c3" (Ctrl), "s3" (Shift), "cs3" (both).
struct Click {
    int item;
    Modifiers mods;
};
Click ClickOf(const std::string& token) {
    Click c{0, {}};
    size_t i = 0;
    for (; i < token.size() && (token[i] == 'c' || token[i] == 's'); ++i) {
        if (token[i] == 'c') c.mods.ctrl = true;
        if (token[i] == 's') c.mods.shift = true;
    }
    c.item = std::stoi(token.substr(i));
    return c;
}

} // namespace

TEST(ListSelection, ClicksWithCtrlAndShift) {
    struct Case {
        const char* start;
        int anchor;
        std::vector<std::string> clicks;
        const char* expected;
        int anchorAfter;
    };
    const Case cases[] = {
        {"......", -1, {"2"}, "..x...", 2},
        {"x.x...", 0, {"4"}, "....x.", 4},
        {"......", -1, {"1", "s4"}, ".xxxx.", 1},
        {"......", -1, {"4", "s1"}, ".xxxx.", 4},          // runs go either way
        {"......", -1, {"1", "s4", "s2"}, ".xx...", 1},    // a second Shift+click changes the run
        {"......", -1, {"1", "c3"}, ".x.x..", 3},          // Ctrl adds one and moves the anchor
        {".x.x..", 3, {"c1"}, "...x..", 1},                // and takes one away
        {"......", -1, {"1", "c3", "s5"}, "...xxx", 3},    // Shift after Ctrl runs from the Ctrl click
        {"x.....", -1, {"2", "c4", "cs5"}, "..x.xx", 4},   // Ctrl+Shift adds the run
        {"x.....", -1, {"s3"}, "...x..", 3},               // no anchor: the run is the item itself
        {"xx....", 9, {"s2"}, "..x...", 2},                // an anchor past a list that shrank
        {"x.x...", 0, {"7", "-1"}, "x.x...", 0},           // clicks outside the list do nothing
    };
    for (const Case& c : cases) {
        std::vector<bool> selection = Bits(c.start);
        int anchor = c.anchor;
        for (const std::string& t : c.clicks) {
            const Click k = ClickOf(t);
            ClickListItem(selection, anchor, k.item, k.mods);
        }
        const std::string trace = std::string(c.start) + " then " + testing::PrintToString(c.clicks);
        EXPECT_EQ(selection, Bits(c.expected)) << trace;
        EXPECT_EQ(anchor, c.anchorAfter) << trace;
    }
}
