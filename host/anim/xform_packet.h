#pragma once
// Transform edits as the viewport's move, rotate and scale tools hand them to a transform
// controller: relative changes given in an axis system, applied to the controller's value
// under its parent and committed at once.
//
// The controller's value V places its owner under the parent transform P: world = V * P
// (row vectors). Every change is made in world space and brought back under P, so the
// value keeps its meaning whatever P is.

#include "host/anim/controller.h"
#include "host/math/matrix3.h"
#include "host/math/quat.h"
#include "host/time.h"

enum class XFormCommand { Move, Rotate, Scale };

struct SetXFormPacket {
    XFormCommand command = XFormCommand::Move;
    Matrix3 tmParent; // P
    Matrix3 tmAxis;   // the axis system (world space) the value is given in
    Point3 p;         // the move vector or the scale factors, in axis space
    AngAxis aa;       // the rotation, its axis in axis space
    // Rotate and scale about the value's own origin, not the axis system's.
    bool localOrigin = false;

    static SetXFormPacket Move(const Matrix3& parent, const Matrix3& axis, const Point3& v);
    static SetXFormPacket Rotate(const Matrix3& parent, const Matrix3& axis, const AngAxis& aa, bool localOrigin);
    static SetXFormPacket Scale(const Matrix3& parent, const Matrix3& axis, const Point3& s, bool localOrigin);
};

// The value that packet makes of value. A singular parent or axis system leaves the value
// as it is rather than making one that cannot be undone.
Matrix3 ApplyXFormPacket(const Matrix3& value, const SetXFormPacket& packet);

// The change applied to c's value at t (a key at t when c is animated), recorded for undo
// when theHold is holding.
void ApplyXForm(Matrix3Controller& c, TimeValue t, const SetXFormPacket& packet);
