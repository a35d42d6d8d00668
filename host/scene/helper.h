#pragma once
// Helper objects: scene objects that show a marker but nothing renders. The point helper
// is the one explode gives element nodes of kind "Point Helpers", one object shared by all.

#include "host/scene/object.h"

inline constexpr Class_ID POINTHELP_CLASS_ID{0x2013, 0};

class HelperObject : public Object {
public:
    SClass_ID SuperClassID() const override { return HELPER_CLASS_ID; }
};

// A point: a marker of a size, drawn as a cross, a box and/or an axis tripod.
class PointHelpObject : public HelperObject {
public:
    Class_ID ClassID() const override { return POINTHELP_CLASS_ID; }

    float GetSize() const { return size_; }
    // Sizes below zero become zero. Tells dependents of the change.
    void SetSize(float size);
    bool GetCross() const { return cross_; }
    void SetCross(bool on) { cross_ = on; }
    bool GetBox() const { return box_; }
    void SetBox(bool on) { box_ = on; }
    bool GetAxisTripod() const { return axisTripod_; }
    void SetAxisTripod(bool on) { axisTripod_ = on; }
    // Size and the three display switches.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

private:
    float size_ = 20.0f;
    bool cross_ = true;
    bool box_ = false;
    bool axisTripod_ = false;
};
