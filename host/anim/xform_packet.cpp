/*
 * Turns a relative edit given in an axis system into a new controller value. The factories fill a
 * packet, ApplyXFormPacket computes the edited matrix without touching a controller, and
 * ApplyXForm reads the controller's value at a time, writes the result back and, while the hold is
 * on, records whole-controller copies from before and after.
 */
#include "host/anim/xform_packet.h"

#include "host/anim/key_track.h"

#include <cmath>
#include <memory>

SetXFormPacket SetXFormPacket::Move(const Matrix3& parent, const Matrix3& axis, const Point3& v) {
    SetXFormPacket x;
    x.command = XFormCommand::Move, x.tmParent = parent, x.tmAxis = axis, x.p = v;
    return x;
}

SetXFormPacket SetXFormPacket::Rotate(const Matrix3& parent, const Matrix3& axis, const AngAxis& aa,
                                      bool localOrigin) {
    SetXFormPacket x;
    x.command = XFormCommand::Rotate, x.tmParent = parent, x.tmAxis = axis, x.aa = aa, x.localOrigin = localOrigin;
    return x;
}

SetXFormPacket SetXFormPacket::Scale(const Matrix3& parent, const Matrix3& axis, const Point3& s,
                                     bool localOrigin) {
    SetXFormPacket x;
    x.command = XFormCommand::Scale, x.tmParent = parent, x.tmAxis = axis, x.p = s, x.localOrigin = localOrigin;
    return x;
}

namespace {

// The determinant goes with the cube of a uniform scale: a scale of 0.001 gives 1e-9 and passes,
// 0.00005 gives 1.25e-13 and counts as singular.
bool Singular(const Matrix3& m) { return std::fabs(m.Determinant()) < 1e-12f; }

// change (given in axis space, about the origin) as a world-space matrix about centre.
Matrix3 AboutCentre(const Matrix3& change, const Matrix3& axis, const Point3& centre) {
    // The product runs left to right on row vectors. The axis translation must go, since centre
    // already supplies the pivot. With world-aligned axes, centre x = 10 and a scale of 2, a point
    // at x = 12 goes to 2, 4, then 14.
    Matrix3 orient = axis;
    orient.NoTrans();
    return TransMatrix(-centre) * Inverse(orient) * change * orient * TransMatrix(centre);
}

} // namespace

Matrix3 ApplyXFormPacket(const Matrix3& value, const SetXFormPacket& x) {
    if (Singular(x.tmParent) || Singular(x.tmAxis)) return value;
    const Matrix3 world = value * x.tmParent;
    Matrix3 moved = world;
    switch (x.command) {
    // Only the translation row changes, so orientation and scale stay. Under a parent scaled by 2,
    // a world move of 4 changes the value's translation by 2.
    case XFormCommand::Move: moved.SetTrans(world.GetTrans() + VectorTransform(x.tmAxis, x.p)); break;
    case XFormCommand::Rotate:
    case XFormCommand::Scale: {
        const Matrix3 change = x.command == XFormCommand::Rotate ? Quat(x.aa).ToMatrix() : ScaleMatrix(x.p);
        const Point3 centre = x.localOrigin ? world.GetTrans() : x.tmAxis.GetTrans();
        moved = world * AboutCentre(change, x.tmAxis, centre);
        break;
    }
    }
    return moved * Inverse(x.tmParent);
}

void ApplyXForm(Matrix3Controller& c, TimeValue t, const SetXFormPacket& packet) {
    const Matrix3 after = ApplyXFormPacket(c.GetValue(t), packet);
    if (theHold.Holding()) {
        // Cloned before SetValue, or the undo state would already hold the edit.
        std::shared_ptr<Control> before = c.Clone();
        c.SetValue(t, after);
        std::shared_ptr<Control> done = c.Clone();
        // Both states as copies of the whole controller: a change of an animated one adds
        // keys, which setting the old value back would not take away.
        if (before && done) {
            Matrix3Controller* target = &c;
            keytrack::RecordChange<std::shared_ptr<Control>>(
                [target](const std::shared_ptr<Control>& s) { target->Copy(*s); }, before, done);
        }
        return;
    }
    c.SetValue(t, after);
}
