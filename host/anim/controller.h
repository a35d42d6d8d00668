#pragma once
// Animation controllers: a float, a point, a rotation, a scale or a transform as a
// function of time, and the key operations every keyframed kind offers.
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

#include <cstdint>
#include <memory>
#include <vector>

// Superclasses of controllers, by the kind of value they give.
inline constexpr SClass_ID CTRL_FLOAT_CLASS_ID = 0x9003;
inline constexpr SClass_ID CTRL_POINT2_CLASS_ID = 0x9004;
inline constexpr SClass_ID CTRL_POINT3_CLASS_ID = 0x9005;
inline constexpr SClass_ID CTRL_MATRIX3_CLASS_ID = 0x9008;
inline constexpr SClass_ID CTRL_POSITION_CLASS_ID = 0x900b;
inline constexpr SClass_ID CTRL_ROTATION_CLASS_ID = 0x900c;
inline constexpr SClass_ID CTRL_SCALE_CLASS_ID = 0x900d;
inline constexpr SClass_ID CTRL_POINT4_CLASS_ID = 0x9012;

// The keys of a track range, copied out of a controller (Control::CopyTrack) to be pasted
// back into a controller of the same class. Owned by whoever copied them.
class TrackClipObject {
public:
    explicit TrackClipObject(Interval copied) : range(copied) {}
    virtual ~TrackClipObject() = default;
    virtual int NumKeys() const = 0;
    Interval range; // the range that was copied
};

// Every controller: its identity and, for keyframed kinds, key editing. The defaults
// describe a controller without keys, which key editing leaves alone.
class Control : public ReferenceTarget {
public:
    SClass_ID SuperClassID() const override = 0;

    // Keys --------------------------------------------------------------------------------
    // Whether the value comes from keys that the operations below edit.
    virtual bool IsKeyable() const { return false; }
    virtual int NumKeys() const { return 0; }
    virtual TimeValue GetKeyTime(int i) const;
    // Index of the key at exactly t, or -1.
    virtual int GetKeyIndex(TimeValue t) const;
    // Appends the times of the keys inside range (both ends included), in key order.
    virtual void GetKeyTimes(std::vector<TimeValue>& times, Interval range) const;
    // Deleting the last key leaves its value as the constant, so the value does not jump.
    virtual void DeleteKey(int i);
    // Grows the track with default keys at time 0, or cuts it to its first n keys. Keys are
    // then written by index; SortKeys puts them in time order afterwards.
    virtual void SetNumKeys(int n);
    // Time order (stable), one key per time: of keys sharing a time the last one stays.
    virtual void SortKeys() {}
    // The keys inside range (both ends included); null for a controller without keys.
    virtual std::unique_ptr<TrackClipObject> CopyTrack(Interval range) const;
    // Replaces the keys inside range with the clip's keys, moved by range.Start() minus the
    // clip's start. False, and nothing changes, for a clip of another class.
    virtual bool PasteTrack(const TrackClipObject& clip, Interval range);
    // The times at which adding or removing key i can change the value: the value outside
    // stays exactly what it was. Key reduction tests only these times. Default: all.
    virtual Interval KeyReach(int i) const;

    // Copies -------------------------------------------------------------------------------
    // A new controller of the same class with the same keys and values, referenced by no
    // one; null when the class cannot be cloned.
    virtual std::shared_ptr<Control> Clone() const { return nullptr; }
    // Takes the keys and values of from, a controller of the same class, recording the
    // change for undo when theHold is holding. False, and nothing changes, otherwise.
    virtual bool Copy(const Control& from);
};

// Float controllers ---------------------------------------------------------------------

class FloatController : public Control {
public:
    SClass_ID SuperClassID() const override { return CTRL_FLOAT_CLASS_ID; }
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

// The host's keyframe float controller, class (0x2007, 0). Visibility tracks use it with
// step keys.
class KeyframeFloatController : public FloatController {
public:
    explicit KeyframeFloatController(float value = 0.0f) : constant_(value) {}
    Class_ID ClassID() const override;

    // No keys: the constant. Before the first key and after the last: that key's value.
    // Between keys i and i+1: linear blend, or key i's value up to (not including) key
    // i+1's time when key i is a step key.
    float GetValue(TimeValue t, Interval* valid = nullptr) const override;
    void SetValue(TimeValue t, float value) override;
    bool IsAnimated() const override { return !keys_.empty(); }

