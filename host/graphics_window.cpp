/*
 * Turns each drawing call either into a virtual Do... call or, with GW_PICK set, into a hit test
 * computed on the CPU. A pick takes object points through the current transform and the camera
 * into view space, then compares their projection with the hit region widened to a continuous
 * rectangle. Hits gather in the window as one flag and the nearest depth, so a caller clears the
 * hit code, sets region, transform and limits, draws, and then reads the result. The helpers at
 * the top prepare colours, materials and regions for this.
 */
#include "host/graphics_window.h"

#include "host/material.h"
#include "host/viewport/screen_hit.h"

#include <algorithm>
#include <cmath>

Point3 GetUIColor(int which) {
    switch (which) {
    case COLOR_SELECTION: return {1.0f, 1.0f, 1.0f};
    case COLOR_FREEZE: return {0.53f, 0.53f, 0.53f};
    default: return {0.0f, 0.0f, 0.0f};
    }
}

Material SolidMaterial(const Point3& colour) {
    Material m;
    m.Kd = colour;
    m.Ka = colour * 0.3f;
    return m;
}

// Keeps one entry per sub-material slot, so a face's material index still finds its slot. An empty
// slot takes the default colour instead of being skipped, which would shift the later ones. Null
// gives an empty list, and renderMesh then falls back to the current material.
std::vector<Material> DisplayMaterials(const Mtl* mtl, const Point3& defaultColour) {
    std::vector<Material> out;
    if (!mtl) return out;
    if (mtl->NumSubMtls() == 0) {
        out.push_back(SolidMaterial(mtl->diffuse));
        return out;
    }
    for (int i = 0; i < mtl->NumSubMtls(); ++i) {
        const std::shared_ptr<Mtl> sub = mtl->GetSubMtl(i);
        out.push_back(SolidMaterial(sub ? sub->diffuse : defaultColour));
    }
    return out;
}

HitRegion MakeHitRegion(int type, bool crossing, int epsilon, const IPoint2* p) {
    HitRegion r;
    // Any type but a box becomes a point, and a point is always crossing, so WindowMode can be
    // true only for boxes.
    r.type = type == HITTYPE_BOX ? HITTYPE_BOX : HITTYPE_POINT;
    r.crossing = r.type == HITTYPE_POINT || crossing;
    r.epsilon = std::max(epsilon, 0);
    if (!p) return r;
    if (r.type == HITTYPE_POINT) {
        r.rect = {p[0].x, p[0].y, p[0].x, p[0].y};
    } else {
        // Sorts the corners, so a drag in any direction gives the same box: (30, 5) and (10, 20)
        // become left 10, top 5, right 30, bottom 20.
        r.rect = {std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x),
                  std::max(p[0].y, p[1].y)};
    }
    return r;
}

namespace {

// The region as a closed rectangle on the continuous screen: a point is the centre of its
// pixel, grown by the tolerance; a box covers its pixels whole.
ScreenRect RegionRect(const HitRegion& h) {
    if (h.type == HITTYPE_POINT) {
        // Pixel (10, 20) with tolerance 4 gives x from 6.5 to 14.5 and y from 16.5 to 24.5.
        const float x = float(h.rect.left) + 0.5f, y = float(h.rect.top) + 0.5f, e = float(h.epsilon);
        return {x - e, y - e, x + e, y + e};
    }
    // The rectangle's right and bottom pixels belong to the box, hence the added 1: left 10 and
    // right 12 span 10 to 13, three whole pixels.
    return {float(h.rect.left), float(h.rect.top), float(h.rect.right) + 1.0f, float(h.rect.bottom) + 1.0f};
}

bool WindowMode(const HitRegion& h) { return h.type == HITTYPE_BOX && !h.crossing; }

// For window selection: every point must be in front of the camera and inside the box. Answers
// the nearest depth, or none.
template <class Points>
std::optional<float> AllInside(const ScreenMapping& map, const ScreenRect& r, const Matrix3& toView, Points&& each) {
    bool any = false, all = true;
    float best = 0.0f;
    each([&](const Point3& objectPoint) {
        const Point3 v = objectPoint * toView;
        // Returns from the visitor only; the remaining points are still visited, but all stays
        // false and the answer is none.
        if (!map.Visible(v)) return void(all = false);
        const Point3 s = map.ViewToScreen(v);
        if (!r.Contains(s.x, s.y)) return void(all = false);
        best = any ? std::min(best, s.z) : s.z, any = true;
    });
    // Without any, a shape with no points would count as wholly inside.
    return any && all ? std::optional<float>(best) : std::nullopt;
}

void Nearest(std::optional<float>& best, std::optional<float> d) {
    if (d && (!best || *d < *best)) best = d;
}

// Whether the screen rectangle of view-space points, all beyond the near plane, keeps a
// pixel's slack away from r. Then no triangle or edge between them can reach r: each one
// projects inside that rectangle. Points nearer than the near plane are clipped into new
// ones, so with any of them it answers false.
bool ClearOf(const ScreenMapping& map, const std::vector<Point3>& view, const ScreenRect& r) {
    // With no points the bounds stay infinite and would compare as clear of every rectangle.
    if (view.empty()) return false;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Point3& v : view) {
        if (!map.Visible(v)) return false;
        const Point3 s = map.ViewToScreen(v);
        x0 = std::min(x0, s.x), x1 = std::max(x1, s.x), y0 = std::min(y0, s.y), y1 = std::max(y1, s.y);
    }
    constexpr float kSlack = 1.0f;
    return x1 < r.x0 - kSlack || x0 > r.x1 + kSlack || y1 < r.y0 - kSlack || y0 > r.y1 + kSlack;
}

