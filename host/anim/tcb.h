#pragma once
// Tension-continuity-bias (Kochanek–Bartels) key controllers for position, rotation and
// scale, the kinds explode gives every node it creates.
//
// Keys
//   Every key has a time, a value, tension T, continuity C and bias B (each in [-1, 1],
//   0 by default) and ease in / ease out (each in [0, 1], 0 by default). A position key's
//   value is a Point3; a rotation key's value is an AngAxis relative to the previous key
//   (see below); a scale key's value is a ScaleValue (stretch factors and the orientation
//   of their axes). Keys are kept in time order by the editing calls that insert (SetValue,
//   PasteTrack); SetKey writes by index, so a track filled that way is sorted with SortKeys
//   before it is used. Before the first key the first key's value holds, after the last
//   the last key's; one key gives a constant; no key gives the controller's constant.
//
// Tangents of a point track (position; the stretch factors of a scale track)
//   For key i with value P_i at time t_i, and its neighbours:
//       d- = P_i - P_(i-1),  d+ = P_(i+1) - P_i,  N- = t_i - t_(i-1),  N+ = t_(i+1) - t_i
//   A first key mirrors its missing neighbour (d- = d+, N- = N+); so does a last key
//   (d+ = d-, N+ = N-). With T, C, B the key's own parameters:
//       TD_i = ((1-T)(1-C)(1+B)/2 * d- + (1-T)(1+C)(1-B)/2 * d+) * 2 N- / (N- + N+)
//       TS_i = ((1-T)(1+C)(1+B)/2 * d- + (1-T)(1-C)(1-B)/2 * d+) * 2 N+ / (N- + N+)
//   TD_i is the tangent arriving at key i (the end of segment i-1), TS_i the tangent leaving
//   it (the start of segment i), both in value units per segment (derivative with respect
//   to the segment parameter u). The last factor adjusts for uneven key spacing, so equal
//   velocities on both sides of a key stay equal; keys on a straight line at constant
//   speed give exactly that line at that speed, whichever of them are kept.
//
// A segment (keys i and i+1)
//   s = (t - t_i) / (t_(i+1) - t_i), u = Ease(s, easeOut_i, easeIn_(i+1)), and
//       P(u) = h00(u) P_i + h10(u) TS_i + h01(u) P_(i+1) + h11(u) TD_(i+1)
//   with the cubic Hermite basis h00 = 2u^3 - 3u^2 + 1, h10 = u^3 - 2u^2 + u,
//   h01 = -2u^3 + 3u^2, h11 = u^3 - u^2. Ease (a constant-acceleration remap):
//       e = a + b; e = 0: u = s; e > 1: a = a / e, b = b / e; k = 1 / (2 - a - b);
//       s < a: u = k / a * s^2;  s < 1 - b: u = k (2s - a);  else u = 1 - k / b * (1 - s)^2.
//   With both eases 0 the parameter is linear in time, so a segment is exactly the cubic
//   Hermite of HermiteSegment; tangents per second are TS_i / dt and TD_(i+1) / dt with
//   dt = (t_(i+1) - t_i) / TIME_TICKSPERSEC (the form glTF's CUBICSPLINE takes).
//
// Rotation keys
//   A key's value r_i is the rotation from the previous key's absolute rotation to its own,
//   as the host stores it: with Hamilton products q_0 = r_0 and q_i = q_(i-1) (x) r_i, which
//   in this library's application-order product is q_i = r_i * q_(i-1), so that
//   r_i = q_i / q_(i-1) (Quat division). A relative turn of more than half a revolution is
//   taken the short way. Writing a key's relative value (SetKey) turns every later key with
//   it, since their values stay relative; SetValue, deleting and pasting keep every other
//   key's absolute rotation and adjust the relative value of the key after the edit.
//
// Rotation interpolation: squad with Kochanek–Bartels intermediate quaternions
//   With Hamilton products, logs of unit quaternions (axis * angle / 2) and the short arc:
//       L+_i = log(q_i^-1 (x) q_(i+1)),  L-_i = log(q_i^-1 (x) q_(i-1))
//   (a first key uses L- = -L+, a last key L+ = -L-), the tangents TS_i and TD_i are the
//   point formulas above with d- = -L-_i and d+ = L+_i, and the intermediate quaternions
//       a_i = q_i (x) exp((TS_i - L+_i) / 2),   b_i = q_i (x) exp(-(TD_i + L-_i) / 2).
//   Segment i at the eased parameter u:
//       q(u) = slerp(slerp(q_i, q_(i+1), u), slerp(a_i, b_(i+1), u), 2u(1 - u))
//   each slerp along the short arc. With T = C = B = 0 this is Shoemake's squad through
//   Catmull–Rom tangents; keys turning at a constant rate about one axis give exactly that
//   turn (every a_i and b_i equals q_i, and squad becomes slerp).
//
// Scale keys
//   The stretch factors follow the point formulas; the orientations are blended by slerp
//   along the short arc at the same eased parameter u. Explode gives every scale key the
//   identity orientation.

