/*
 * Turns three separately keyed parts into one matrix and back. The typed getters cast whatever a
 * reference slot holds and answer null when it is of another kind, so reads and writes test each
 * part before using it. SetValue splits a matrix and hands one piece to each part; GetValue
 * multiplies the parts' matrices back together.
 */
#include "host/anim/prs.h"

#include "host/anim/tcb.h"
#include "host/math/decomp.h"
#include "host/scene/object.h" // Class_ID

PRSController::PRSController() {
    SetReference(kPositionRef, std::make_shared<TCBPositionController>());
    SetReference(kRotationRef, std::make_shared<TCBRotationController>());
    SetReference(kScaleRef, std::make_shared<TCBScaleController>());
}

Class_ID PRSController::ClassID() const { return Class_ID(PRS_CONTROL_CLASS_ID, 0); }

// Clones each part through the generic Control interface, then casts back to the part's own type;
// a null from any of the three gives a null result rather than a half-filled controller.
std::shared_ptr<Control> PRSController::Clone() const {
    auto part = [this](int i) {
        const auto* c = dynamic_cast<const Control*>(GetReference(i));
        return c ? c->Clone() : nullptr;
    };
    auto pos = std::dynamic_pointer_cast<PositionController>(part(kPositionRef));
    auto rot = std::dynamic_pointer_cast<RotationController>(part(kRotationRef));
    auto scl = std::dynamic_pointer_cast<ScaleController>(part(kScaleRef));
    if (!pos || !rot || !scl) return nullptr;
    auto c = std::make_shared<PRSController>();
    c->SetPositionController(std::move(pos));
    c->SetRotationController(std::move(rot));
    c->SetScaleController(std::move(scl));
    return c;
}

PositionController* PRSController::GetPositionController() const {
    return dynamic_cast<PositionController*>(GetReference(kPositionRef));
}
RotationController* PRSController::GetRotationController() const {
    return dynamic_cast<RotationController*>(GetReference(kRotationRef));
}
ScaleController* PRSController::GetScaleController() const {
    return dynamic_cast<ScaleController*>(GetReference(kScaleRef));
}

// Dependents hear of the change only once SetReference has accepted the new controller.
void PRSController::SetPositionController(std::shared_ptr<PositionController> c) {
    if (c && SetReference(kPositionRef, std::move(c)) == REF_SUCCEED) NotifyDependents(REFMSG_CHANGE);
}
void PRSController::SetRotationController(std::shared_ptr<RotationController> c) {
    if (c && SetReference(kRotationRef, std::move(c)) == REF_SUCCEED) NotifyDependents(REFMSG_CHANGE);
}
void PRSController::SetScaleController(std::shared_ptr<ScaleController> c) {
    if (c && SetReference(kScaleRef, std::move(c)) == REF_SUCCEED) NotifyDependents(REFMSG_CHANGE);
}

// Each part narrows valid in turn, so the result is their overlap: a TCB part without keys leaves
// it alone, one between two keys cuts it to the single time t.
Matrix3 PRSController::GetValue(TimeValue t, Interval* valid) const {
    Matrix3 m;
    if (const ScaleController* s = GetScaleController()) m = s->GetValue(t, valid).ToMatrix();
    if (const RotationController* r = GetRotationController()) m = m * r->GetValue(t, valid).ToMatrix();
    if (const PositionController* p = GetPositionController()) m = m * TransMatrix(p->GetValue(t, valid));
    return m;
}

void PRSController::SetValue(TimeValue t, const Matrix3& value) {
    AffineParts ap;
    decomp_affine(value, &ap);
    // The sign goes into the scale so that the rotation part stays a pure rotation: factors 2, 2,
    // 2 with a negative determinant are stored as -2, -2, -2.
    if (ScaleController* s = GetScaleController()) s->SetValue(t, ScaleValue(ap.k * ap.f, ap.u));
    if (RotationController* r = GetRotationController()) r->SetValue(t, ap.q);
    if (PositionController* p = GetPositionController()) p->SetValue(t, ap.t);
}

bool PRSController::IsAnimated() const {
    const PositionController* p = GetPositionController();
    const RotationController* r = GetRotationController();
    const ScaleController* s = GetScaleController();
    return (p && p->IsAnimated()) || (r && r->IsAnimated()) || (s && s->IsAnimated());
}

std::shared_ptr<PRSController> CreatePRSControl() { return std::make_shared<PRSController>(); }
