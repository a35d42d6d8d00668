/*
 * Draws the scene and turns mouse gestures into camera moves, element selections and gizmo
 * transforms. The size from resize and the camera together give the pixel scale of vpt_, through
 * which cache objects draw and are hit-tested. drag sends each gesture to the camera, selectRegion
 * or transformGizmo, while click serves an active pick mode before it selects. Selections and
 * transforms run inside theHold, so that each gesture forms one undo step.
 */
#include "apps/studio/viewport.h"

#include "apps/studio/document.h"
#include "host/scene/scene.h"
#include "host/subobject.h"
#include "host/undo.h"
#include "host/viewport/pick_mode.h"

#include <algorithm>
#include <cmath>

namespace studio {

using namespace TesselTools;

namespace {

const Point3 kBackground{0.16f, 0.17f, 0.19f};
const Point3 kBand{1.0f, 0.85f, 0.3f};

// Null for a null node, a node without an object and an object of another class. The class ID test
// is what makes the static_cast valid, so it has to come first.
tsCache_obj* CacheObjectOf(INode* node) {
    Object* o = node ? node->GetObjectRef() : nullptr;
    return o && o->ClassID() == kCacheObjectClassID ? static_cast<tsCache_obj*>(o) : nullptr;
}

// The first centre the object reports for its current level.
struct FirstCentre : SubObjAxisCallback {
    bool found = false;
    Point3 centre;
    void Center(const Point3& c, int) override {
        // Later centres are ignored, so with several gizmo centres reported the first is the
        // pivot.
        if (!found) centre = c, found = true;
    }
    void TM(const Matrix3&, int) override {}
};

} // namespace

void Viewport::resize(int width, int height) {
    // At least one pixel each way, since the height and the width are used as divisors when
    // framing and drawing.
    width_ = std::max(width, 1), height_ = std::max(height, 1);
    vpt_ = ViewExp(width_, height_, camera_.unitsPerPixel(height_));
    // The line above replaced the whole view, so the new one has to be given the graphics window
    // again.
    vpt_.setGW(&gw_);
}

void Viewport::frameScene(Document& doc) {
    const TimeValue t = doc.ip().GetTime();
    Box3 box;
    for (INode* n : doc.ip().GetScene().Nodes()) {
        if (n->IsDeleted()) continue;
        // A cache object knows its box (icon and played mesh); other nodes are boxed by mesh.
        Box3 b;
        if (tsCache_obj* obj = CacheObjectOf(n)) b = obj->GetWorldBoundBox(t, n);
        else if (n->GetObjectRef()) b = NodeWorldBox(*n, t);
        // Empty boxes are left out, so nodes with nothing to show do not affect the framing.
        if (!b.IsEmpty()) box += b;
    }
    camera_.frame(box, float(width_) / float(height_));
}

void Viewport::drawNode(Document& doc, INode& node, TimeValue t) {
    if (node.IsDeleted()) return;
    if (tsCache_obj* obj = CacheObjectOf(&node)) {
        obj->Display(t, &node, &vpt_, 0);
        return;
    }
    // Nodes whose evaluated object is not geometry draw nothing; the cast gives null for them.
    auto* geom = dynamic_cast<GeomObject*>(node.EvalWorldState(t).obj);
    if (!geom) return;
    std::unique_ptr<Mesh> mesh = geom->GetRenderMesh(t, &node, NullView{});
    if (!mesh || mesh->getNumFaces() == 0) return;
    RenderLimitsScope saved(gw_);
    gw_.setTransform(node.GetObjectTM(t));
    const std::vector<Material> mtls = DisplayMaterials(node.GetMtl().get(), node.GetWireColor());
    gw_.renderMesh(*mesh, mtls.data(), int(mtls.size()));
    if (node.Selected()) {
        // Selected scene nodes show their edges in the selection colour over the shading.
        gw_.setRndLimits(gw_.getRndLimits() | GW_WIREFRAME);
        gw_.setColor(LINE_COLOR, GetUIColor(COLOR_SELECTION));
        // A second pass over the same mesh, this time without materials, so the line colour set
        // above is used.
        gw_.renderMesh(*mesh, nullptr, 0);
    }
    (void)doc;
}

void Viewport::draw(Document& doc) {
    gw_.setCamera(camera_.view());
    // Orbit, pan and zoom change the camera between frames, so the pixel scale is taken again for
    // each draw.
    vpt_ = ViewExp(width_, height_, camera_.unitsPerPixel(height_));
    vpt_.setGW(&gw_);
    gw_.clearScreen(kBackground);
    gw_.setRndLimits(GW_Z_BUFFER | GW_ILLUM);
    const TimeValue t = doc.ip().GetTime();
    for (INode* n : doc.ip().GetScene().Nodes()) drawNode(doc, *n, t);
    if (!band_.IsEmpty()) {
        // The band is drawn on the view plane a little in front of the near clip.
        const ViewCamera cam = camera_.view();
        const Matrix3 viewToWorld = Inverse(cam.worldToView);
        const float depth = cam.nearClip * 1.01f;
        // World units per pixel at this depth. With height 600, the top row y = 0 lies 300 * u =
        // depth * tan(fovY / 2) above the centre, which is exactly the upper edge of the view. The
        // view looks down its negative z axis, hence -depth below.
        const float u = 2.0f * depth * std::tan(cam.fovY * 0.5f) / float(height_);
        auto at = [&](int x, int y) {
            return Point3{(float(x) - float(width_) * 0.5f) * u, (float(height_) * 0.5f - float(y)) * u, -depth} * viewToWorld;
        };
        const Point3 corners[4] = {at(band_.left, band_.top), at(band_.right, band_.top), at(band_.right, band_.bottom),
                                   at(band_.left, band_.bottom)};
        RenderLimitsScope saved(gw_);
        gw_.setRndLimits(GW_WIREFRAME);
        gw_.setTransform(Matrix3());
        gw_.setColor(LINE_COLOR, kBand);
        gw_.polyline(corners, 4, true);
    }
    gw_.endFrame();
}

void Viewport::click(Document& doc, IPoint2 m, bool add) {
    Interface& ip = doc.ip();
    // While a pick mode is active it takes the click whole: nothing is selected and add has no
    // effect.
    if (PickModeCallback* mode = ip.GetCurPickMode()) {
        // The pick mode takes the nearest node whose box covers the cursor in this view.
        const TimeValue t = ip.GetTime();
        const ScreenMapping map(camera_.view(), width_, height_);
        INode* best = nullptr;
        float bestDepth = 0.0f;
        for (INode* n : ip.GetScene().Nodes()) {
            if (mode->GetFilter() && !mode->GetFilter()->Filter(n)) continue;
            const Box3 b = NodeWorldBox(*n, t);
            if (b.IsEmpty()) continue;
            float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f, depth = 1e30f;
            bool visible = true;
            for (int k = 0; k < 8; ++k) {
                Point3 s;
                // The bits of k choose max or min per axis: k = 5 takes max x, min y and max z.
                const Point3 c{(k & 1) ? b.pmax.x : b.pmin.x, (k & 2) ? b.pmax.y : b.pmin.y, (k & 4) ? b.pmax.z : b.pmin.z};
                // One corner that cannot be projected rules the node out, since a screen rectangle
                // from the remaining corners would be wrong.
                if (!map.WorldToScreen(c, s)) visible = false;
                x0 = std::min(x0, s.x), x1 = std::max(x1, s.x), y0 = std::min(y0, s.y), y1 = std::max(y1, s.y);
                depth = std::min(depth, s.z);
            }
            const float r = float(ViewExp::kPickRadius);
            // The rectangle is widened by the pick radius on each side, so thin or distant nodes
            // can still be hit.
            if (!visible || float(m.x) < x0 - r || float(m.x) > x1 + r || float(m.y) < y0 - r || float(m.y) > y1 + r) continue;
            if (!best || depth < bestDepth) best = n, bestDepth = depth;
        }
        // May be null when no box covers the cursor; the mode's Pick runs all the same.
        vpt_.SetClosestHit(best);
        // The mode may have been replaced while it picked; only the mode that picked ends.
        if (mode->Pick(ip, vpt_) && ip.GetCurPickMode() == mode) ip.ClearPickMode();
        return;
    }
    if (doc.level() == tsCache_obj::kElementsLevel) selectRegion(doc, m, m, add, HITTYPE_POINT);
}

void Viewport::rightClick(Document& doc) { PickModeRightClick(doc.ip(), vpt_); }

// Serves both clicks, where a and b are the same point, and box drags. The hit list of vpt_ must
// be cleared before the test, or hits of an earlier gesture would be selected again.
void Viewport::selectRegion(Document& doc, IPoint2 a, IPoint2 b, bool add, int type) {
    tsCache_obj* obj = doc.object();
    if (!obj || doc.level() != tsCache_obj::kElementsLevel) return;
    gw_.setCamera(camera_.view());
    vpt_.ClearSubObjHitList();
    IPoint2 p[2] = {a, b};
    obj->HitTestElements(doc.ip().GetTime(), doc.node(), type, 1, 0, p, &vpt_);
    std::vector<HitRecord> hits = vpt_.GetSubObjHitList().Hits();
    // A click takes the nearest element; a region takes all it touched.
    if (type == HITTYPE_POINT)
        std::sort(hits.begin(), hits.end(), [](const HitRecord& x, const HitRecord& y) { return x.distance < y.distance; });
    theHold.Begin();
    // Runs even without hits, so a click on empty space deselects everything unless add is set.
    if (!add) obj->ClearSelection(tsCache_obj::kElementsLevel);
    if (!hits.empty()) obj->SelectSubComponent(hits, true, type != HITTYPE_POINT);
    theHold.Accept(L"Select");
}

// Applies the offset from a to b as one transform of the gizmo. Rotate and Scale get axis, a pure
// translation to the gizmo's centre, as their pivot; Move needs none and gets the identity.
void Viewport::transformGizmo(Document& doc, DragKind kind, IPoint2 a, IPoint2 b) {
    tsCache_obj* obj = doc.object();
    if (!obj || doc.level() != tsCache_obj::kGizmoLevel) return;
    const TimeValue t = doc.ip().GetTime();
    const Matrix3 partm = doc.node()->GetObjectTM(t);
    FirstCentre centre;
    obj->GetSubObjectCenters(&centre, t, doc.node());
    Matrix3 axis;
    axis.SetTrans(centre.centre);
    const float dx = float(b.x - a.x), dy = float(b.y - a.y);
    // A drag the window follows frame by frame holds one hold open for all its steps.
    const bool own = !theHold.Holding();
    // When the caller already holds, it is also the caller who accepts; ending its hold here would
    // split the drag into several undo steps.
    if (own) theHold.Begin();
    const wchar_t* label = kind == DragKind::Move ? L"Move" : kind == DragKind::Rotate ? L"Rotate" : L"Scale";
    if (kind == DragKind::Move) {
        obj->Move(t, partm, Matrix3(), camera_.screenDelta(dx, dy, height_), false);
    } else if (kind == DragKind::Rotate) {
        // About the view direction through the gizmo's centre, a degree per two pixels.
        const Point3 back = Normalize(VectorTransform(Inverse(camera_.view().worldToView), Point3{0.0f, 0.0f, 1.0f}));
        // 0.00873 radians is half a degree, so dragging 180 pixels sideways turns about 90
        // degrees. Vertical motion is ignored.
        obj->Rotate(t, partm, axis, QFromAngAxis(dx * 0.00873f, back), false);
    } else {
        // Up grows, down shrinks, evenly on every axis.
        const float s = std::clamp(std::exp(-dy * 0.01f), 0.01f, 100.0f);
        obj->Scale(t, partm, axis, Point3{s, s, s}, false);
    }
    if (own) theHold.Accept(label);
}

void Viewport::drag(Document& doc, DragKind kind, IPoint2 a, IPoint2 b, bool add) {
    const float dx = float(b.x - a.x), dy = float(b.y - a.y);
    switch (kind) {
    case DragKind::Orbit: camera_.orbit(dx, dy); break;
    case DragKind::Pan: camera_.pan(dx, dy, height_); break;
    // Dragging up is positive: 20 pixels up makes a zoom step of 1.
    case DragKind::Zoom: camera_.zoom(-dy * 0.05f); break;
    case DragKind::Select: selectRegion(doc, a, b, add, HITTYPE_BOX); break;
    case DragKind::Move:
    case DragKind::Rotate:
    case DragKind::Scale: transformGizmo(doc, kind, a, b); break;
    }
}

} // namespace studio
