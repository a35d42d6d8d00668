/*
 * Evaluates and edits values keyed over time: single floats, and transforms held as separate
 * position, rotation and scale tracks. Sampling goes through Locate, which searches a time-sorted
 * track for the keys around t; the caller blends them and narrows the validity interval. InsertKey
 * keeps that order when a key is set by time, and dependents are notified once the new state is in
 * place. Decompose splits a whole matrix into the parts that become keys or fill in for tracks
 * without any. Writing keys by index can break the order, so SortKeys has to run before the track
 * is sampled again.
 */
#include "host/anim/controller.h"

#include "host/anim/key_track.h"
#include "host/math/decomp.h"
#include "host/scene/object.h" // Class_ID

#include <algorithm>

namespace {

// Sampling a sorted key track with holds outside it: the two keys around t and the
// blend factor, plus the interval over which the result cannot change.
struct Segment {
    size_t k0 = 0, k1 = 0; // equal when holding
    double u = 0.0;        // weight of k1
    Interval span;
};

// keys must be sorted and not empty, since front() and back() are read unchecked. The search finds
// the first key strictly after t, so a key exactly at t becomes k0 with weight 0. With keys at 0
// and 100, t = 25 gives k0 = 0, k1 = 1 and u = 0.25, while t = 100 already counts as the hold
// after the last key.
template <class Key> Segment Locate(const std::vector<Key>& keys, TimeValue t) {
    Segment s;
    auto it = std::upper_bound(keys.begin(), keys.end(), t, [](TimeValue v, const Key& k) { return v < k.time; });
    if (it == keys.begin()) {
        s.span = Interval(TIME_NegInfinity, keys.front().time);
        return s;
    }
    if (it == keys.end()) {
        s.k0 = s.k1 = keys.size() - 1;
        s.span = Interval(keys.back().time, TIME_PosInfinity);
        return s;
    }
    s.k1 = size_t(it - keys.begin());
    s.k0 = s.k1 - 1;
    // The search guarantees a <= t < b, so the divisor is positive and u stays below 1.
    const double a = keys[s.k0].time, b = keys[s.k1].time;
    s.u = (double(t) - a) / (b - a);
    // A blend may differ at the very next time, so only t itself is vouched for; callers that know
    // the segment is flat widen this themselves.
    s.span.SetInstant(t);
    return s;
}

// Replacing on an equal time is what keeps one key per time. The iterator is taken anew from
// insert because the insertion may reallocate the vector.
template <class Key> size_t InsertKey(std::vector<Key>& keys, const Key& key) {
    auto it = std::lower_bound(keys.begin(), keys.end(), key.time, [](const Key& k, TimeValue v) { return k.time < v; });
    if (it != keys.end() && it->time == key.time) {
        *it = key;
    } else {
        it = keys.insert(it, key);
    }
    return size_t(it - keys.begin());
}

// Intersects rather than assigns, so several tracks can narrow the same interval one after
// another. A null valid means the caller does not want it.
void Narrow(Interval* valid, const Interval& span) {
    if (valid) *valid &= span;
}

float Lerp(float a, float b, double u) { return float(double(a) + (double(b) - double(a)) * u); }

Point3 Lerp(const Point3& a, const Point3& b, double u) { return {Lerp(a.x, b.x, u), Lerp(a.y, b.y, u), Lerp(a.z, b.z, u)}; }

template <class Key> Point3 SampleLinear(const std::vector<Key>& keys, TimeValue t, Interval* valid) {
    const Segment s = Locate(keys, t);
    Narrow(valid, s.span);
    return s.k0 == s.k1 ? keys[s.k0].value : Lerp(keys[s.k0].value, keys[s.k1].value, s.u);
}

struct Parts {
    Point3 pos;
    Quat rot;
    Point3 scale{1.0f, 1.0f, 1.0f};
};

// Translation, rotation and per-axis scale of m. The scale is the diagonal of the stretch
// matrix rather than the stretch factors, which the decomposition may list in any axis
// order; for matrices built as scale * rotation * translation both agree.
Parts Decompose(const Matrix3& m) {
    // Every new controller starts at the identity (an object of a loaded scene makes one
    // before it reads its own): its parts are known, and equal what the decomposition gives.
    if (m.IsIdentity()) return Parts{};
    AffineParts ap;
    decomp_affine(m, &ap);
    // Turns the factors k from the axes of u back into the object's own axes. Only the diagonal is
    // kept below, so a stretch along slanted axes is reduced to its per-axis part, and f is
    // multiplied into all three factors.
    const Matrix3 u = ap.u.ToMatrix();
    const Matrix3 stretch = Inverse(u) * ScaleMatrix(ap.k) * u;
    Parts p;
    p.pos = ap.t;
    p.rot = ap.q;
    p.scale = Point3(stretch[0][0], stretch[1][1], stretch[2][2]) * ap.f;
    return p;
}

} // namespace

