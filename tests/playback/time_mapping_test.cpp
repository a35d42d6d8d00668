/*
 * Checks how scene time becomes a playback position in the cache, in ticks, and how groups and
 * settings change what each element does. PlaybackPosition gives the global position from the
 * options and the clock, MakeSettings derives the display rules, and EvaluatePlayback writes a
 * position and flags for each element into the state. Evaluating the same time again does nothing
 * until the state is invalidated, so the fixture's Evaluate() invalidates first. Each test starts
 * with fresh options, clock and state, and its options may point to controllers local to the test.
 */
#include "playback/time_mapping.h"

#include "host/anim/controller.h"
#include "tests/support/cache_fixture.h"

#include <gtest/gtest.h>

using namespace TesselTools;

namespace {

// Eleven samples one frame apart at 30 fps (TPF 160): L = 1600 ticks.
class TimeMappingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Four elements over eleven samples.
        tsfixture::CacheFixture f = tsfixture::MovingCubes(4, 11);
        // Element n sits at x = 10 n at every sample, so distances to the origin are known.
        for (auto& block : f.samples)
            for (size_t n = 0; n < block.size(); ++n) block[n].m = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10.0f * float(n), 0, 0};
        // The file must be complete before the reader below opens it.
        f.writeTo(dir / "c.tsc");
        reader = std::make_unique<tsCacheReader>(dir / "c.tsc");
        ASSERT_TRUE(reader->isLoaded());
        state.recomputeRequested = false; // no trigger: activation plays no part here
    }
    float Position(TimeValue t) { return PlaybackPosition(t, *reader, options, clock); }
    void Evaluate(TimeValue t, bool render = false) {
        // Without this, a second call at the same time would keep the old results even after
        // options or groups have changed.
        state.invalidate();
        EvaluatePlayback(t, *reader, render, state, options, clock);
    }
    ElementGroup& AddGroup(const wchar_t* name, GroupMode mode, ElementSet elements) {
        EXPECT_TRUE(state.groups.appendNamed(name));
        // The new group goes last, and later groups win over earlier ones, so the order of the
        // AddGroup calls matters.
        ElementGroup& g = state.groups[state.groups.size() - 1];
        g.setMode(mode);
        g.setElements(std::move(elements));
        return g;
    }

    // Declared before the reader, so the reader is destroyed first, while the directory still
    // exists.
    tsfixture::TempDir dir;
    std::unique_ptr<tsCacheReader> reader;
    PlaybackOptions options;
    SceneClock clock;
    PlaybackState state;
};

} // namespace

TEST_F(TimeMappingTest, GlobalPositionFollowsStartSpeedAndRate) {
    struct Case {
        const char* what;
        std::function<void(PlaybackOptions&)> set;
        TimeValue t;
        float expected;
    };
    // In a 30 fps scene the position advances by 30 / playFPS: eight frames at 60 give four, three
    // frames at 15 give six. Before the start the plain offset counts: (2 - 5) * 160 = -480, not
    // three times that.
    const std::vector<Case> cases = {
        {"frame f is f * TPF", [](auto&) {}, 7 * 160, 7 * 160.0f},
        {"playFPS 60 halves the rate", [](auto& o) { o.playFPS = 60; }, 8 * 160, 4 * 160.0f},
        {"playFPS 15 doubles it", [](auto& o) { o.playFPS = 15; }, 3 * 160, 6 * 160.0f},
        {"speed 2", [](auto& o) { o.playSpeed.value = 2.0f; }, 3 * 160, 6 * 160.0f},
        {"start at frame 5", [](auto& o) { o.playStart = 5; }, 8 * 160, 3 * 160.0f},
        {"before the start: speed 1 whatever playSpeed", [](auto& o) { o.playStart = 5, o.playSpeed.value = 3.0f; },
         2 * 160, -3 * 160.0f},
        {"reverse counts back from the last sample", [](auto& o) { o.playReverse = true; }, 4 * 160, 1600 - 640.0f},
        {"the graph shows playFrame on the cache's grid", [](auto& o) { o.playUseGraph = true, o.playFrame.value = 2.5f; },
         99 * 160, 400.0f},
        {"reverse is ignored with the graph",
         [](auto& o) { o.playUseGraph = true, o.playReverse = true, o.playFrame.value = 1.0f; }, 0, 160.0f},
    };
    for (const Case& c : cases) {
        // Every case starts from the defaults, so no setting leaks into the next one.
        options = PlaybackOptions{};
        c.set(options);
        EXPECT_FLOAT_EQ(Position(c.t), c.expected) << c.what;
    }
    // A scene at 60 fps playing a 30 fps cache: cache frame 2 is scene frame 4, 320 ticks.
    options = PlaybackOptions{};
    options.playUseGraph = true;
    options.playFrame.value = 2.0f;
    // The two clock values change together: 80 * 60 and 160 * 30 both give 4800 ticks per second.
    clock.ticksPerFrame = 80;
    clock.frameRate = 60;
    EXPECT_FLOAT_EQ(Position(0), 2.0f * 80 * 2.0f);
}

