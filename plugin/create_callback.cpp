/*
 * Turns the mouse messages of a creation drag into a placed and sized cache object, through one
 * shared callback that keeps the object and its press point between calls.
 */
#include "plugin/create_callback.h"

#include "plugin/cache_object.h"

namespace TesselTools {

namespace {
// Built when the module is loaded.
tsCache_objCreateCallBack g_createCallBack;
} // namespace

tsCache_objCreateCallBack& CacheCreateCallBack() { return g_createCallBack; }

CreateMouseCallBack* tsCache_obj::GetCreateMouseCallBack() {
    g_createCallBack.SetObj(this);
    return &g_createCallBack;
}

int tsCache_objCreateCallBack::proc(ViewExp& vpt, int msg, int point, int /*flags*/, IPoint2 m, Matrix3& mat) {
    if (!ob_) return CREATE_ABORT;
    switch (msg) {
    case MOUSE_FREEMOVE: vpt.SnapPreview(m); return CREATE_CONTINUE;
    case MOUSE_ABORT: return CREATE_ABORT;
    case MOUSE_POINT:
    case MOUSE_MOVE:
        if (point == 0) {
            // The object being made is no snap target of its own drag.
            ob_->suspendSnap = true;
            p0_ = vpt.SnapPoint(m);
            mat.SetTrans(p0_);
            return CREATE_CONTINUE;
        }
        // The size is measured from the press point each time, not added up: a pointer 50 units
        // away gives an iconSize of 100. The final click sets it once more before the drag ends.
        ob_->params().SetValue(pb_iconSize, 0, 2.0f * Length(vpt.SnapPoint(m) - p0_));
        if (msg == MOUSE_POINT) {
            ob_->suspendSnap = false;
            return CREATE_STOP;
        }
        return CREATE_CONTINUE;
    default: return CREATE_CONTINUE;
    }
}

} // namespace TesselTools