// KeyframeFloatController ---------------------------------------------------------------

float KeyframeFloatController::GetValue(TimeValue t, Interval* valid) const {
    // A constant holds at all times, so valid is left as it came.
    if (keys_.empty()) return constant_;
    const Segment s = Locate(keys_, t);
    const FloatKey& a = keys_[s.k0];
    if (s.k0 == s.k1) {
        Narrow(valid, s.span);
        return a.value;
    }
    const FloatKey& b = keys_[s.k1];
    // The value is flat up to the next key, but that key's own time is left out because another
    // value may begin there. A step key at 0 followed by a key at 100 is valid over 0 to 99.
    if (a.interp == KeyInterp::Step || a.value == b.value) {
        Narrow(valid, Interval(a.time, b.time - 1));
        return a.value;
    }
    Narrow(valid, s.span);
    return Lerp(a.value, b.value, s.u);
}

void KeyframeFloatController::SetValue(TimeValue t, float value) {
    if (keys_.empty()) {
        constant_ = value;
        NotifyDependents(REFMSG_CHANGE);
        return;
    }
    // A key already at t keeps its interpolation, so changing the value of a step key does not
    // turn it into a linear one.
    const int k = FindKey(t);
    SetKey({t, value, k >= 0 ? keys_[size_t(k)].interp : KeyInterp::Linear});
}

int KeyframeFloatController::FindKey(TimeValue t) const {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), t, [](const FloatKey& k, TimeValue v) { return k.time < v; });
    return it != keys_.end() && it->time == t ? int(it - keys_.begin()) : -1;
}

int KeyframeFloatController::SetKey(const FloatKey& key) {
    const size_t i = InsertKey(keys_, key);
    NotifyDependents(REFMSG_CHANGE);
    return int(i);
}

void KeyframeFloatController::DeleteKey(int i) {
    if (i < 0 || size_t(i) >= keys_.size()) return;
    // Must be read before the erase, which destroys the key.
    if (keys_.size() == 1) constant_ = keys_[0].value;
    keys_.erase(keys_.begin() + i);
    NotifyDependents(REFMSG_CHANGE);
}

void KeyframeFloatController::DeleteAllKeys() {
    // Unlike deleting the last key through DeleteKey, this leaves constant_ alone, so the value
    // goes back to the constant held before.
    keys_.clear();
    NotifyDependents(REFMSG_CHANGE);
}

// KeyframeMatrix3Controller -------------------------------------------------------------

KeyframeMatrix3Controller::KeyframeMatrix3Controller(const Matrix3& base) {
    base_ = base;
    const Parts p = Decompose(base);
    // The parts must always match base_, because a track without keys reads them instead of the
    // matrix.
    basePos_ = p.pos, baseRot_ = p.rot, baseScale_ = p.scale;
}

bool KeyframeMatrix3Controller::IsAnimated() const { return !pos_.empty() || !rot_.empty() || !scl_.empty(); }

Point3 KeyframeMatrix3Controller::GetPosition(TimeValue t, Interval* valid) const {
    // A part taken from the base does not vary with time and so puts no limit on valid.
    return pos_.empty() ? basePos_ : SampleLinear(pos_, t, valid);
}

Point3 KeyframeMatrix3Controller::GetScale(TimeValue t, Interval* valid) const {
    return scl_.empty() ? baseScale_ : SampleLinear(scl_, t, valid);
}

