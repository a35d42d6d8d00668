#pragma once
// Animation controllers: a float or a transform as a function of time.
//
// Controllers are reference targets; every edit notifies their dependents with
// REFMSG_CHANGE, so the parameter block, node or object that uses one hears of it.
// Keyframed controllers hold their value before the first key and after the last.
// Values are absolute (a Matrix3 controller's value is the matrix itself, not a change
// applied to a start matrix).

#include "host/math/matrix3.h"
#include "host/math/quat.h"
#include "host/reference.h"
#include "host/time.h"

#include <vector>

// Float controllers ---------------------------------------------------------------------

class FloatController : public ReferenceTarget {
public:
    // The value at t; valid, when given, is intersected with the interval over which
    // the value stays the same.
    virtual float GetValue(TimeValue t, Interval* valid = nullptr) const = 0;
    // Sets the value at t: a key at t when the controller is animated, else its constant.
    virtual void SetValue(TimeValue t, float value) = 0;
    // Whether the value comes from keys (and so may change over time).
    virtual bool IsAnimated() const = 0;
};

// How a key's value carries on to the next key.
enum class KeyInterp { Linear, Step };

struct FloatKey {
    TimeValue time = 0;
    float value = 0.0f;
    KeyInterp interp = KeyInterp::Linear; // governs the segment from this key to the next
    bool operator==(const FloatKey&) const = default;
};

class KeyframeFloatController : public FloatController {
public:
    explicit KeyframeFloatController(float value = 0.0f) : constant_(value) {}

    // No keys: the constant. Before the first key and after the last: that key's value.
    // Between keys i and i+1: linear blend, or key i's value up to (not including) key
    // i+1's time when key i is a step key.
    float GetValue(TimeValue t, Interval* valid = nullptr) const override;
    void SetValue(TimeValue t, float value) override;
    bool IsAnimated() const override { return !keys_.empty(); }

    // Keys, kept sorted by time with at most one key per time.
    int NumKeys() const { return int(keys_.size()); }
    const FloatKey& GetKey(int i) const { return keys_[size_t(i)]; }
    const std::vector<FloatKey>& Keys() const { return keys_; }
    // Index of the key at exactly t, or -1.
    int FindKey(TimeValue t) const;
    // Inserts key, or replaces the key at the same time; answers its index.
    int SetKey(const FloatKey& key);
    void DeleteKey(int i);
    void DeleteAllKeys();

    float GetConstant() const { return constant_; }

private:
    std::vector<FloatKey> keys_;
    float constant_;
};

// Transform controllers -----------------------------------------------------------------

class Matrix3Controller : public ReferenceTarget {
public:
    virtual Matrix3 GetValue(TimeValue t, Interval* valid = nullptr) const = 0;
    // Sets the transform at t: keys at t when the controller is animated, else its base.
    virtual void SetValue(TimeValue t, const Matrix3& value) = 0;
    virtual bool IsAnimated() const = 0;
};

struct PositionKey {
    TimeValue time = 0;
    Point3 value;
};
struct RotationKey {
    TimeValue time = 0;
    Quat value;
};
struct ScaleKey {
    TimeValue time = 0;
    Point3 value{1.0f, 1.0f, 1.0f};
};

// Three key tracks: position (linear), rotation (quaternion slerp along the short arc)
// and scale (linear, per axis). The value is Scale * Rotation * Translation (row vectors:
// scale first). A track without keys takes its part from the base transform; with no
// keys at all the value is the base matrix itself, exactly.
class KeyframeMatrix3Controller : public Matrix3Controller {
public:
    explicit KeyframeMatrix3Controller(const Matrix3& base = Matrix3());

    Matrix3 GetValue(TimeValue t, Interval* valid = nullptr) const override;
    // Animated: decomposes value and sets a key at t in each of the three tracks.
    // Not animated: value becomes the base.
    void SetValue(TimeValue t, const Matrix3& value) override;
    bool IsAnimated() const override;

    const Matrix3& GetBase() const { return base_; }
    void SetBase(const Matrix3& base);

    // The parts at t (keyed, or taken from the base).
    Point3 GetPosition(TimeValue t, Interval* valid = nullptr) const;
    Quat GetRotation(TimeValue t, Interval* valid = nullptr) const;
    Point3 GetScale(TimeValue t, Interval* valid = nullptr) const;

    // Key tracks, each sorted by time with at most one key per time. Setting a key at a
    // time that has one replaces it.
    void SetPositionKey(TimeValue t, const Point3& p);
    void SetRotationKey(TimeValue t, const Quat& q);
    void SetScaleKey(TimeValue t, const Point3& s);
    const std::vector<PositionKey>& PositionKeys() const { return pos_; }
    const std::vector<RotationKey>& RotationKeys() const { return rot_; }
    const std::vector<ScaleKey>& ScaleKeys() const { return scl_; }
    void DeleteAllKeys();

private:
    Matrix3 base_;
    Point3 basePos_;
    Quat baseRot_;
    Point3 baseScale_{1.0f, 1.0f, 1.0f};
    std::vector<PositionKey> pos_;
    std::vector<RotationKey> rot_;
    std::vector<ScaleKey> scl_;
};
