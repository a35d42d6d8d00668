#include "ui/progress.h"

#include "host/interface.h"
#include "host/platform.h"

#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace TesselTools;

// A fresh prompt line and a guard over a fake cancel key for every test.
class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCOREInterface(&ip);
        guard.begin();
    }
    void TearDown() override { SetCOREInterface(nullptr); }

    Interface ip;
    tsfixture::FakePlatform platform;
    LongOperationGuard guard{platform};
    ProgressState state{guard};
};

TEST(ProgressPercentTest, RoundsHalfUpAndGuardsTheEnds) {
    const struct {
        uint32_t done, total;
        int percent;
    } cases[] = {
        {1, 3, 33},  {2, 3, 67},   {0, 3, 0},     {3, 3, 100},
        {1, 8, 13},  // 12.5 rounds up, not to even
        {3, 8, 38},  {0, 0, 0},    {5, 0, 0},     // no division by zero
        {4, 3, 100}, {0xFFFFFFFFu, 1, 100},       // past the end
        {1, 0xFFFFFFFFu, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(ProgressPercentTest, FormatSubstitutesPercentAndLiteralSign) {
    EXPECT_EQ(FormatProgressText(kProgressWritingCache, 67), L"Writing Cache (67 %) ...");
    EXPECT_EQ(FormatProgressText(L"%i%%%i", 5), L"5%5");
    // Anything that is not %i or %% stays as written, a trailing '%' included.
    EXPECT_EQ(FormatProgressText(L"%d %s 100%", 5), L"%d %s 100%");
    EXPECT_EQ(FormatProgressText(L"", 5), L"");
}

TEST_F(ProgressTest, ReportStoresCountersAndShowsThePrompt) {
    EXPECT_EQ(state.done(), -1);
    EXPECT_EQ(state.total(), -1);
    EXPECT_FALSE(state.running());

    // No repaint hook: the prompt is shown all the same.
    EXPECT_TRUE(state.Progress(1, 3));
    EXPECT_EQ(ip.TempPrompt(), L"Reading Cache (33 %) ...");
    EXPECT_EQ(state.done(), 1);
    EXPECT_EQ(state.total(), 3);
    EXPECT_TRUE(state.running());

    state.SetProgressFormat(std::wstring(kProgressReducingKeys));
    ProgressCallback cb = state.Callback();
    EXPECT_TRUE(cb(2, 3));
    EXPECT_EQ(ip.TempPrompt(), L"Reducing Keys (67 %) ...");
    EXPECT_EQ(state.done(), 2);
}

TEST_F(ProgressTest, RepaintSeesTheNewCountersAndStatus) {
    std::vector<std::pair<int32_t, int32_t>> painted;
    std::vector<std::wstring> statuses;
    state.SetRepaintHook([&] {
        painted.emplace_back(state.done(), state.total());
        statuses.push_back(state.statusOverride().value_or(L"<computed>"));
    });

    state.SetStatusText(std::wstring(kStatusSaving));
    state.Progress(4, 10);
    state.ClearStatusText();
    const std::vector<std::pair<int32_t, int32_t>> expected{{-1, -1}, {4, 10}, {4, 10}};
    EXPECT_EQ(painted, expected);
    EXPECT_EQ(statuses, (std::vector<std::wstring>{L"Saving ...", L"Saving ...", L"<computed>"}));
}

TEST_F(ProgressTest, CancelKeyMakesTheCallbackAskToStop) {
    ProgressCallback cb = state.Callback();
    EXPECT_TRUE(cb(0, 5));
    platform.pressed = true;
    EXPECT_FALSE(cb(1, 5));
    EXPECT_TRUE(guard.cancelled());
    // The prompt and counters still follow the report that was cancelled.
    EXPECT_EQ(ip.TempPrompt(), L"Reading Cache (20 %) ...");
    EXPECT_EQ(state.done(), 1);
}

TEST_F(ProgressTest, ResetEndsTheOperation) {
    int repaints = 0;
    state.SetRepaintHook([&] { ++repaints; });
    state.SetStatusText(std::wstring(kStatusCreatingObjects));
    state.Progress(3, 7);
    ASSERT_TRUE(state.statusOverride().has_value());
    repaints = 0;

    state.Reset();
    EXPECT_EQ(state.done(), -1);
    EXPECT_EQ(state.total(), -1);
    EXPECT_FALSE(state.running());
    EXPECT_FALSE(state.statusOverride().has_value());
    EXPECT_EQ(repaints, 1); // the field shows the computed status again at once
}

} // namespace