// view is scratch for the mesh's vertices in view space, kept by the window so that a pick
// allocates nothing once it has grown.
std::optional<float> PickMesh(const ScreenMapping& map, const HitRegion& region, const Matrix3& toView, const Mesh& mesh,
                              DWORD limits, std::vector<Point3>& view) {
    const ScreenRect r = RegionRect(region);
    const int nv = mesh.getNumVerts();
    // Compared unsigned, so an index past the last vertex is refused before it is used to read
    // verts or view.
    auto vertOk = [nv](DWORD v) { return v < DWORD(nv); };
    if (WindowMode(region)) {
        bool anyFace = false;
        std::optional<float> d = AllInside(map, r, toView, [&](auto&& visit) {
            // Walks faces rather than the vertex list, so vertices used only by hidden faces, or
            // by none, cannot spoil a window selection.
            for (const Face& f : mesh.faces) {
                if (f.Hidden()) continue;
                anyFace = true;
                for (DWORD v : f.v)
                    if (vertOk(v)) visit(mesh.verts[v]);
            }
        });
        return anyFace ? d : std::nullopt;
    }
    view.resize(size_t(nv));
    // Same order as mesh.verts, so face and edge indices work on both.
    for (size_t i = 0; i < size_t(nv); ++i) view[i] = mesh.verts[i] * toView;
    // Most meshes of a pick lie far from the cursor: the rectangle turns them away before
    // the exact tests (and, for wire, before the mesh's edges are built).
    if (ClearOf(map, view, r)) return std::nullopt;
    std::optional<float> best;
    if (limits & GW_WIREFRAME) {
        for (const Mesh::Edge& e : mesh.edges()) {
            if (!e.visible || !vertOk(e.v[0]) || !vertOk(e.v[1])) continue;
            // A negative face index means no face on that side. The edge is skipped only when
            // neither side has a shown face, so the border of a hidden area can still be hit.
            const bool hidden0 = e.f[0] < 0 || mesh.faces[size_t(e.f[0])].Hidden();
            const bool hidden1 = e.f[1] < 0 || mesh.faces[size_t(e.f[1])].Hidden();
            if (hidden0 && hidden1) continue;
            Nearest(best, SegmentHit(map, view[e.v[0]], view[e.v[1]], r));
        }
        return best;
    }
    for (const Face& f : mesh.faces) {
        if (f.Hidden() || !vertOk(f.v[0]) || !vertOk(f.v[1]) || !vertOk(f.v[2])) continue;
        const Point3 &a = view[f.v[0]], &b = view[f.v[1]], &c = view[f.v[2]];
        if ((limits & GW_BACKCULL) && FacesAway(map, a, b, c)) continue;
        Nearest(best, TriangleHit(map, a, b, c, r));
    }
    return best;
}

} // namespace

GraphicsWindow::GraphicsWindow(int width, int height) : mapping_(ViewCamera{}, width, height) {}