#include "host/anim/controller.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Class identities of the three controllers.
inline constexpr uint32_t TCBINTERP_POSITION_CLASS_ID = 0x442312;
inline constexpr uint32_t TCBINTERP_ROTATION_CLASS_ID = 0x442313;
inline constexpr uint32_t TCBINTERP_SCALE_CLASS_ID = 0x442315;

// A TCB key of value type V.
template <class V> struct TCBKey {
    TimeValue time = 0;
    uint32_t flags = 0;
    V val{};
    float tens = 0.0f, cont = 0.0f, bias = 0.0f;
    float easeIn = 0.0f, easeOut = 0.0f;
};
using ITCBPoint3Key = TCBKey<Point3>;
using ITCBRotKey = TCBKey<AngAxis>; // val is relative to the previous key
using ITCBScaleKey = TCBKey<ScaleValue>;

// The cubic Hermite of one segment of a point track (positions, or stretch factors):
// P(u) = h00(u) p0 + h10(u) m0 + h01(u) p1 + h11(u) m1, tangents in value units per segment.
struct HermiteSegment {
    TimeValue t0 = 0, t1 = 0;
    Point3 p0, p1;
    Point3 m0; // TS of the first key
    Point3 m1; // TD of the second key
    Point3 Evaluate(float u) const;
};

// The segment parameter for s in [0, 1] under ease out a (of the first key) and ease in b
// (of the second key); Ease(s, 0, 0) == s.
double TCBEase(double s, double a, double b);

// Which keys' cached tangents are out of date: the index range [lo, hi). Edits mark the keys
// whose tangents they change, so a track edited one key at a time (key reduction) recomputes
// a few tangents per edit instead of all of them.
struct TCBStaleRange {
    size_t lo = 0, hi = SIZE_MAX;
    bool Clean() const { return lo >= hi; }
    void All() { lo = 0, hi = SIZE_MAX; }
    void MarkClean() { lo = hi = 0; }
    // Keys first to last (inclusive) went stale; no index moved.
    void Add(size_t first, size_t last);
    // Key i was removed (later keys moved down one): its old neighbours went stale.
    void Erased(size_t i);
    // A key was put in at i (later keys moved up one): it and its neighbours went stale.
    void Inserted(size_t i);
};

// Rotation -------------------------------------------------------------------------------------

class TCBRotationController : public RotationController {
public:
    explicit TCBRotationController(const Quat& value = Quat()) : constant_(value) {}
    Class_ID ClassID() const override;

    // The absolute rotation.
    Quat GetValue(TimeValue t, Interval* valid = nullptr) const override;
    // value is absolute: the key at t (new or replaced) gets the relative rotation that
    // makes its absolute rotation value; every other key keeps its absolute rotation.
    void SetValue(TimeValue t, const Quat& value) override;
    bool IsAnimated() const override { return !keys_.empty(); }

    void GetKey(int i, ITCBRotKey* key) const { *key = keys_[size_t(i)]; }
    const ITCBRotKey& Key(int i) const { return keys_[size_t(i)]; }
    // key.val is relative to key i - 1.
    void SetKey(int i, const ITCBRotKey& key);
    // The absolute rotation of key i (the key values composed up to it).
    Quat KeyRotation(int i) const;
    // The intermediate quaternions of key i: a (leaving the key) and b (arriving at it).
    void KeyIntermediates(int i, Quat* a, Quat* b) const;

