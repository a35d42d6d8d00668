/*
 * Builds cameras that frame a box and turns view points into pixels. FrameBox fits the sphere
 * around the box, so the fit holds from whichever direction the view looks. The ScreenMapping
 * constructor reduces camera and screen size to one pixel scale, which ViewToScreen and
 * ProjectionMatrix share, so both put a point on the same pixel.
 */
#include "host/viewport/camera.h"

#include <algorithm>
#include <cmath>

namespace {

// The margin around a framed box, so its silhouette never touches the screen's edge.
constexpr float kFrameMargin = 1.1f;

// Inverts the camera's own placement, its axes as rows and the eye as the last row. upHint must
// not be parallel to dir, or the cross product is zero and right has no direction.
Matrix3 LookAlong(const Point3& eye, const Point3& dir, const Point3& upHint) {
    const Point3 back = Normalize(-dir);
    const Point3 right = Normalize(CrossProd(upHint, back));
    const Point3 up = CrossProd(back, right);
    return Inverse(Matrix3(right, up, back, eye));
}

} // namespace

ViewCamera FrameBox(const Box3& inBox, ViewKind kind, float aspect) {
    const Box3 box = inBox.IsEmpty() ? Box3({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}) : inBox;
    // Written as a negated test so that NaN, which fails every comparison, is replaced too.
    if (!(aspect > 0.0f) || !std::isfinite(aspect)) aspect = 1.0f;
    const Point3 centre = box.Center();
    float radius = box.Width().Length() * 0.5f;
    if (!(radius > 0.0f) || !std::isfinite(radius)) radius = 0.5f;

    Point3 dir{0.0f, 0.0f, -1.0f}, up{0.0f, 1.0f, 0.0f};
    switch (kind) {
    case ViewKind::Top: break;
    case ViewKind::Front: dir = {0.0f, 1.0f, 0.0f}, up = {0.0f, 0.0f, 1.0f}; break;
    case ViewKind::Side: dir = {-1.0f, 0.0f, 0.0f}, up = {0.0f, 0.0f, 1.0f}; break;
    case ViewKind::Persp: dir = Normalize(Point3{-1.0f, 1.0f, -0.75f}), up = {0.0f, 0.0f, 1.0f}; break;
    }

    ViewCamera cam;
    cam.perspective = kind == ViewKind::Persp;
    float dist = 0.0f;
    if (cam.perspective) {
        const float halfY = cam.fovY * 0.5f;
        const float halfX = std::atan(std::tan(halfY) * aspect);
        // A sphere touches the edge planes of the view at radius / sin(half angle); the narrower
        // angle decides. With fovY 0.7854, aspect 1 and radius 10 this is 11 / 0.3827, about 28.7.
        dist = radius * kFrameMargin / std::sin(std::min(halfX, halfY));
    } else {
        // On a screen taller than wide the width is the limit: aspect 0.5 doubles the height, so
        // the width still spans 2.2 radii.
        cam.orthoHeight = 2.0f * radius * kFrameMargin / std::min(1.0f, aspect);
        dist = 3.0f * radius;
    }
    cam.nearClip = std::max(dist - 1.5f * radius, dist * 1e-3f);
    cam.farClip = dist + 1.5f * radius;
    cam.worldToView = LookAlong(centre - dir * dist, dir, up);
    return cam;
}

ScreenMapping::ScreenMapping(const ViewCamera& camera, int width, int height)
    : camera_(camera), width_(std::max(width, 1)), height_(std::max(height, 1)) {
    const float h = float(height_);
    if (camera_.perspective) {
        // The clamp keeps the half angle between 0 and a right angle, where the tangent is
        // positive and finite.
        const float t = std::tan(std::clamp(camera_.fovY, 1e-3f, 3.1f) * 0.5f);
        sx_ = sy_ = (h * 0.5f) / t;
    } else {
        sx_ = sy_ = h / (camera_.orthoHeight > 0.0f ? camera_.orthoHeight : 1.0f);
    }
    // ViewToScreen divides by depth, so a positive near clip lets Visible reject depth 0.
    if (!(camera_.nearClip > 0.0f)) camera_.nearClip = 1e-4f;
    if (!(camera_.farClip > camera_.nearClip)) camera_.farClip = camera_.nearClip * 1e6f;
}

Point3 ScreenMapping::ViewToScreen(const Point3& v) const {
    const float depth = -v.z;
    const float k = camera_.perspective ? 1.0f / depth : 1.0f;
    return {float(width_) * 0.5f + sx_ * v.x * k, float(height_) * 0.5f - sy_ * v.y * k, depth};
}

bool ScreenMapping::WorldToScreen(const Point3& world, Point3& out) const {
    const Point3 v = world * camera_.worldToView;
    if (!Visible(v)) return false;
    out = ViewToScreen(v);
    return true;
}

void ScreenMapping::ProjectionMatrix(float m[16]) const {
    std::fill(m, m + 16, 0.0f);
    const float n = camera_.nearClip, f = camera_.farClip;
    // Screen x = w/2 (1 + ndc x), so ndc x = sx * x / (w/2) (over depth in perspective).
    const float ax = sx_ / (float(width_) * 0.5f), ay = sy_ / (float(height_) * 0.5f);
    m[0] = ax, m[5] = ay;
    if (camera_.perspective) {
        // m[11] copies the view depth into w; after the divide, depth n gives -1 and depth f gives
        // 1.
        m[10] = -(f + n) / (f - n), m[11] = -1.0f, m[14] = -2.0f * f * n / (f - n);
    } else {
        m[10] = -2.0f / (f - n), m[14] = -(f + n) / (f - n), m[15] = 1.0f;
    }
}
