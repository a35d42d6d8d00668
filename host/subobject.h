#pragma once
// Sub-object editing as the modify panel offers it: the levels an object publishes, the
// command modes an object hands the host for a level, and the callback sub-object centres
// and axes are reported through. The current level is the host's (Interface).

#include "host/math/matrix3.h"

#include <string>

// The tools of the main toolbar an object may offer at a sub-object level.
enum class CommandModeKind { Select, Move, Rotate, NonUniformScale, UniformScale, Squash };

// One command mode an object owns while its rollouts are open. The host only sees which
// modes are offered; what a mode does reaches the object as Move, Rotate, Scale and hits.
class CommandMode {
public:
    explicit CommandMode(CommandModeKind kind) : kind_(kind) {}
    CommandModeKind kind() const { return kind_; }

private:
    CommandModeKind kind_;
};

// The modes offered at the level just activated; null for a tool the level does not offer.
struct XFormModes {
    CommandMode* move = nullptr;
    CommandMode* rotate = nullptr;
    CommandMode* nuscale = nullptr;
    CommandMode* uscale = nullptr;
    CommandMode* squash = nullptr;
    CommandMode* select = nullptr;
};

// A sub-object type: its name and its icon in one of the host's icon strips.
struct GenSubObjType {
    std::wstring name;
    std::wstring iconStrip;
    int iconIndex = 0;
};

// Where GetSubObjectCenters and GetSubObjectTMs put what they find; id numbers the centre
// or axis system among those of one call.
class SubObjAxisCallback {
public:
    virtual ~SubObjAxisCallback() = default;
    virtual void Center(const Point3& c, int id) = 0;
    virtual void TM(const Matrix3& tm, int id) = 0;
};