TEST_F(TimeMappingTest, AnimatedSpeedIsIntegratedAndIgnoresPlayFPS) {
    KeyframeFloatController speed;
    // Step keys make the speed jump from 1 to 3 at frame 10 with no ramp between, so the sum is
    // exactly 1600 + 1440 = 3040.
    speed.SetKey({0, 1.0f, KeyInterp::Step});
    speed.SetKey({10 * 160, 3.0f, KeyInterp::Step});
    options.playSpeed.controller = &speed;
    // Would halve the result if it were applied; an animated speed leaves it out.
    options.playFPS = 60;
    // Ten frames at speed 1, then three at speed 3.
    EXPECT_FLOAT_EQ(Position(13 * 160), 10 * 160.0f + 3 * 3 * 160.0f);
    // Half-frame steps sample the speed at the start of each step: a ramp from 0 to 1 over
    // one frame gives the left sum 0 * 80 + 0.5 * 80.
    KeyframeFloatController ramp;
    ramp.SetKey({0, 0.0f, KeyInterp::Linear});
    ramp.SetKey({160, 1.0f, KeyInterp::Linear});
    options.playSpeed.controller = &ramp;
    // One halving of the frame gives steps of 80 ticks. The exact area under the ramp would be 80,
    // so the 40 expected below shows that each step takes the speed at its start.
    options.playSpeedSteps = 1;
    EXPECT_FLOAT_EQ(Position(160), 40.0f);
}

TEST_F(TimeMappingTest, SettingsFollowViewportAndRenderRules) {
    options.vpDeleteObjects = true;
    options.vpHideObjects = true;
    PlaybackSettings vp = MakeSettings(false, options, clock);
    EXPECT_TRUE(vp.deleteFaces);
    EXPECT_FALSE(vp.hideFaces); // deleting takes over
    clock.animPlaying = true;
    vp = MakeSettings(false, options, clock);
    EXPECT_FALSE(vp.deleteFaces); // while playing, invisible elements are only hidden
    EXPECT_TRUE(vp.hideFaces);
    EXPECT_FALSE(vp.notPlaying);
    options.rendMatID = 7;
    options.rendApplyMatID = true;
    // The clock still says that the animation is playing, yet a render counts as not playing, and
    // it hides no faces although vpHideObjects is set.
    const PlaybackSettings rend = MakeSettings(true, options, clock);
    EXPECT_FALSE(rend.isViewport);
    EXPECT_FALSE(rend.hideFaces);
    EXPECT_TRUE(rend.deleteFaces);
    // The option counts material IDs from 1 and the settings from 0, so 7 becomes 6.
    EXPECT_EQ(rend.matID, 6);
    EXPECT_TRUE(rend.notPlaying);
    options.playReverse = true;
    options.playInORT = kOrtLoop;
    options.playOutORT = kOrtHide;
    const PlaybackSettings rev = MakeSettings(false, options, clock);
    EXPECT_EQ(rev.inORT, kOrtHide); // reversed play swaps the two out-of-range types
    EXPECT_EQ(rev.outORT, kOrtLoop);
}

