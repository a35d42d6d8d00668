// The object's sub-object levels: Elements, where the cache's elements are selected as
// boxes, and Gizmo, where the activation gizmo is moved, rotated and scaled.

#include "plugin/cache_object.h"

#include "host/anim/xform_packet.h"
#include "host/interface.h"
#include "host/scene/node.h"
#include "playback/time_mapping.h"
#include "plugin/group_operations.h"

namespace TesselTools {

namespace {

// Icons 5 and 14 of the host's sub-object icon strip.
const GenSubObjType kElementsType{L"Elements", L"SubObjectIcons", 5};
const GenSubObjType kGizmoType{L"Gizmo", L"SubObjectIcons", 14};

} // namespace

// Types count from 0 while subLevel_ counts from 1, so -1, which asks for the current level, maps
// subLevel_ 2 to 1 and gives Gizmo. At level 0 the index stays -1 and the answer is null, as for
// an index past 1.
const GenSubObjType* tsCache_obj::GetSubObjType(int i) const {
    if (i == -1) i = subLevel_ - 1;
    return i == 0 ? &kElementsType : i == 1 ? &kGizmoType : nullptr;
}

// Clearing modes first means a level offers only what its branch fills in: elements can be picked
// but not transformed. subLevel_ is set before levelRefresh, whose redraw has to see the new
// level.
void tsCache_obj::ActivateSubobjSel(int level, XFormModes& modes) {
    modes = XFormModes{};
    if (level == kElementsLevel) {
        modes.select = commandMode(CommandModeKind::Select);
    } else if (level == kGizmoLevel) {
        modes.move = commandMode(CommandModeKind::Move);
        modes.rotate = commandMode(CommandModeKind::Rotate);
        modes.nuscale = commandMode(CommandModeKind::NonUniformScale);
        modes.uscale = commandMode(CommandModeKind::UniformScale);
        modes.squash = commandMode(CommandModeKind::Squash);
    }
    subLevel_ = level;
    levelRefresh();
}

void tsCache_obj::levelRefresh() {
    forgetMesh();
    NotifyDependents(REFMSG_CHANGE, PART_ALL);
    Interface* ip = GetCOREInterface();
    ip->RedrawViews(ip->GetTime());
    NotifyDependents(REFMSG_CHANGE, PART_SELECT | PART_SUBSEL_TYPE | PART_DISPLAY);
    ip->PipeSelLevelChanged();
}

void tsCache_obj::leaveSubObjectLevel() {
    Interface* ip = GetCOREInterface();
    // Returns early only when object and host are both at level 0; if either still holds a
    // sub-object level, both are reset.
    if (subLevel_ == 0 && ip->GetSubObjectLevel() == 0) return;
    ip->SetSubObjectLevel(0);
    subLevel_ = 0;
    levelRefresh();
}

void tsCache_obj::ClearSelection(int) { ClearElementSelection(*this); }
void tsCache_obj::SelectAll(int) { SelectAllElements(*this); }
void tsCache_obj::InvertSelection(int) { InvertElementSelection(*this); }

// Move, Rotate and Scale act on the gizmo whatever subLevel_ is; ActivateSubobjSel hands out their
// modes at the Gizmo level alone.
void tsCache_obj::Move(TimeValue t, const Matrix3& partm, const Matrix3& tmAxis, const Point3& val, bool) {
    ApplyXForm(gizmo(), t, SetXFormPacket::Move(partm, tmAxis, val));
}

void tsCache_obj::Rotate(TimeValue t, const Matrix3& partm, const Matrix3& tmAxis, const Quat& val,
                         bool localOrigin) {
    ApplyXForm(gizmo(), t, SetXFormPacket::Rotate(partm, tmAxis, AngAxis(val), localOrigin));
}

void tsCache_obj::Scale(TimeValue t, const Matrix3& partm, const Matrix3& tmAxis, const Point3& val,
                        bool localOrigin) {
    ApplyXForm(gizmo(), t, SetXFormPacket::Scale(partm, tmAxis, val, localOrigin));
}

// Brings state_ to time t and leaves one box slot per element, whose contents are stale until
// elementBoxMesh fills them. Null means no usable cache, and boxMeshes_ then keeps its size.
tsCacheReader* tsCache_obj::evaluateElements(TimeValue t) {
    tsCacheReader* r = reader();
    if (!r || r->hasFailed()) return nullptr;
    playbackOptions(state_.options);
    EvaluatePlayback(t, *r, false, state_, state_.options, sceneClock());
    const size_t n = size_t(r->cacheNumNodes());
    if (boxMeshes_.size() != n) boxMeshes_.resize(n);
    return r;
}

// The plain mean of the box centres after nodeTM, not weighted by box size: centres at x = 0 and x
// = 10 give 5. Elements without a box are not counted, and centre is written only on success.
bool tsCache_obj::selectedElementsCentre(TimeValue t, const Matrix3& nodeTM, Point3& centre) {
    tsCacheReader* r = evaluateElements(t);
    if (!r) return false;
    Point3 sum;
    int count = 0;
    for (const int32_t i : elementSelection_) {
        // The selection may hold indices past this cache's elements, which would read beyond
        // boxMeshes_.
        if (i < 0 || size_t(i) >= boxMeshes_.size()) continue;
        Mesh& box = boxMeshes_[size_t(i)];
        if (!r->elementBoxMesh(box, i, state_)) continue;
        sum += box.getBoundingBox().Center() * nodeTM;
        ++count;
    }
    if (count == 0) return false;
    centre = sum / float(count);
    return true;
}

void tsCache_obj::GetSubObjectCenters(SubObjAxisCallback* cb, TimeValue t, INode* node) {
    if (!cb || !node) return;
    const Matrix3 nodeTM = node->GetObjectTM(t);
    if (subLevel_ == kGizmoLevel) {
        cb->Center((gizmo().GetValue(t) * nodeTM).GetTrans(), 0);
    } else if (subLevel_ == kElementsLevel) {
        Point3 centre;
        if (selectedElementsCentre(t, nodeTM, centre)) cb->Center(centre, 0);
    }
}

void tsCache_obj::GetSubObjectTMs(SubObjAxisCallback* cb, TimeValue t, INode* node) {
    if (!cb || !node) return;
    const Matrix3 nodeTM = node->GetObjectTM(t);
    if (subLevel_ == kGizmoLevel) {
        cb->TM(gizmo().GetValue(t) * nodeTM, 0);
    } else if (subLevel_ == kElementsLevel) {
        // With no selected box to centre on, the axis keeps the node's object origin; the
        // orientation is the node's either way.
        Matrix3 axis = nodeTM;
        Point3 centre;
        if (selectedElementsCentre(t, nodeTM, centre)) axis.SetTrans(centre);
        cb->TM(axis, 0);
    }
}

} // namespace TesselTools
