#pragma once
// tsCache_objCreateCallBack: dragging out a new tsCache_obj in a viewport. The press
// places the object's node at the snapped point; the drag sets iconSize to twice the
// distance from there to the snapped pointer, and the release completes the object.

#include "host/viewport/create_mode.h"

namespace TesselTools {

class tsCache_obj;

class tsCache_objCreateCallBack : public CreateMouseCallBack {
public:
    // The object being created; it answers this callback from GetCreateMouseCallBack.
    void SetObj(tsCache_obj* obj) { ob_ = obj; }
    int proc(ViewExp& vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;

private:
    tsCache_obj* ob_ = nullptr;
    Point3 p0_;
};

// The module's one creation callback.
tsCache_objCreateCallBack& CacheCreateCallBack();

} // namespace TesselTools
