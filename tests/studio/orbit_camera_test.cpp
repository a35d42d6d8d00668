// The viewport camera: gestures move what is seen by the pixels the mouse moved.

#include "apps/studio/orbit_camera.h"

#include <gtest/gtest.h>

namespace studio {
namespace {

constexpr int kW = 800, kH = 600;

// Projects through the camera's view as it stands now, so a result taken before a gesture keeps
// the old position. A point that can't be mapped fails the test without stopping it.
Point3 Screen(const OrbitCamera& cam, const Point3& world) {
    const ScreenMapping map(cam.view(), kW, kH);
    Point3 s;
    EXPECT_TRUE(map.WorldToScreen(world, s));
    return s;
}

TEST(OrbitCamera, FramedBoxIsWhollyOnScreenAndCentred) {
    OrbitCamera cam;
    // Off the origin and unequal in its sides, with centre (1, 2.5, 1), so framing can't pass by
    // looking at the origin.
    const Box3 box({-3, 1, 0}, {5, 4, 2});
    cam.frame(box, float(kW) / float(kH));
    const Point3 c = Screen(cam, box.Center());
    EXPECT_NEAR(c.x, kW / 2.0f, 0.5f);
    EXPECT_NEAR(c.y, kH / 2.0f, 0.5f);
    for (int k = 0; k < 8; ++k) {
        // The bits of k pick the corner: k = 5 is binary 101, giving max x, min y and max z.
        const Point3 p{(k & 1) ? box.pmax.x : box.pmin.x, (k & 2) ? box.pmax.y : box.pmin.y, (k & 4) ? box.pmax.z : box.pmin.z};
        const Point3 s = Screen(cam, p);
        EXPECT_GT(s.x, 0.0f);
        EXPECT_LT(s.x, float(kW));
        EXPECT_GT(s.y, 0.0f);
        EXPECT_LT(s.y, float(kH));
    }
}

TEST(OrbitCamera, ScreenDeltaAndPanFollowTheMouseAtTheTargetsDepth) {
    OrbitCamera cam;
    cam.frame(Box3({0, 0, 0}, {10, 10, 10}), float(kW) / float(kH));
    cam.orbit(130.0f, -40.0f);
    const Point3 before = Screen(cam, cam.target);
    const Point3 moved = Screen(cam, cam.target + cam.screenDelta(25.0f, -10.0f, kH));
    EXPECT_NEAR(moved.x - before.x, 25.0f, 0.05f);
    EXPECT_NEAR(moved.y - before.y, -10.0f, 0.05f);
    // Panning drags the world along: a point at the old target moves with the mouse.
    const Point3 old = cam.target;
    cam.pan(30.0f, 12.0f, kH);
    const Point3 after = Screen(cam, old);
    // The old target sat at the centre, (400, 300), so it should now be at (430, 312).
    EXPECT_NEAR(after.x - kW / 2.0f, 30.0f, 0.05f);
    EXPECT_NEAR(after.y - kH / 2.0f, 12.0f, 0.05f);
}

TEST(OrbitCamera, OrbitKeepsTheTargetAndZoomComesCloser) {
    OrbitCamera cam;
    cam.frame(Box3({0, 0, 0}, {2, 2, 2}), 1.0f);
    // Large drags in opposite directions try both ends of the pitch limit, which stays short of a
    // quarter turn, about 1.571.
    for (float d : {500.0f, -2000.0f}) {
        cam.orbit(d, d);
        EXPECT_LE(std::abs(cam.pitch), 1.55f);
        const Point3 s = Screen(cam, cam.target);
        EXPECT_NEAR(s.x, kW / 2.0f, 0.5f);
        EXPECT_NEAR(s.y, kH / 2.0f, 0.5f);
    }
    const float d0 = cam.distance;
    cam.zoom(3.0f);
    // Three steps of 0.9 each: 0.9 * 0.9 * 0.9 = 0.729.
    EXPECT_NEAR(cam.distance, d0 * 0.729f, d0 * 1e-4f);
    // 0.9 to this power underflows to 0 in a float, so the distance needs a lower bound of its
    // own.
    cam.zoom(1e9f);
    EXPECT_GT(cam.distance, 0.0f) << "zoom never passes the target";
}

} // namespace
} // namespace studio
