/*
 * Finds how near a shape comes to the viewer inside a screen rectangle. Triangles and segments
 * arrive in view space, are cut at the near plane before the projection divides by depth, become
 * points with x, y and q, and are then clipped against the rectangle's sides in turn. Because q is
 * linear over the screen, the nearest depth of what survives lies at a corner, so comparing
 * corners is enough. The facing test and the marker outlines share no state with that path.
 */
#include "host/viewport/screen_hit.h"

#include <algorithm>
#include <cmath>

namespace {

// A triangle cut by the near plane has at most 4 corners, and each of the rectangle's four
// sides adds at most one more.
constexpr int kMaxClipped = 12;

struct ViewPoly {
    Point3 p[4];
    int n = 0;
};

// Keeps the part of a view-space triangle at or beyond the near plane.
ViewPoly ClipNearTriangle(const Point3* in, float nearClip) {
    // The camera looks down negative z, so -z is the depth. The result has 0, 3 or 4 corners: one
    // corner in front gives 3, two give 4.
    ViewPoly out;
    for (int i = 0; i < 3; ++i) {
        const Point3& a = in[i];
        const Point3& b = in[(i + 1) % 3];
        const bool aIn = -a.z >= nearClip, bIn = -b.z >= nearClip;
        if (aIn) out.p[out.n++] = a;
        // The ends lie on different sides, so their z differ and the divisor is not zero. With z
        // from -1 to -3 and a near plane at 2, the factor is (-2 + 1) / (-3 + 1) = 0.5, which puts
        // the cut at z = -2.
        if (aIn != bIn) out.p[out.n++] = a + (b - a) * ((-nearClip - a.z) / (b.z - a.z));
    }
    return out;
}

// The same for a segment; false when none of it is left.
bool ClipNearSegment(Point3& a, Point3& b, float nearClip) {
    const bool aIn = -a.z >= nearClip, bIn = -b.z >= nearClip;
    if (!aIn && !bIn) return false;
    if (aIn != bIn) {
        // Worked out from both old ends before the one in front of the near plane is overwritten.
        const Point3 cut = a + (b - a) * ((-nearClip - a.z) / (b.z - a.z));
        (aIn ? b : a) = cut;
    }
    return true;
}

// Sutherland-Hodgman against one side of the rectangle: keep where side(p) >= 0.
template <class Side>
int ClipSide(const ScreenPoint* in, int n, ScreenPoint* out, Side side) {
    // in and out must be different arrays, since out can run ahead of the corner being read.
    // Corners exactly on the side are kept, which makes the rectangle closed.
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const ScreenPoint& a = in[i];
        const ScreenPoint& b = in[(i + 1) % n];
        const float da = side(a), db = side(b);
        if (da >= 0.0f) out[m++] = a;
        if ((da >= 0.0f) != (db >= 0.0f) && n > 1) {
            // The signs differ, so da - db is not zero: da = 2 and db = -6 cut a quarter of the
            // way along. q is cut with the same t as x and y.
            const float t = da / (da - db);
            out[m++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.q + (b.q - a.q) * t};
        }
    }
    return m;
}

} // namespace

ScreenPoint ToScreenPoint(const ScreenMapping& map, const Point3& view) {
    const Point3 s = map.ViewToScreen(view);
    return {s.x, s.y, map.Camera().perspective ? 1.0f / s.z : s.z};
}

float DepthOf(const ScreenMapping& map, float q) { return map.Camera().perspective ? 1.0f / q : q; }

std::optional<float> ScreenPolygonHit(const ScreenMapping& map, const ScreenPoint* pts, int n, const ScreenRect& r) {
    // The limit of 4 points is what keeps kMaxClipped large enough for both buffers.
    if (n <= 0 || n > 4) return std::nullopt;
    ScreenPoint a[kMaxClipped], b[kMaxClipped];
    std::copy(pts, pts + n, a);
    // A segment clipped as a closed two-gon keeps both of its pieces' ends; that is all we need.
    int m = n;
    // The four passes swap the buffers, so the final corners end up in a. An emptied polygon
    // passes through the remaining sides as zero corners.
    m = ClipSide(a, m, b, [&](const ScreenPoint& p) { return p.x - r.x0; });
    m = ClipSide(b, m, a, [&](const ScreenPoint& p) { return r.x1 - p.x; });
    m = ClipSide(a, m, b, [&](const ScreenPoint& p) { return p.y - r.y0; });
    m = ClipSide(b, m, a, [&](const ScreenPoint& p) { return r.y1 - p.y; });
    if (m == 0) return std::nullopt;
    float best = DepthOf(map, a[0].q);
    for (int i = 1; i < m; ++i) best = std::min(best, DepthOf(map, a[i].q));
    return best;
}

std::optional<float> TriangleHit(const ScreenMapping& map, const Point3& a, const Point3& b, const Point3& c,
                                 const ScreenRect& r) {
    const Point3 in[3] = {a, b, c};
    const ViewPoly poly = ClipNearTriangle(in, map.Camera().nearClip);
    if (poly.n < 3) return std::nullopt;
    ScreenPoint s[4];
    for (int i = 0; i < poly.n; ++i) s[i] = ToScreenPoint(map, poly.p[i]);
    return ScreenPolygonHit(map, s, poly.n, r);
}

std::optional<float> SegmentHit(const ScreenMapping& map, const Point3& a, const Point3& b, const ScreenRect& r) {
    Point3 p = a, q = b;
    if (!ClipNearSegment(p, q, map.Camera().nearClip)) return std::nullopt;
    const ScreenPoint s[2] = {ToScreenPoint(map, p), ToScreenPoint(map, q)};
    return ScreenPolygonHit(map, s, 2, r);
}

// In perspective the eye is the origin, so a is itself a line of sight to compare with the normal;
// in orthographic views all sight lines run along z and the sign of n.z decides. Edge-on and
// zero-area triangles count as facing away.
bool FacesAway(const ScreenMapping& map, const Point3& a, const Point3& b, const Point3& c) {
    const Point3 n = CrossProd(b - a, c - a);
    return map.Camera().perspective ? DotProd(n, a) >= 0.0f : n.z <= 0.0f;
}

int MarkerSegments(int type, int halfSize, float out[][4]) {
    const float h = float(halfSize);
    int n = 0;
    auto seg = [&](float x0, float y0, float x1, float y1) {
        out[n][0] = x0, out[n][1] = y0, out[n][2] = x1, out[n][3] = y1, ++n;
    };
    switch (type) {
    case 1: // hollow box
        seg(-h, -h, h, -h), seg(h, -h, h, h), seg(h, h, -h, h), seg(-h, h, -h, -h);
        break;
    case 2: seg(-h, 0, h, 0), seg(0, -h, 0, h); break;
    case 3: seg(-h, 0, h, 0), seg(0, -h, 0, h), seg(-h, -h, h, h), seg(-h, h, h, -h); break;
    case 4: seg(-h, -h, h, h), seg(-h, h, h, -h); break;
    case 5: // circle as an octagon
        // Steps of an eighth of a turn: with h = 4 the first segment runs from (4, 0) to about
        // (2.83, 2.83). This case fills all kMaxMarkerSegments rows of out.
        for (int i = 0; i < 8; ++i) {
            const float a0 = float(i) * 0.785398f, a1 = float(i + 1) * 0.785398f;
            seg(h * std::cos(a0), h * std::sin(a0), h * std::cos(a1), h * std::sin(a1));
        }
        break;
    default: seg(0, 0, 0, 0); break;
    }
    return n;
}