TEST_F(TimeMappingTest, GroupActionsMoveTheirElements) {
    AddGroup(L"Out", GroupMode::HoldOut, {0});
    AddGroup(L"Late", GroupMode::Delay, {1, 2}).setDelay(5);
    AddGroup(L"First", GroupMode::HoldIn, {2}); // after the delay: a later group wins
    AddGroup(L"Pinned", GroupMode::SetFrame, {3});
    // Indexed by element: only element 3 has a frame of its own, the constant 4 with no
    // controller.
    options.elementFrames = {{}, {}, {}, {4.0f, nullptr}};
    AddGroup(L"Mat", GroupMode::SetMatID, {3}).setGroupMatID(6);
    // At frame 8, element 0 is held at the last sample (1600), element 1 runs five frames late
    // (frame 3), element 2 is held at the first sample and element 3 stays at frame 4.
    Evaluate(8 * 160);
    EXPECT_FLOAT_EQ(state.elements[0].position, 1600.0f);
    EXPECT_FLOAT_EQ(state.elements[1].position, 3 * 160.0f);
    EXPECT_FLOAT_EQ(state.elements[2].position, 0.0f);
    EXPECT_FLOAT_EQ(state.elements[3].position, 4 * 160.0f);
    EXPECT_EQ(state.elements[3].matIDOverride, 6);
    EXPECT_TRUE(state.elements[3].matIDOverrideSet);
    // A disabled group does nothing.
    state.groups[0].setEnabled(false);
    // With its group off, element 0 follows the global position again.
    Evaluate(8 * 160);
    EXPECT_FLOAT_EQ(state.elements[0].position, 8 * 160.0f);
}

TEST_F(TimeMappingTest, DeleteByAgeAndByDistance) {
    ElementGroup& none = AddGroup(L"Nothing", GroupMode::Delete, {0, 1, 2, 3});
    // Neither age nor distance is switched on, so a Delete group removes nothing.
    Evaluate(5 * 160);
    for (const ElementPlayState& e : state.elements) EXPECT_FALSE(e.removedByGroup);

    none.setDeleteByAge(true);
    none.setDeleteAge(0); // age 0 deletes everything, even before the start
    // Time 0 now lies ten frames before the start of play.
    options.playStart = 10;
    Evaluate(0);
    for (const ElementPlayState& e : state.elements) EXPECT_TRUE(e.removedByGroup);

    none.setDeleteAge(3);
    options.playStart = 0;
    // Age 3 is inclusive: elements are still there at frame 2 and gone at frame 3.
    Evaluate(2 * 160);
    EXPECT_FALSE(state.elements[0].removedByGroup);
    Evaluate(3 * 160);
    EXPECT_TRUE(state.elements[0].removedByGroup);

    // By distance to the gizmo at the origin: elements sit at x = 0, 10, 20, 30.
    none.setDeleteByAge(false);
    none.setDeleteByDistance(true);
    KeyframeMatrix3Controller gizmo;
    // The controller has no keys, so the gizmo stands at the origin.
    options.gizmo = &gizmo;
    // Element 2 is exactly 20 away, so a small margin puts it clearly inside the distance.
    const float eps = 1e-4f;
    none.setDeleteDistance(20.0f + eps); // element 2 lies just inside
    Evaluate(2 * 160);
    EXPECT_FALSE(state.elements[2].removedByGroup);
    EXPECT_TRUE(state.elements[3].removedByGroup);
    none.setDeleteDistance(20.0f); // exactly at the distance: deleted
    Evaluate(2 * 160);
    EXPECT_TRUE(state.elements[2].removedByGroup);
    EXPECT_FALSE(state.elements[1].removedByGroup);
}

TEST_F(TimeMappingTest, SameTimeIsNotEvaluatedTwice) {
    EvaluatePlayback(160, *reader, false, state, options, clock);
    // A value no evaluation would give here: if it survives the next call, that call did no work.
    state.elements[0].position = -42.0f;
    EvaluatePlayback(160, *reader, false, state, options, clock);
    EXPECT_FLOAT_EQ(state.elements[0].position, -42.0f);
    state.invalidate();
    EvaluatePlayback(160, *reader, false, state, options, clock);
    EXPECT_FLOAT_EQ(state.elements[0].position, 160.0f);
}