Quat KeyframeMatrix3Controller::GetRotation(TimeValue t, Interval* valid) const {
    if (rot_.empty()) return baseRot_;
    const Segment s = Locate(rot_, t);
    Narrow(valid, s.span);
    if (s.k0 == s.k1) return rot_[s.k0].value;
    Quat q1 = rot_[s.k1].value;
    // q and -q are the same rotation; picking the sign nearer to the first key keeps Slerp from
    // going the long way round.
    q1.MakeClosest(rot_[s.k0].value);
    return Slerp(rot_[s.k0].value, q1, float(s.u));
}

Matrix3 KeyframeMatrix3Controller::GetValue(TimeValue t, Interval* valid) const {
    if (!IsAnimated()) return base_;
    // Each part narrows valid in turn, so the result is the overlap of all three: one track in the
    // middle of a blend reduces it to t alone.
    const Point3 s = GetScale(t, valid);
    const Quat q = GetRotation(t, valid);
    const Point3 p = GetPosition(t, valid);
    return ScaleMatrix(s) * q.ToMatrix() * TransMatrix(p);
}

void KeyframeMatrix3Controller::SetValue(TimeValue t, const Matrix3& value) {
    if (!IsAnimated()) {
        SetBase(value);
        return;
    }
    // A track that was empty gets its first key here and from then on holds that key's value at
    // all times instead of the base part.
    const Parts p = Decompose(value);
    InsertKey(pos_, PositionKey{t, p.pos});
    InsertKey(rot_, RotationKey{t, p.rot});
    InsertKey(scl_, ScaleKey{t, p.scale});
    NotifyDependents(REFMSG_CHANGE);
}

void KeyframeMatrix3Controller::SetBase(const Matrix3& base) {
    base_ = base;
    const Parts p = Decompose(base);
    basePos_ = p.pos, baseRot_ = p.rot, baseScale_ = p.scale;
    NotifyDependents(REFMSG_CHANGE);
}

void KeyframeMatrix3Controller::SetPositionKey(TimeValue t, const Point3& p) {
    InsertKey(pos_, PositionKey{t, p});
    NotifyDependents(REFMSG_CHANGE);
}

void KeyframeMatrix3Controller::SetRotationKey(TimeValue t, const Quat& q) {
    InsertKey(rot_, RotationKey{t, q});
    NotifyDependents(REFMSG_CHANGE);
}

void KeyframeMatrix3Controller::SetScaleKey(TimeValue t, const Point3& s) {
    InsertKey(scl_, ScaleKey{t, s});
    NotifyDependents(REFMSG_CHANGE);
}

void KeyframeMatrix3Controller::DeleteAllKeys() {
    // base_ and its parts stay, so the value returns to the base matrix.
    pos_.clear(), rot_.clear(), scl_.clear();
    NotifyDependents(REFMSG_CHANGE);
}

std::shared_ptr<Control> KeyframeMatrix3Controller::Clone() const {
    auto c = std::make_shared<KeyframeMatrix3Controller>(base_);
    // The tracks are written directly, without notifying, since nothing refers to the new
    // controller yet.
    c->pos_ = pos_, c->rot_ = rot_, c->scl_ = scl_;
    return c;
}

bool KeyframeMatrix3Controller::Copy(const Control& from) {
    const auto* src = dynamic_cast<const KeyframeMatrix3Controller*>(&from);
    if (!src) return false;
    if (src == this) return true;
    struct State {
        Matrix3 base;
        std::vector<PositionKey> pos;
        std::vector<RotationKey> rot;
        std::vector<ScaleKey> scl;
    };
    // The tracks are replaced before SetBase because its notification must find keys and base both
    // in their new state.
    auto apply = [this](const State& s) {
        pos_ = s.pos, rot_ = s.rot, scl_ = s.scl;
        SetBase(s.base); // notifies
    };
    // Both states are full copies, so applying either one does not depend on what src holds later.
    State before{base_, pos_, rot_, scl_}, after{src->base_, src->pos_, src->rot_, src->scl_};
    keytrack::RecordChange<State>(apply, std::move(before), after);
    apply(after);
    return true;
}

// Control -------------------------------------------------------------------------------

