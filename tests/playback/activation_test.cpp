#include "playback/activation.h"

#include "host/anim/controller.h"
#include "host/interface.h"
#include "host/scene/scene.h"
#include "playback/time_mapping.h"
#include "tests/support/cache_fixture.h"

#include "tests/support/fake_platform.h"

#include <gtest/gtest.h>

using namespace TesselTools;

namespace {

// Elements at x = 0, 100, 200, 300 on every sample; a 60-frame scene at 30 fps.
class ActivationTest : public ::testing::Test {
protected:
    void SetUp() override {
        tsfixture::CacheFixture f = tsfixture::MovingCubes(4, 5);
        for (auto& block : f.samples)
            for (size_t n = 0; n < block.size(); ++n)
                block[n].m = {1, 0, 0, 0, 1, 0, 0, 0, 1, 100.0f * float(n), 0, 0};
        f.writeTo(dir / "c.tsc");
        reader = std::make_unique<tsCacheReader>(dir / "c.tsc");
        ASSERT_TRUE(reader->isLoaded());
        clock.animRange = Interval(0, 60 * 160);
        options.triggerMode = 1;
        options.gizmo = &gizmo;
    }
    void Sweep(WindowingPlatform* platform = nullptr) {
        state.requestActivation();
        LongOperationGuard guard(platform ? *platform : GetWindowingPlatform());
        ActivateElements(0, *reader, state, options, clock, guard);
    }
    // The gizmo travels along +x at `speed` units per tick from x = start.
    void MoveGizmo(float start, float unitsPerTick) {
        gizmo.SetPositionKey(0, {start, 0, 0});
        gizmo.SetPositionKey(60 * 160, {start + unitsPerTick * 60 * 160, 0, 0});
    }

    tsfixture::TempDir dir;
    std::unique_ptr<tsCacheReader> reader;
    KeyframeMatrix3Controller gizmo;
    PlaybackOptions options;
    SceneClock clock;
    PlaybackState state;
};

} // namespace

TEST_F(ActivationTest, AScaledGizmoReachesTwiceAsFar) {
    gizmo.SetScaleKey(0, {2, 2, 2});
    MoveGizmo(-100.0f, 0.0f); // stationary at x = -100, reach 80
    Sweep();
    EXPECT_TRUE(state.activationInEffect);
    for (const ElementPlayState& e : state.elements) EXPECT_FALSE(e.activated);

    gizmo.DeleteAllKeys();
    gizmo.SetScaleKey(0, {2, 2, 2});
    gizmo.SetPositionKey(0, {30, 0, 0}); // elements 0 (30 away) and 1 (70 away) are inside
    Sweep();
    EXPECT_TRUE(state.elements[0].activated);
    EXPECT_TRUE(state.elements[1].activated);
    EXPECT_FALSE(state.elements[2].activated);
    // Inside at the first sweep time: the activation time is the start of play, unrefined.
    EXPECT_EQ(state.elements[0].activationTime, 0);
}

TEST_F(ActivationTest, RefinementFindsTheCrossingToOneTick) {
    // Reach 40: element 1 (at 100) is entered when the gizmo passes x = 60.
    MoveGizmo(0.0f, 0.01f); // x = 60 at tick 6000
    options.triggerSteps = 3; // 1/8 frame: sweep steps of 20 ticks
    Sweep();
    ASSERT_TRUE(state.elements[1].activated);
    // The first tick at which |100 - x| < 40 is 6001 (strictly inside); the sweep alone
    // would stop at a multiple of 20.
    EXPECT_NEAR(state.elements[1].activationTime, 6001, 1);
    EXPECT_TRUE(state.elements[0].activated);
    EXPECT_EQ(state.elements[0].activationTime, 0);
}

TEST_F(ActivationTest, ActivatedElementsPlayFromTheirOwnStart) {
    MoveGizmo(0.0f, 0.01f);
    Sweep();
    ASSERT_TRUE(state.activationInEffect);
    const TimeValue a1 = state.elements[1].activationTime;
    state.recomputeRequested = false;
    EvaluatePlayback(a1 + 320, *reader, false, state, options, clock);
    EXPECT_FLOAT_EQ(state.elements[1].position, 320.0f); // plays as if play started at a1
    EXPECT_FLOAT_EQ(state.elements[0].position, float(a1 + 320)); // activated at the start
    EXPECT_FLOAT_EQ(state.elements[3].position, 0.0f); // never reached: waits on sample 0
    // Before its activation an element stays out of range before the start.
    state.invalidate();
    EvaluatePlayback(a1 - 10, *reader, false, state, options, clock);
    EXPECT_LT(state.elements[1].position, 0.0f);
}

TEST_F(ActivationTest, CancelDropsAllActivation) {
    MoveGizmo(0.0f, 0.01f);
    tsfixture::FakePlatform platform;
    platform.pressAt = 4; // the guard's first query comes from its begin
    Sweep(&platform);
    EXPECT_FALSE(state.activationInEffect);
    for (const ElementPlayState& e : state.elements) EXPECT_FALSE(e.activated);
}

TEST_F(ActivationTest, OnlyAnOmniLightTriggers) {
    Interface ip;
    SetCOREInterface(&ip);
    auto spot = std::make_shared<GenLight>(GenLight::Type::TargetSpot);
    spot->SetAtten(0, ATTEN_END, 1000.0f);
    INode* spotNode = ip.GetScene().CreateNode(spot, L"Spot");
    options.triggerMode = 2;
    options.triggerOmni = spotNode;
    Sweep();
    EXPECT_FALSE(state.activationInEffect);

    auto omni = std::make_shared<GenLight>(GenLight::Type::Omni);
    omni->SetAtten(0, ATTEN_END, 150.0f); // reaches elements 0 and 1 from the origin
    options.triggerOmni = ip.GetScene().CreateNode(omni, L"Omni");
    Sweep();
    EXPECT_TRUE(state.activationInEffect);
    EXPECT_TRUE(state.elements[1].activated);
    EXPECT_FALSE(state.elements[2].activated);
    SetCOREInterface(nullptr);
}
