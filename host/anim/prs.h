#pragma once
// The position-rotation-scale transform controller: a transform made of three
// sub-controllers. Its value (row vectors, leftmost applied first) is
//     ScaleValue matrix * Rotation matrix * Translation
// = inverse(U) * Scale(s) * U * Q * Trans(p), with (s, U) the scale controller's value,
// Q the rotation controller's absolute rotation and p the position controller's value.
//
// References (all held): 0 position, 1 rotation, 2 scale. A change of any of them reaches
// the controller's dependents (the node).

#include "host/anim/controller.h"

#include <memory>

inline constexpr uint32_t PRS_CONTROL_CLASS_ID = 0x2005;

class PRSController : public Matrix3Controller {
public:
    static constexpr int kPositionRef = 0;
    static constexpr int kRotationRef = 1;
    static constexpr int kScaleRef = 2;

    // TCB sub-controllers holding the identity.
    PRSController();
    Class_ID ClassID() const override;

    Matrix3 GetValue(TimeValue t, Interval* valid = nullptr) const override;
    // Decomposes value (decomp_affine) and sets each part at t: the stretch factors times
    // the sign of the determinant with the stretch orientation, the rotation, the translation.
    void SetValue(TimeValue t, const Matrix3& value) override;
    bool IsAnimated() const override;

    PositionController* GetPositionController() const;
    RotationController* GetRotationController() const;
    ScaleController* GetScaleController() const;
    // A null controller is refused (the part keeps the one it has).
    void SetPositionController(std::shared_ptr<PositionController> c);
    void SetRotationController(std::shared_ptr<RotationController> c);
    void SetScaleController(std::shared_ptr<ScaleController> c);
    // A PRS controller of clones of the three parts; null when a part cannot clone.
    std::shared_ptr<Control> Clone() const override;

    // Nothing of its own; after the references are restored the three slots must hold a
    // position, a rotation and a scale controller.
    IOResult Load(ILoad* iload) override;
};

// A new PRS controller (the host's CreatePRSControl).
std::shared_ptr<PRSController> CreatePRSControl();
