// What the object shows in the viewports besides its mesh, and its boxes: the icon, the
// markers of hidden elements, the gizmo and the element boxes of the sub-object levels.

#include "plugin/cache_object.h"

#include "host/interface.h"
#include "host/scene/node.h"
#include "plugin/group_operations.h"

#include <array>
#include <cmath>
#include <numbers>

namespace TesselTools {

// Drops the mesh's cached geometry data once for each time refreshGeometryCache_ is raised;
// repeated calls cost nothing. It runs ahead of the bounding box, drawing and render item code,
// which would otherwise work from data of an earlier mesh.
void tsCache_obj::refreshGeometry() {
    if (!refreshGeometryCache_) return;
    mesh.InvalidateGeomCache();
    refreshGeometryCache_ = false;
}

// The box is in object space and covers only what the display parameters show, so with icon and
// cache both off it stays empty.
Box3 tsCache_obj::GetLocalBoundBox(TimeValue t, INode* node) {
    UpdateMesh(t);
    const IParamBlock2& b = *pblock_;
    Box3 box;
    if (b.GetInt(pb_vpDisplayIcon) != 0) {
        const Mesh& icon = icon_.update(b.GetFloat(pb_iconSize, t));
        if (icon.getNumVerts() > 0) {
            // The icon is drawn without the object offset, but the caller applies the full object
            // transform to this box. Taking the offset out here cancels it there, so the box fits
            // the icon as PivotTM places it.
            const Matrix3 unOffset = node ? Inverse(node->GetObjOffsetTM()) : Matrix3();
            box = icon.getBoundingBox(&unOffset);
        }
    }
    if (meshValid_ && mesh.getNumVerts() > 0 && b.GetInt(pb_vpDisplayCache) != 0) {
        refreshGeometry();
        box += mesh.getBoundingBox();
    }
    return box;
}

Box3 tsCache_obj::GetWorldBoundBox(TimeValue t, INode* node) {
    const Box3 local = GetLocalBoundBox(t, node);
    // An empty box goes back untransformed, so callers can still recognise it as empty.
    if (local.IsEmpty()) return local;
    return local.Transformed(node ? node->GetObjectTM(t) : Matrix3());
}

namespace {

constexpr float kGizmoRadius = 40.0f;
constexpr int kGizmoSegments = 16;

// The pick limits of a drawing: pick mode with the viewport's z-buffer and culling.
DWORD PickLimits(DWORD limits, bool wire) {
    // Depth testing and culling carry over from the viewport, so a pick meets the same surfaces
    // that are drawn; other bits, lighting among them, are dropped. With wire false, a wireframe
    // bit already set is still kept.
    const DWORD kept = limits & (GW_Z_BUFFER | GW_BACKCULL | (wire ? 0 : GW_WIREFRAME));
    return kept | GW_PICK | (wire ? GW_WIREFRAME : 0);
}

// Lighting goes off together with the switch to wireframe, so lines show their plain colour.
DWORD WireLimits(DWORD limits) { return (limits & ~GW_ILLUM) | GW_WIREFRAME; }

// The node's transform without its object offset: what the icon is drawn under, so the
// icon stays at the pivot.
Matrix3 PivotTM(const INode& node, TimeValue t) {
    // The object transform begins with the offset, so multiplying by its inverse in front leaves
    // the rest: an offset of 10 units along Z is undone before the node's own transform applies.
    return Inverse(node.GetObjOffsetTM()) * node.GetObjectTM(t);
}

} // namespace

// The order of the tests matters: a frozen node, or any sub-object level, gives the freeze colour
// even when the node is selected.
Point3 tsCache_obj::lineColour(const INode& node) const {
    if (node.GetProperties().frozen || subLevel_ != 0) return GetUIColor(COLOR_FREEZE);
    if (node.Selected()) return GetUIColor(COLOR_SELECTION);
    return node.GetWireColor();
}

// Leaves its own limits, transform and colour set on the window, so whatever is drawn afterwards
// must set these again.
void tsCache_obj::drawGizmo(GraphicsWindow& gw, TimeValue t, const Matrix3& nodeTM) {
    gw.setRndLimits(WireLimits(gw.getRndLimits()));
    gw.setTransform(gizmo().GetValue(t) * nodeTM);
    gw.setColor(LINE_COLOR, GetUIColor(COLOR_SELECTION));
    // One circle in each of the XY, YZ and ZX planes.
    for (int plane = 0; plane < 3; ++plane) {
        std::array<Point3, kGizmoSegments> pts;
        for (int i = 0; i < kGizmoSegments; ++i) {
            const float a = float(i) * 2.0f * std::numbers::pi_v<float> / float(kGizmoSegments);
            Point3 p;
            // Plane 0 fills x and y, plane 1 y and z, plane 2 z and x. The points lie 22.5 degrees
            // apart and the polyline is closed, so the first point is not repeated at the end.
            p[plane] = std::cos(a) * kGizmoRadius;
            p[(plane + 1) % 3] = std::sin(a) * kGizmoRadius;
            pts[size_t(i)] = p;
        }
        gw.polyline(pts.data(), kGizmoSegments, true);
    }
}

// Draws under the transform already set on the window, which Display has set to the node's. The
// index of a box mesh is also the element's index in elementSelection_; an element whose box
// cannot be made is passed over.
void tsCache_obj::drawElementBoxes(GraphicsWindow& gw, TimeValue t, const INode& node, const IRect* damage) {
    tsCacheReader* r = evaluateElements(t);
    if (!r) return;
    gw.setRndLimits(WireLimits(gw.getRndLimits()));
    // Selected boxes first, so the wire-coloured ones never hide them in a tie.
    for (const bool selectedPass : {true, false}) {
        const Point3 colour = selectedPass ? GetUIColor(COLOR_SELECTION) : node.GetWireColor();
        gw.setColor(LINE_COLOR, colour);
        gw.setMaterial(SolidMaterial(colour));
        for (size_t i = 0; i < boxMeshes_.size(); ++i) {
            if (elementSelection_.contains(int32_t(i)) != selectedPass) continue;
            if (r->elementBoxMesh(boxMeshes_[i], int(i), state_)) gw.renderMesh(boxMeshes_[i], nullptr, 0, damage);
        }
    }
}

// Only the translation of each stored matrix is used, and it is taken under the window's current
// transform, so the caller must have the node's object transform set.
void tsCache_obj::drawMarkers(GraphicsWindow& gw) {
    for (const Matrix3& m : hiddenTransforms_) gw.marker(m.GetTrans(), X_MRKR);
}

int tsCache_obj::Display(TimeValue t, INode* node, ViewExp* vpt, int) {
    GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
    if (!gw || !node) return 0;
    RenderLimitsScope saved(*gw);
    const Matrix3 nodeTM = node->GetObjectTM(t);
    gw->setTransform(nodeTM);
    const IParamBlock2& b = *pblock_;
    const bool showCache = b.GetInt(pb_vpDisplayCache) != 0, showIcon = b.GetInt(pb_vpDisplayIcon) != 0;
    // Markers stand in for hidden elements, so they are left out when those elements are deleted
    // rather than hidden.
    const bool markersOn = b.GetInt(pb_vpShowMarkers) != 0 && b.GetInt(pb_vpDeleteObjects) == 0;
    if (b.GetInt(pb_vpWireframe) != 0 && (saved.saved() & GW_WIREFRAME) == 0)
        gw->setRndLimits(WireLimits(saved.saved()));
    // Read back from the window, so it covers both a wireframe viewport and the wireframe forced
    // just above.
    const bool wire = (gw->getRndLimits() & GW_WIREFRAME) != 0;
    const Point3 line = lineColour(*node);
    const Material wireMtl = SolidMaterial(line);
    const IRect* damage = vpt->GetDamageRect();
    if (wire) {
        gw->setColor(LINE_COLOR, line);
        gw->setMaterial(wireMtl);
    }
    // With a retained display the mesh is shown through the items made in UpdateDisplay; drawing
    // it here as well would show it twice.
    if (showCache && !GetCOREInterface()->UsesRetainedDisplay()) {
        refreshGeometry();
        UpdateMesh(t);
        if (meshValid_) {
            if (wire) {
                gw->renderMesh(mesh, &wireMtl, 1, damage);
            } else {
                const std::vector<Material> mtls = DisplayMaterials(node->GetMtl().get(), node->GetWireColor());
                gw->renderMesh(mesh, mtls.data(), int(mtls.size()), damage);
            }
        }
    }
    // On a sub-object level the gizmo or the element boxes take the place of the icon and markers,
    // whatever the display parameters say.
    if (subLevel_ == kGizmoLevel) {
        drawGizmo(*gw, t, nodeTM);
    } else if (subLevel_ == kElementsLevel) {
        drawElementBoxes(*gw, t, *node, damage);
    } else if (showIcon || (showCache && markersOn)) {
        // Icon and markers are drawn as lines even in a shaded viewport, so the limits, colour and
        // material are set here again for the case where wire was false.
        gw->setRndLimits(WireLimits(gw->getRndLimits()));
        gw->setColor(LINE_COLOR, line);
        gw->setMaterial(wireMtl);
        // Markers need the node transform that is still set here; the icon replaces it with the
        // pivot transform, so it comes second.
        if (!hiddenTransforms_.empty() && showCache && markersOn) drawMarkers(*gw);
        if (showIcon) {
            const Mesh& icon = icon_.update(b.GetFloat(pb_iconSize, t));
            gw->setTransform(PivotTM(*node, t));
            const std::vector<Material> mtls = DisplayMaterials(node->GetMtl().get(), line);
            gw->renderMesh(icon, mtls.data(), int(mtls.size()), damage);
        }
    }
    return 0;
}

bool tsCache_obj::UpdateDisplay(const UpdateDisplayContext& context, RenderItemContainer& items) {
    if (pblock_->GetInt(pb_vpDisplayCache) == 1) {
        UpdateMesh(context.displayTime);
        if (meshValid_ && mesh.getNumVerts() > 0) {
            refreshGeometry();
            try {
                items.GenerateFromMesh(mesh);
                return true;
            } catch (...) {
                // An object that cannot show its mesh shows nothing rather than stale items.
            }
        }
    }
    // Reached when the cache display is off, the mesh is invalid or has no vertices, or making the
    // items threw.
    items.ClearAllRenderItems();
    return true;
}

// Tries mesh, icon and markers in turn and returns 1 at the first hit. The hit code is cleared
// once, which is enough because a later part is tried only while nothing has been hit.
int tsCache_obj::HitTest(TimeValue t, INode* node, int type, int crossing, int, IPoint2* p, ViewExp* vpt) {
    GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
    if (!gw || !node || !p) return 0;
    RenderLimitsScope saved(*gw);
    gw->setHitRegion(MakeHitRegion(type, crossing != 0, kHitTolerance, p));
    const IParamBlock2& b = *pblock_;
    // Repeats the test Display makes, so a mesh forced to wireframe is picked by its edges and not
    // by faces the user does not see.
    const bool forceWire = b.GetInt(pb_vpWireframe) != 0 && (saved.saved() & GW_WIREFRAME) == 0;
    gw->setRndLimits(PickLimits(saved.saved(), forceWire || (saved.saved() & GW_WIREFRAME) != 0));
    const Matrix3 nodeTM = node->GetObjectTM(t);
    gw->setTransform(nodeTM);
    gw->clearHitCode();
    if (b.GetInt(pb_vpDisplayCache) != 0 && meshValid_) {
        gw->renderMesh(mesh, nullptr, 0);
        if (gw->checkHitCode()) return 1;
    }
    // Icon and markers are drawn as lines in Display, so they are picked as lines too, whatever
    // mode the mesh used.
    gw->setRndLimits(PickLimits(saved.saved(), true));
    if (b.GetInt(pb_vpDisplayIcon) != 0) {
        const Mesh& icon = icon_.update(b.GetFloat(pb_iconSize, t));
        gw->setTransform(PivotTM(*node, t));
        gw->renderMesh(icon, nullptr, 0);
        if (gw->checkHitCode()) return 1;
    }
    // A marker counts for a point pick or a crossing region. A window region, which has to enclose
    // what it picks, skips the markers.
    if ((type == HITTYPE_POINT || crossing != 0) && !hiddenTransforms_.empty() && b.GetInt(pb_vpShowMarkers) != 0 &&
        b.GetInt(pb_vpDeleteObjects) == 0) {
        // The icon may have left its pivot transform on the window; markers are placed in object
        // space.
        gw->setTransform(nodeTM);
        drawMarkers(*gw);
        return gw->checkHitCode() ? 1 : 0;
    }
    return 0;
}

// Hits are reported through LogHit, one for each box struck, and the return value is 0 even when
// there are some.
int tsCache_obj::HitTestElements(TimeValue t, INode* node, int type, int crossing, int flags, IPoint2* p,
                                 ViewExp* vpt) {
    GraphicsWindow* gw = vpt ? vpt->getGW() : nullptr;
    if (!gw || !node || !p) return 0;
    RenderLimitsScope saved(*gw);
    gw->setHitRegion(MakeHitRegion(type, crossing != 0, kHitTolerance, p));
    gw->setRndLimits(PickLimits(saved.saved(), true));
    gw->setTransform(node->GetObjectTM(t));
    tsCacheReader* r = evaluateElements(t);
    if (!r) return 0;
    gw->clearHitCode();
    for (size_t i = 0; i < boxMeshes_.size(); ++i) {
        const bool selected = elementSelection_.contains(int32_t(i));
        // With box 1 of three selected, HIT_UNSELONLY tests boxes 0 and 2, and HIT_SELONLY tests
        // box 1 alone.
        if (((flags & HIT_SELONLY) && !selected) || ((flags & HIT_UNSELONLY) && selected)) continue;
        if (!r->elementBoxMesh(boxMeshes_[i], int(i), state_)) continue;
        gw->renderMesh(boxMeshes_[i], nullptr, 0);
        if (gw->checkHitCode()) {
            vpt->LogHit(node, gw->getHitDistance(), uint32_t(i));
            // Without this, the code left by one struck box would make each later box count as
            // hit.
            gw->clearHitCode();
        }
    }
    return 0;
}

// Turns the hit records into element indices and leaves the change of selection to
// SelectElementsByHit. The last flag is not used.
void tsCache_obj::SelectSubComponent(const std::vector<HitRecord>& hits, bool selected, bool all, bool) {
    std::vector<int32_t> elements;
    elements.reserve(hits.size());
    for (const HitRecord& h : hits) elements.push_back(SubObjectIndex(h));
    SelectElementsByHit(*this, elements, selected, all);
}

} // namespace TesselTools
