#pragma once
// A viewport as interactive tools see it: a view straight down the z axis of its
// construction plane, the snap to the plane's grid, and the node hit test.
//
// Screen pixel (x, y) lies over the construction-plane point
// ((x - width / 2) * unitsPerPixel, (height / 2 - y) * unitsPerPixel, 0); the construction
// matrix takes plane points to world space. A node is under the cursor when its world
// bounding box, seen along the plane's z axis, covers the cursor's plane point (grown by
// the pick radius); among several the one reaching highest above the plane is closest.

#include "host/math/box3.h"
#include "host/math/matrix3.h"
#include "host/time.h"
#include "host/viewport/hit_log.h"

#include <optional>
#include <vector>

class GraphicsWindow;
class INode;
class Scene;

struct IPoint2 {
    int x = 0, y = 0;
};

// Screen rectangles, in pixels, right and bottom inclusive.
struct IRect {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool IsEmpty() const { return right < left || bottom < top; }
    bool operator==(const IRect&) const = default;
};

class ViewExp {
public:
    explicit ViewExp(int width = 640, int height = 480, float unitsPerPixel = 1.0f)
        : width_(width), height_(height), unitsPerPixel_(unitsPerPixel > 0.0f ? unitsPerPixel : 1.0f) {}

    const Matrix3& GetConstructionTM() const { return cpTM_; }
    void SetConstructionTM(const Matrix3& tm) { cpTM_ = tm; }
    float UnitsPerPixel() const { return unitsPerPixel_; }

    // Grid snapping: off by default; the spacing is in scene units (0 or less turns it off).
    void SetSnap(bool on, float gridSpacing) { snap_ = on && gridSpacing > 0.0f, grid_ = gridSpacing; }
    bool SnapOn() const { return snap_; }

    // The construction-plane point under m, unsnapped and snapped.
    Point3 GetPointOnCP(IPoint2 m) const;
    Point3 SnapPoint(IPoint2 m) const;
    // Shows the snap marker at SnapPoint(m); the last marker shown stays readable.
    void SnapPreview(IPoint2 m) { preview_ = SnapPoint(m); }
    const std::optional<Point3>& SnapPreviewPoint() const { return preview_; }

    // The nodes of scene under m at t (deleted nodes excepted), closest first.
    std::vector<INode*> HitNodes(const Scene& scene, IPoint2 m, TimeValue t) const;
    // The closest node of the last pick hit test, or null.
    INode* GetClosestHit() const { return closestHit_; }
    void SetClosestHit(INode* node) { closestHit_ = node; }

    // The graphics window objects draw through and are hit-tested in (host/graphics_window.h);
    // borrowed, null until the viewport is given one.
    GraphicsWindow* getGW() const { return gw_; }
    void setGW(GraphicsWindow* gw) { gw_ = gw; }
    // The sub-object hits of the current hit test; the viewport clears it before each test.
    HitLog& GetSubObjHitList() { return hitLog_; }
    const HitLog& GetSubObjHitList() const { return hitLog_; }
    void LogHit(INode* node, float distance, uint32_t hitInfo) { hitLog_.LogHit(node, distance, hitInfo); }
    void ClearSubObjHitList() { hitLog_.Clear(); }

    // The part of the window this redraw repaints, or null for all of it. Objects pass it
    // to renderMesh, so a redraw after a small change leaves the other pixels alone.
    const IRect* GetDamageRect() const { return damage_ ? &*damage_ : nullptr; }
    void SetDamageRect(std::optional<IRect> damage) { damage_ = damage; }

    // Pixels around the cursor that still hit.
    static constexpr int kPickRadius = 4;

private:
    int width_, height_;
    float unitsPerPixel_;
    Matrix3 cpTM_;
    bool snap_ = false;
    float grid_ = 0.0f;
    std::optional<Point3> preview_;
    INode* closestHit_ = nullptr;
    GraphicsWindow* gw_ = nullptr;
    std::optional<IRect> damage_;
    HitLog hitLog_;
};

// The world bounding box of node at t: its mesh's box in world space, or its pivot alone
// for a node without geometry.
Box3 NodeWorldBox(INode& node, TimeValue t);