TimeValue Control::GetKeyTime(int) const { return 0; }

int Control::GetKeyIndex(TimeValue t) const {
    // Makes no use of key order, so it also works on unsorted tracks and gives the first match.
    for (int i = 0; i < NumKeys(); ++i)
        if (GetKeyTime(i) == t) return i;
    return -1;
}

void Control::GetKeyTimes(std::vector<TimeValue>& times, Interval range) const {
    if (range.Empty()) return;
    for (int i = 0; i < NumKeys(); ++i)
        if (range.InInterval(GetKeyTime(i))) times.push_back(GetKeyTime(i));
}

void Control::DeleteKey(int) {}
void Control::SetNumKeys(int) {}
std::unique_ptr<TrackClipObject> Control::CopyTrack(Interval) const { return nullptr; }
bool Control::PasteTrack(const TrackClipObject&, Interval) { return false; }
// With no knowledge of how keys act, every time has to be treated as affected.
Interval Control::KeyReach(int) const { return FOREVER; }
bool Control::Copy(const Control&) { return false; }

Matrix3 ScaleValue::ToMatrix() const {
    // Rotates into the axes of q, scales there and rotates back. With an identity q this is a
    // plain per-axis scale.
    const Matrix3 u = q.ToMatrix();
    return Inverse(u) * ScaleMatrix(s) * u;
}

// KeyframeFloatController key editing ----------------------------------------------------

Class_ID KeyframeFloatController::ClassID() const { return Class_ID(0x2007, 0); }

// An index out of range is ignored. A changed time is not moved into place, and the binary
// searches in Locate and FindKey rely on the order.
void KeyframeFloatController::SetKeyAt(int i, const FloatKey& key) {
    if (i < 0 || size_t(i) >= keys_.size()) return;
    keys_[size_t(i)] = key;
    NotifyDependents(REFMSG_CHANGE);
}

void KeyframeFloatController::SetNumKeys(int n) {
    // A negative n empties the track. Added keys sit at the end with time 0, out of order after
    // later keys until they are filled in and sorted.
    keys_.resize(size_t(std::max(n, 0)));
    NotifyDependents(REFMSG_CHANGE);
}

void KeyframeFloatController::SortKeys() {
    keytrack::Sort(keys_);
    NotifyDependents(REFMSG_CHANGE);
}

std::unique_ptr<TrackClipObject> KeyframeFloatController::CopyTrack(Interval range) const {
    return keytrack::CopyRange(keys_, range);
}

bool KeyframeFloatController::PasteTrack(const TrackClipObject& clip, Interval range) {
    const auto* c = dynamic_cast<const keytrack::Clip<FloatKey>*>(&clip);
    // Checked before anything is erased, so a refused paste leaves the track whole.
    if (!c || range.Empty()) return false;
    keytrack::EraseRange(keys_, range);
    // Inserting one by one merges the moved keys in time order. A clip copied from 0 and pasted
    // into a range starting at 200 puts its key at 10 at 210.
    for (const FloatKey& k : keytrack::Moved(*c, range)) InsertKey(keys_, k);
    NotifyDependents(REFMSG_CHANGE);
    return true;
}

Interval KeyframeFloatController::KeyReach(int i) const { return keytrack::Reach(keys_, i, 1); }

std::shared_ptr<Control> KeyframeFloatController::Clone() const {
    auto c = std::make_shared<KeyframeFloatController>(constant_);
    c->keys_ = keys_;
    return c;
}

bool KeyframeFloatController::Copy(const Control& from) {
    const auto* src = dynamic_cast<const KeyframeFloatController*>(&from);
    if (!src) return false;
    if (src == this) return true;
    using State = std::pair<std::vector<FloatKey>, float>;
    // Keys and constant change together under one notification, so dependents do not see a mix of
    // old and new.
    auto apply = [this](const State& s) {
        keys_ = s.first;
        constant_ = s.second;
        NotifyDependents(REFMSG_CHANGE);
    };
    State before{keys_, constant_}, after{src->keys_, src->constant_};
    keytrack::RecordChange<State>(apply, std::move(before), after);
    apply(after);
    return true;
}