    bool IsKeyable() const override { return true; }
    int NumKeys() const override { return int(keys_.size()); }
    TimeValue GetKeyTime(int i) const override { return keys_[size_t(i)].time; }
    int GetKeyIndex(TimeValue t) const override;
    void DeleteKey(int i) override;
    void SetNumKeys(int n) override;
    void SortKeys() override;
    // The clip keeps the keys' absolute rotations, so a paste restores those orientations.
    std::unique_ptr<TrackClipObject> CopyTrack(Interval range) const override;
    bool PasteTrack(const TrackClipObject& clip, Interval range) override;
    Interval KeyReach(int i) const override;
    std::shared_ptr<Control> Clone() const override;
    bool Copy(const Control& from) override;
    // The constant, the keys and their absolute rotations (stored, not recomposed, so a
    // loaded track turns exactly as the saved one). Loading refuses keys out of time order.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

private:
    void Changed(); // every tangent stale
    void Notify();
    void Absolutes() const;
    void Prepare() const;
    void Erased(size_t i, size_t before);
    void Inserted(size_t i, size_t before);
    void Rebase(size_t i); // key i's relative value from the absolutes around it

    std::vector<ITCBRotKey> keys_;
    Quat constant_;
    // Absolute rotations; the first absValid_ entries are current. Deleting or pasting
    // keys edits them directly, writing a relative value invalidates from that key on.
    mutable std::vector<Quat> abs_;
    mutable size_t absValid_ = 0;
    mutable std::vector<Quat> a_, b_;
    mutable TCBStaleRange stale_;
};

// Position and scale ------------------------------------------------------------------------

// What a position track and a scale track share: a sorted key list whose values carry one
// Point3 spline (the position, or the stretch factors), the constant used without keys,
// the TCB tangents cached per key, and every key operation. Derived adds its class, its
// value at a time and its clone.
template <class Derived, class Base, class KeyT> class TCBPoint3Track : public Base {
public:
    using Value = decltype(KeyT::val);

    explicit TCBPoint3Track(const Value& value) : constant_(value) {}

    // Animated: sets (or replaces) a key at t with default parameters, keeping a replaced
    // key's parameters. Not animated: the constant.
    void SetValue(TimeValue t, const Value& value) override;
    bool IsAnimated() const override { return !keys_.empty(); }

    void GetKey(int i, KeyT* key) const { *key = keys_[size_t(i)]; }
    const KeyT& Key(int i) const { return keys_[size_t(i)]; }
    void SetKey(int i, const KeyT& key);
    // The Hermite of the Point3 spline over segment i, from key i to key i + 1
    // (0 <= i < NumKeys() - 1); the keys are sorted.
    HermiteSegment Segment(int i) const;

    bool IsKeyable() const override { return true; }
    int NumKeys() const override { return int(keys_.size()); }
    TimeValue GetKeyTime(int i) const override { return keys_[size_t(i)].time; }
    int GetKeyIndex(TimeValue t) const override;
    void DeleteKey(int i) override;
    void SetNumKeys(int n) override;
    void SortKeys() override;
    std::unique_ptr<TrackClipObject> CopyTrack(Interval range) const override;
    bool PasteTrack(const TrackClipObject& clip, Interval range) override;
    Interval KeyReach(int i) const override;
    std::shared_ptr<Control> Clone() const override;
    bool Copy(const Control& from) override;
    // The constant and the keys. Loading refuses keys out of time order.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

protected:
    void Changed(); // every tangent stale
    void Notify();
    void Prepare() const;
    void Erased(size_t i, size_t before);
    void Inserted(size_t i, size_t before);

    std::vector<KeyT> keys_;
    Value constant_;
    // Tangents TD and TS per key, brought up to date on first use after an edit.
    mutable std::vector<Point3> in_, out_;
    mutable TCBStaleRange stale_;
};

class TCBPositionController
    : public TCBPoint3Track<TCBPositionController, PositionController, ITCBPoint3Key> {
public:
    explicit TCBPositionController(const Point3& value = Point3()) : TCBPoint3Track(value) {}
    Class_ID ClassID() const override;
    Point3 GetValue(TimeValue t, Interval* valid = nullptr) const override;
};

class TCBScaleController : public TCBPoint3Track<TCBScaleController, ScaleController, ITCBScaleKey> {
public:
    explicit TCBScaleController(const ScaleValue& value = ScaleValue()) : TCBPoint3Track(value) {}
    Class_ID ClassID() const override;
    // The stretch factors follow the spline; the orientation is slerped.
    ScaleValue GetValue(TimeValue t, Interval* valid = nullptr) const override;
};
