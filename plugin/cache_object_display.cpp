// What the object shows in the viewports besides its mesh, and its boxes: the icon, the
// markers of hidden elements, the gizmo and the element boxes of the sub-object levels.

#include "plugin/cache_object.h"

#include "host/interface.h"
#include "host/scene/node.h"

namespace TesselTools {

void tsCache_obj::refreshGeometry() {
    if (!refreshGeometryCache_) return;
    mesh.InvalidateGeomCache();
    refreshGeometryCache_ = false;
}

Box3 tsCache_obj::GetLocalBoundBox(TimeValue t, INode* node) {
    UpdateMesh(t);
    const IParamBlock2& b = *pblock_;
    Box3 box;
    if (b.GetInt(pb_vpDisplayIcon) != 0) {
        const Mesh& icon = icon_.update(b.GetFloat(pb_iconSize, t));
        if (icon.getNumVerts() > 0) {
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
    if (local.IsEmpty()) return local;
    return local.Transformed(node ? node->GetObjectTM(t) : Matrix3());
}

} // namespace TesselTools