void GraphicsWindow::setColor(ColorType which, const Point3& colour) {
    (which == LINE_COLOR ? lineColour_ : fillColour_) = colour;
}

void GraphicsWindow::setCamera(const ViewCamera& camera) {
    // The mapping is replaced whole, and before CameraChanged, so an override already reads the
    // new camera.
    mapping_ = ScreenMapping(camera, mapping_.Width(), mapping_.Height());
    CameraChanged();
}

void GraphicsWindow::resize(int width, int height) {
    mapping_ = ScreenMapping(mapping_.Camera(), width, height);
    CameraChanged();
}

bool GraphicsWindow::transPoint(const Point3& objectPoint, Point3& screen) const {
    return mapping_.WorldToScreen(objectPoint * transform_, screen);
}

void GraphicsWindow::Hit(float depth) {
    // The first hit after a clear must overwrite the stored 0, which min would otherwise keep
    // forever. Depths 12, 8, 9 leave 8.
    hitDistance_ = hit_ ? std::min(hitDistance_, depth) : depth;
    hit_ = true;
}

void GraphicsWindow::clearScreen(const Point3& background) { DoClear(background); }

void GraphicsWindow::endFrame() { DoEndFrame(); }

void GraphicsWindow::renderMesh(const Mesh& mesh, const Material* mtls, int numMtls, const IRect* damage) {
    if (!(limits_ & GW_PICK)) {
        if (numMtls <= 0 || !mtls) mtls = &material_, numMtls = 1;
        DoRenderMesh(mesh, mtls, numMtls, damage);
        return;
    }
    // Points multiply from the left, so the object-to-world transform comes first and the camera's
    // matrix second.
    const Matrix3 toView = transform_ * mapping_.Camera().worldToView;
    if (const std::optional<float> d = PickMesh(mapping_, region_, toView, mesh, limits_, pickView_)) Hit(*d);
}

void GraphicsWindow::polyline(const Point3* points, int count, bool closed) {
    if (!points || count <= 0) return;
    if (!(limits_ & GW_PICK)) return DoPolyline(points, count, closed);
    const Matrix3 toView = transform_ * mapping_.Camera().worldToView;
    const ScreenRect r = RegionRect(region_);
    if (WindowMode(region_)) {
        const auto d = AllInside(mapping_, r, toView, [&](auto&& visit) {
            for (int i = 0; i < count; ++i) visit(points[i]);
        });
        if (d) Hit(*d);
        return;
    }
    std::optional<float> best;
    // Closing two points would only retrace their one segment. Four points give three segments
    // open and four closed, the last running from point 3 back to 0 through the modulo below.
    const int segments = closed && count > 2 ? count : count - 1;
    // A single point has no segments, so it is tested as one of zero length.
    if (count == 1) Nearest(best, SegmentHit(mapping_, points[0] * toView, points[0] * toView, r));
    for (int i = 0; i < segments; ++i)
        Nearest(best, SegmentHit(mapping_, points[i] * toView, points[(i + 1) % count] * toView, r));
    if (best) Hit(*best);
}

void GraphicsWindow::marker(const Point3& point, MarkerType type) {
    if (!(limits_ & GW_PICK)) return DoMarker(point, type);
    const Point3 v = point * transform_ * mapping_.Camera().worldToView;
    if (!mapping_.Visible(v)) return;
    const ScreenPoint c = ToScreenPoint(mapping_, v);
    const ScreenRect r = RegionRect(region_);
    float segs[kMaxMarkerSegments][4];
    const int n = MarkerSegments(type, kMarkerHalfSize, segs);
    bool all = true, any = false;
    for (int i = 0; i < n; ++i) {
        // Offsets are added in pixels after projection, which keeps the marker's size independent
        // of distance; both ends share the centre's q.
        const ScreenPoint s[2] = {{c.x + segs[i][0], c.y + segs[i][1], c.q}, {c.x + segs[i][2], c.y + segs[i][3], c.q}};
        all = all && r.Contains(s[0].x, s[0].y) && r.Contains(s[1].x, s[1].y);
        any = any || ScreenPolygonHit(mapping_, s, 2, r).has_value();
    }
    // A window box needs both ends of every segment inside, a crossing region just one segment
    // touched. Either way the depth recorded is the centre's.
    if (WindowMode(region_) ? all : any) Hit(DepthOf(mapping_, c.q));
}
