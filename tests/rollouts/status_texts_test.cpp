/*
 * Calls the helpers that format group, file and node lines, the status text and the progress bar
 * directly, with no panel involved. Reader-based cases use a temporary directory that provides one
 * path without a file and one freshly written cache, which covers both a failed and a loaded
 * reader.
 */
#include "rollouts/status_texts.h"

#include "cachefile/reader.h"
#include "host/scene/node.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

using namespace TesselTools;

TEST(StatusTexts, GroupLines) {
    struct Case {
        ElementSet elements;
        std::wstring line;
    };
    const Case cases[] = {{{}, L"G (0 nodes)"}, {{4}, L"G (1 node)"}, {{1, 2, 3}, L"G (3 nodes)"}};
    for (const Case& c : cases) {
        ElementGroup g(L"G");
        g.elements() = c.elements;
        EXPECT_EQ(GroupListLine(g), c.line);
    }
}

TEST(StatusTexts, ComputedStatus) {
    EXPECT_EQ(ComputedStatus(false, nullptr), L"No cache file.");
    EXPECT_EQ(ComputedStatus(true, nullptr), L"File not found.");
    tsfixture::TempDir dir;
    tsCacheReader missing(dir / "none.tsc");
    // A reader that exists but failed passes its own error text on as the status.
    EXPECT_EQ(ComputedStatus(true, &missing), missing.errorText());
    EXPECT_FALSE(missing.errorText().empty());
    const auto file = dir / "cubes.tsc";
    tsfixture::MovingCubes(2, 5).writeTo(file);
    tsCacheReader reader(file);
    ASSERT_FALSE(reader.hasFailed());
    EXPECT_EQ(ComputedStatus(true, &reader).substr(0, 2), L"F:");
    EXPECT_NE(ComputedStatus(true, &reader).find(L", M:"), std::wstring::npos);
    const auto info = FileInfoTexts(&reader);
    // Entries 3 and 6 mirror the fixture's arguments: two cubes over five samples.
    EXPECT_EQ(info[3], L"5");
    EXPECT_EQ(info[6], L"2");
    EXPECT_NE(info[4].find(L" ticks"), std::wstring::npos);
    EXPECT_NE(info[5].find(L" FPS"), std::wstring::npos);
    EXPECT_EQ(FileInfoTexts(&missing), (std::array<std::wstring, 7>{}));
}

TEST(StatusTexts, ProgressBarGeometry) {
    struct Case {
        int done, total, fill;
        bool bar;
    };
    // The fill is the done share of 120 pixels, so 1 of 3 gives 40, and 5 of 3 stops at 120. A
    // negative total means text without a bar, while a total of 0 keeps an empty bar.
    const Case cases[] = {{1, 3, 40, true}, {3, 3, 120, true}, {0, 3, 0, true}, {5, 3, 120, true},
                          {-1, -1, 0, false}, {2, -1, 0, false}, {0, 0, 0, true}};
    for (const Case& c : cases) {
        const StatusPaint p = StatusBar(c.done, c.total, 120, 18, L"text");
        EXPECT_EQ(p.bar, c.bar) << c.done << "/" << c.total;
        EXPECT_EQ(p.fill.width, c.fill) << c.done << "/" << c.total;
        if (c.bar) EXPECT_EQ(p.fill.height, 18);
        else EXPECT_EQ(p.text, L"text");
    }
}

TEST(StatusTexts, FileAndNodeLines) {
    EXPECT_EQ(FileFieldText(L""), L"<None>");
    EXPECT_EQ(FileFieldText(L"/a/b/shot_07.tsc"), L"shot_07.tsc");
    EXPECT_EQ(NodeListLine(nullptr), L"<Deleted>");
}
