/*
 * Keeps the view as a target, a distance and two angles, and derives the axes and the camera
 * matrix from them when asked. frame() sets target, radius and distance but leaves the angles
 * alone. Panning and screenDelta() share one pixel scale, which holds at the target's depth.
 */
#include "apps/studio/orbit_camera.h"

#include <algorithm>
#include <cmath>

namespace studio {

namespace {
constexpr float kFovY = 0.7854f;
constexpr float kMaxPitch = 1.55f;
constexpr float kMinDistance = 1e-3f, kMaxDistance = 1e7f;
} // namespace

void OrbitCamera::frame(const Box3& inBox, float aspect) {
    const Box3 box = inBox.IsEmpty() ? Box3({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}) : inBox;
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(aspect > 0.0f) || !std::isfinite(aspect)) aspect = 1.0f;
    target = box.Center();
    radius = std::max(box.Width().Length() * 0.5f, 1e-3f);
    // The narrower half angle decides the fit. At aspect 0.5 the vertical half is 0.393 and the
    // horizontal about 0.204, so the latter is used.
    const float half = std::min(kFovY * 0.5f, std::atan(std::tan(kFovY * 0.5f) * aspect));
    distance = std::clamp(radius * 1.15f / std::sin(half), kMinDistance, kMaxDistance);
}

void OrbitCamera::orbit(float dx, float dy) {
    yaw -= dx * 0.005f;
    // The limit stays just short of straight up or down, where back would be parallel to z and the
    // cross product in axes() would vanish.
    pitch = std::clamp(pitch + dy * 0.005f, -kMaxPitch, kMaxPitch);
}

void OrbitCamera::axes(Point3& right, Point3& up, Point3& back) const {
    back = {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), std::sin(pitch)};
    right = Normalize(CrossProd(Point3{0.0f, 0.0f, 1.0f}, back));
    up = CrossProd(back, right);
}

float OrbitCamera::unitsPerPixel(int screenHeight) const {
    return 2.0f * distance * std::tan(kFovY * 0.5f) / float(std::max(screenHeight, 1));
}

Point3 OrbitCamera::screenDelta(float dx, float dy, int screenHeight) const {
    Point3 right, up, back;
    axes(right, up, back);
    const float u = unitsPerPixel(screenHeight);
    // Minus for dy because screen y runs down while up points up.
    return right * (dx * u) - up * (dy * u);
}

void OrbitCamera::pan(float dx, float dy, int screenHeight) { target = target - screenDelta(dx, dy, screenHeight); }

void OrbitCamera::zoom(float steps) {
    if (!std::isfinite(steps)) return;
    distance = std::clamp(distance * std::pow(0.9f, steps), kMinDistance, kMaxDistance);
}

ViewCamera OrbitCamera::view() const {
    Point3 right, up, back;
    axes(right, up, back);
    const Point3 eye = target + back * distance;
    ViewCamera cam;
    cam.perspective = true;
    cam.fovY = kFovY;
    cam.worldToView = Inverse(Matrix3(right, up, back, eye));
    // The near plane must stay positive: distance 10 and radius 1 give 6, but distance 3 would
    // give -1, so 0.003 is used.
    cam.nearClip = std::max(distance - 4.0f * radius, distance * 1e-3f);
    cam.farClip = distance + 4.0f * radius;
    return cam;
}

} // namespace studio