    // Keys, kept sorted by time with at most one key per time.
    int NumKeys() const override { return int(keys_.size()); }
    const FloatKey& GetKey(int i) const { return keys_[size_t(i)]; }
    const std::vector<FloatKey>& Keys() const { return keys_; }
    // Index of the key at exactly t, or -1.
    int FindKey(TimeValue t) const;
    // Inserts key, or replaces the key at the same time; answers its index.
    int SetKey(const FloatKey& key);
    void DeleteKey(int i) override;
    void DeleteAllKeys();

    float GetConstant() const { return constant_; }

    // The constant and the keys. Loading refuses keys out of time order.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    // Key editing (Control). SetKeyAt writes key i as it is, without sorting.
    void SetKeyAt(int i, const FloatKey& key);
    bool IsKeyable() const override { return true; }
    TimeValue GetKeyTime(int i) const override { return keys_[size_t(i)].time; }
    int GetKeyIndex(TimeValue t) const override { return FindKey(t); }
    void SetNumKeys(int n) override;
    void SortKeys() override;
    std::unique_ptr<TrackClipObject> CopyTrack(Interval range) const override;
    bool PasteTrack(const TrackClipObject& clip, Interval range) override;
    // A key shapes the segments to its neighbours only.
    Interval KeyReach(int i) const override;
    std::shared_ptr<Control> Clone() const override;
    bool Copy(const Control& from) override;

private:
    std::vector<FloatKey> keys_;
    float constant_;
};

// Point, rotation and scale controllers ------------------------------------------------------

class Point3Controller : public Control {
public:
    SClass_ID SuperClassID() const override { return CTRL_POINT3_CLASS_ID; }
    virtual Point3 GetValue(TimeValue t, Interval* valid = nullptr) const = 0;
    // A key at t when the controller is animated, else its constant.
    virtual void SetValue(TimeValue t, const Point3& value) = 0;
    virtual bool IsAnimated() const = 0;
};

// The translation part of a transform.
class PositionController : public Point3Controller {
public:
    SClass_ID SuperClassID() const override { return CTRL_POSITION_CLASS_ID; }
};

// Absolute rotations.
class RotationController : public Control {
public:
    SClass_ID SuperClassID() const override { return CTRL_ROTATION_CLASS_ID; }
    virtual Quat GetValue(TimeValue t, Interval* valid = nullptr) const = 0;
    // value is absolute; a key at t when animated, else the constant.
    virtual void SetValue(TimeValue t, const Quat& value) = 0;
    virtual bool IsAnimated() const = 0;
};

// A stretch: factors s along the axes of the orientation q. Its matrix (row vectors) is
// inverse(Q) * Scale(s) * Q, the stretch part of decomp_affine.
struct ScaleValue {
    Point3 s{1.0f, 1.0f, 1.0f};
    Quat q;
    ScaleValue() = default;
    explicit ScaleValue(const Point3& factors, const Quat& orientation = Quat()) : s(factors), q(orientation) {}
    Matrix3 ToMatrix() const;
};

class ScaleController : public Control {
public:
    SClass_ID SuperClassID() const override { return CTRL_SCALE_CLASS_ID; }
    virtual ScaleValue GetValue(TimeValue t, Interval* valid = nullptr) const = 0;
    virtual void SetValue(TimeValue t, const ScaleValue& value) = 0;
    virtual bool IsAnimated() const = 0;
};

// Transform controllers -----------------------------------------------------------------

class Matrix3Controller : public Control {
public:
    SClass_ID SuperClassID() const override { return CTRL_MATRIX3_CLASS_ID; }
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
// Our own identity for it.
inline constexpr Class_ID KEYFRAME_MATRIX3_CLASS_ID{0x4B4D5833, 0};

class KeyframeMatrix3Controller : public Matrix3Controller {
public:
    explicit KeyframeMatrix3Controller(const Matrix3& base = Matrix3());
    Class_ID ClassID() const override { return KEYFRAME_MATRIX3_CLASS_ID; }
    // The base matrix and the three key tracks. Loading refuses keys out of time order.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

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
    std::shared_ptr<Control> Clone() const override;
    bool Copy(const Control& from) override;

private:
    Matrix3 base_;
    Point3 basePos_;
    Quat baseRot_;
    Point3 baseScale_{1.0f, 1.0f, 1.0f};
    std::vector<PositionKey> pos_;
    std::vector<RotationKey> rot_;
    std::vector<ScaleKey> scl_;
};
