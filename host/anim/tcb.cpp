/*
 * Interpolates rotation, position and scale tracks whose keys carry tension, continuity, bias and
 * ease. An evaluation locates the segment around t, eases the fraction within it, and blends the
 * two keys using cached tangents, or intermediate quaternions for rotations. Edits only widen a
 * stale range; Prepare recomputes that range at the next read that needs it. Rotation keys store a
 * turn relative to the key before, while abs_ caches the accumulated rotations, of which the first
 * absValid_ are current. Editing code therefore has to keep keys, absolutes and stale range in
 * step before it notifies dependents.
 */
#include "host/anim/tcb.h"

#include "host/anim/key_track.h"
#include "host/scene/object.h" // Class_ID

#include <algorithm>
#include <cmath>

// The formulas are those of tcb.h; the sums run in double and round once to float.

namespace {

struct D3 {
    double x = 0, y = 0, z = 0;
};
D3 Wide(const Point3& p) {
    return {p.x, p.y, p.z};
}
Point3 Round(const D3& p) {
    return {float(p.x), float(p.y), float(p.z)};
}
D3 operator-(const D3& a, const D3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 operator+(const D3& a, const D3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
D3 operator*(const D3& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}

// The weights of d- and d+ in the arriving (TD) and leaving (TS) tangents of a key.
struct Weights {
    double inPrev, inNext, outPrev, outNext;
};
// With all three parameters 0 each weight is 0.5, so both tangents are the mean of the two
// differences. Tension 1 makes every weight 0, and bias 1 alone gives weights 1, 0, 1, 0,
// following only the previous difference.
template <class Key> Weights TCBWeights(const Key& k) {
    const double t = 1.0 - k.tens, c = k.cont, b = k.bias;
    return {t * (1.0 - c) * (1.0 + b) / 2.0, t * (1.0 + c) * (1.0 - b) / 2.0, t * (1.0 + c) * (1.0 + b) / 2.0,
            t * (1.0 - c) * (1.0 - b) / 2.0};
}

// The spacing factors 2 N- / (N- + N+) and 2 N+ / (N- + N+); equal keys times give 1.
void SpacingFactors(double nm, double np, double* fin, double* fout) {
    // Gaps of 10 before and 30 after give 0.5 for the arriving tangent and 1.5 for the leaving
    // one. The sum can be zero or negative while a track is being filled by index, hence the
    // fallback to 1.
    const double sum = nm + np;
    *fin = sum > 0 ? 2.0 * nm / sum : 1.0;
    *fout = sum > 0 ? 2.0 * np / sum : 1.0;
}

// TD and TS of keys lo .. hi - 1 of a point track (in and out sized to the track); value(i)
// gives key i's point.
template <class Key, class Value>
void PointTangents(const std::vector<Key>& keys, Value value, std::vector<Point3>& in,
                   std::vector<Point3>& out, size_t lo, size_t hi) {
    const size_t n = keys.size();
    for (size_t i = lo; i < hi; ++i) {
        // A lone key has no neighbour to take a difference from.
        if (n < 2) {
            in[i] = out[i] = Point3();
            continue;
        }
        D3 dm, dp;
        double nm = 0, np = 0;
        // Times are widened before subtracting, so the gap between far-apart keys cannot overflow
        // the integer time type.
        if (i > 0)
            dm = Wide(value(i)) - Wide(value(i - 1)), nm = double(keys[i].time) - double(keys[i - 1].time);
        if (i + 1 < n)
            dp = Wide(value(i + 1)) - Wide(value(i)), np = double(keys[i + 1].time) - double(keys[i].time);
        // An end key borrows its only difference and gap for the missing side. Both spacing
        // factors then become 1, and with default weights the tangent equals that difference.
        if (i == 0) dm = dp, nm = np;
        if (i + 1 == n) dp = dm, np = nm;
        const Weights w = TCBWeights(keys[i]);
        double fin, fout;
        SpacingFactors(nm, np, &fin, &fout);
        in[i] = Round((dm * w.inPrev + dp * w.inNext) * fin);
        out[i] = Round((dm * w.outPrev + dp * w.outNext) * fout);
    }
}

// The tangent caches follow a removed or added key when they still match the track;
// otherwise every tangent is recomputed.
template <class... Cache>
void CacheErase(TCBStaleRange& stale, size_t at, size_t before, std::vector<Cache>&... c) {
    // The caches can be edited in place only if each still has one entry per key as of before the
    // edit; at any other size, index at would address the wrong entry.
    if (((c.size() == before) && ...)) {
        (c.erase(c.begin() + std::ptrdiff_t(at)), ...);
        stale.Erased(at);
    } else {
        stale.All();
    }
}
template <class... Cache>
void CacheInsert(TCBStaleRange& stale, size_t at, size_t before, std::vector<Cache>&... c) {
    if (((c.size() == before) && ...)) {
        (c.insert(c.begin() + std::ptrdiff_t(at), Cache()), ...);
        stale.Inserted(at);
    } else {
        stale.All();
    }
}

// Clamps at the first key, since an unsigned 0 - 1 would wrap to a huge index.
size_t Before(size_t i) {
    return i > 0 ? i - 1 : 0;
}

// At u = 0 only p0 counts and at u = 1 only p1. At u = 0.5 the weights are 0.5, 0.125, 0.5 and
// -0.125, so equal tangents cancel in the middle.
Point3 Hermite(const Point3& p0, const Point3& m0, const Point3& p1, const Point3& m1, double u) {
    const double u2 = u * u, u3 = u2 * u;
    const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
    return Round(Wide(p0) * h00 + Wide(m0) * h10 + Wide(p1) * h01 + Wide(m1) * h11);
}

// Where t falls in a sorted track: holding before the first key (k0 == k1 == 0), after the
// last (k0 == k1 == n - 1), or in segment k0 at the plain fraction s.
struct Where {
    size_t k0 = 0, k1 = 0;
    double s = 0;
};
// The track must hold at least one key; the GetValue methods test for an empty one first. With
// keys at 0, 10 and 30, t = 15 gives k0 = 1, k1 = 2, s = 5 / 20 = 0.25. A time exactly on an inner
// key starts the segment after it, with s = 0.
template <class Key> Where Locate(const std::vector<Key>& keys, TimeValue t, Interval* valid) {
    Where w;
    auto it =
        std::upper_bound(keys.begin(), keys.end(), t, [](TimeValue v, const Key& k) { return v < k.time; });
    if (it == keys.begin()) {
        if (valid) *valid &= Interval(TIME_NegInfinity, keys.front().time);
        return w;
    }
    if (it == keys.end()) {
        w.k0 = w.k1 = keys.size() - 1;
        if (valid) *valid &= Interval(keys.back().time, TIME_PosInfinity);
        return w;
    }
    w.k1 = size_t(it - keys.begin());
    w.k0 = w.k1 - 1;
    // In a sorted track key k0 is at or before t and key k1 strictly after it, so the divisor is
    // positive.
    w.s = (double(t) - double(keys[w.k0].time)) / (double(keys[w.k1].time) - double(keys[w.k0].time));
    // Between keys the value may change at every tick, so it is promised for t alone.
    if (valid) *valid &= Interval(t, t);
    return w;
}

// A segment is shaped by the ease out of the key it leaves and the ease in of the key it reaches.
template <class Key> double SegmentParam(const std::vector<Key>& keys, const Where& w) {
    return TCBEase(w.s, keys[w.k0].easeOut, keys[w.k1].easeIn);
}

// Hamilton product x (x) y; this library's operator* takes its operands in application order.
Quat H(const Quat& x, const Quat& y) {
    return y * x;
}

// log of the short-arc rotation from p to q, in p's frame: log(p^-1 (x) q).
Quat LogBetween(const Quat& p, const Quat& q) {
    Quat r = H(p.Inverse(), q);
    // r and -r are the same rotation; the one with non-negative w has the shorter arc, whose log
    // is wanted.
    if (r.w < 0.0f) r = -r;
    return r.LogN();
}

Quat ShortSlerp(const Quat& p, Quat q, double u) {
    q.MakeClosest(p);
    return Slerp(p, q, float(u));
}

Quat QuatOf(const AngAxis& aa) {
    return Normalize(Quat(aa));
}

// Logs of unit quaternions are plain vectors, so they add by component and w stays 0.
Quat LogCombine(const Quat& a, double wa, const Quat& b, double wb) {
    return {float(a.x * wa + b.x * wb), float(a.y * wa + b.y * wb), float(a.z * wa + b.z * wb), 0.0f};
}

// Replaces the keys inside range with the clip's, one key at a time so the tangent caches
// follow each removal and insertion.
template <class Key, class OnErase, class OnInsert>
void PasteKeys(std::vector<Key>& keys, const keytrack::Clip<Key>& clip, Interval range, OnErase erased,
               OnInsert inserted, TCBStaleRange& stale) {
    // Runs backwards so that an erasure does not shift the indices still to be visited.
    for (size_t i = keys.size(); i-- > 0;)
        if (range.InInterval(keys[i].time)) {
            keys.erase(keys.begin() + std::ptrdiff_t(i));
            // The key is already gone here, so the count before the edit, which the cache check
            // compares with, is one more than the present size.
            erased(i, keys.size() + 1);
        }
    for (const Key& k : keytrack::Moved(clip, range)) {
        const auto [at, exists] = keytrack::Slot(keys, k.time);
        // A clip longer than range can land on a surviving key: keys copied at 0 and 100 from a
        // clip starting at 0, pasted at 50..100, go to 50 and 150, and a key already at 150 is
        // replaced.
        if (exists) {
            keys[at] = k;
            stale.Add(Before(at), at + 1);
        } else {
            keys.insert(keys.begin() + std::ptrdiff_t(at), k);
            inserted(at, keys.size() - 1);
        }
    }
}

} // namespace

// Maps the plain fraction s to an eased one: speed rises over the first a of the segment, holds,
// then falls over the last b. With a = b = 0.25, k is 2/3; s = 0.25 gives 1/6 from either the
// first or the middle formula, so the pieces join, and s = 0.5 gives 0.5.
double TCBEase(double s, double a, double b) {
    if (s <= 0.0 || s >= 1.0) return s;
    const double e = a + b;
    if (e <= 0.0) return s;
    // Eases that overlap are scaled to fill the segment exactly: 1 and 1 become 0.5 and 0.5. This
    // also keeps 2 - a - b at 1 or more.
    if (e > 1.0) a /= e, b /= e;
    const double k = 1.0 / (2.0 - a - b);
    // Since s is above 0 here, this branch implies a > 0; likewise the last one is reached only
    // with b > 0, so neither division meets a zero.
    if (s < a) return k / a * s * s;
    if (s < 1.0 - b) return k * (2.0 * s - a);
    const double r = 1.0 - s;
    return 1.0 - k / b * r * r;
}

Point3 HermiteSegment::Evaluate(float u) const {
    return Hermite(p0, m0, p1, m1, u);
}

// Takes an inclusive last key but stores an exclusive end. SIZE_MAX stands for the end of the
// track and must not be incremented, as it would wrap to 0. Ranges merge into one span: 2..4 and
// then 8..9 leave lo = 2, hi = 10, with the keys between recomputed too.
void TCBStaleRange::Add(size_t first, size_t last) {
    const size_t end = last == SIZE_MAX ? SIZE_MAX : last + 1;
    if (Clean()) {
        lo = first, hi = end;
    } else {
        lo = std::min(lo, first), hi = std::max(hi, end);
    }
}

// After the removal, index i names the key that followed; it and the key before have gained a new
// neighbour.
void TCBStaleRange::Erased(size_t i) {
    // A stale range beyond i moved down one: keeping its old end still covers it.
    Add(Before(i), i);
}

// The new key and both its neighbours need fresh tangents. With keys 6 and 7 stale (hi = 8), an
// insertion at 3 moves hi to 9 and then lowers lo to 2.
void TCBStaleRange::Inserted(size_t i) {
    if (!Clean() && hi != SIZE_MAX) ++hi; // the stale keys beyond i moved up one
    Add(Before(i), i + 1);
}

// Rotation -----------------------------------------------------------------------------------

Class_ID TCBRotationController::ClassID() const {
    return Class_ID(TCBINTERP_ROTATION_CLASS_ID, 0);
}

void TCBRotationController::Notify() {
    NotifyDependents(REFMSG_CHANGE);
}

// Marks before notifying, so that a dependent reading the value during the notification gets fresh
// tangents. The count of current absolutes is not touched here; callers set it first.
void TCBRotationController::Changed() {
    stale_.All();
    Notify();
}

void TCBRotationController::Erased(size_t i, size_t before) {
    CacheErase(stale_, i, before, a_, b_);
}
void TCBRotationController::Inserted(size_t i, size_t before) {
    CacheInsert(stale_, i, before, a_, b_);
}

// Resumes at the first outdated key, as each absolute rotation builds on the one before. Turns of
// 30 and 40 degrees about one axis accumulate to 30 and 70.
void TCBRotationController::Absolutes() const {
    abs_.resize(keys_.size());
    for (size_t i = absValid_; i < keys_.size(); ++i) {
        const Quat r = QuatOf(keys_[i].val);
        // The turn stands first in application order, so it acts in the frame of the previous key.
        abs_[i] = i == 0 ? r : Normalize(r * abs_[i - 1]);
    }
    absValid_ = keys_.size();
}

// Inverse of the step in Absolutes: rewrites key i's relative turn from the absolutes of i and i -
// 1, both of which must be current. An index past the end is ignored, so callers can pass the
// following key without checking that it exists.
void TCBRotationController::Rebase(size_t i) {
    if (i >= keys_.size()) return;
    keys_[i].val = AngAxis(i == 0 ? abs_[0] : abs_[i] / abs_[i - 1]);
}

void TCBRotationController::Prepare() const {
    if (stale_.Clean()) return;
    Absolutes();
    const size_t n = keys_.size();
    a_.resize(n), b_.resize(n);
    // Clamping to n handles both an open-ended range and one that outlived removed keys.
    for (size_t i = std::min(stale_.lo, n); i < std::min(stale_.hi, n); ++i) {
        if (n < 2) {
            a_[i] = b_[i] = abs_[i];
            continue;
        }
        Quat lm, lp; // L- and L+
        double nm = 0, np = 0;
        if (i > 0)
            lm = LogBetween(abs_[i], abs_[i - 1]), nm = double(keys_[i].time) - double(keys_[i - 1].time);
        if (i + 1 < n)
            lp = LogBetween(abs_[i], abs_[i + 1]), np = double(keys_[i + 1].time) - double(keys_[i].time);
        // Unlike the differences of a point track, both logs point away from the key, so the
        // missing side is the negated other one.
        if (i == 0) lm = -lp, nm = np;
        if (i + 1 == n) lp = -lm, np = nm;
        const Weights w = TCBWeights(keys_[i]);
        double fin, fout;
        SpacingFactors(nm, np, &fin, &fout);
        // d- = -L-, d+ = L+.
        const Quat ts = LogCombine(lm, -w.outPrev * fout, lp, w.outNext * fout);
        const Quat td = LogCombine(lm, -w.inPrev * fin, lp, w.inNext * fin);
        // The intermediates bend the path away from a plain slerp. In a steady turn with even
        // spacing and default parameters ts equals lp and td equals -lm, both exponents vanish,
        // and a_ and b_ equal the key's own rotation.
        a_[i] = Normalize(H(abs_[i], LogCombine(ts, 0.5, lp, -0.5).Exp()));
        b_[i] = Normalize(H(abs_[i], LogCombine(td, -0.5, lm, -0.5).Exp()));
    }
    stale_.MarkClean();
}

Quat TCBRotationController::GetValue(TimeValue t, Interval* valid) const {
    if (keys_.empty()) return constant_;
    const Where w = Locate(keys_, t, valid);
    // Needed even when a key is simply held, because the rotation returned comes from abs_, not
    // from the key.
    Prepare();
    if (w.k0 == w.k1) return abs_[w.k0];
    const double u = SegmentParam(keys_, w);
    const Quat p = ShortSlerp(abs_[w.k0], abs_[w.k1], u);
    const Quat s = ShortSlerp(a_[w.k0], b_[w.k1], u);
    // The blend weight is 0 at both ends, so the keys are met exactly, and peaks at 0.5 in the
    // middle.
    return Normalize(ShortSlerp(p, s, 2.0 * u * (1.0 - u)));
}

// Sets an absolute rotation at t and leaves every other key's absolute rotation where it was.
// Without keys it changes the constant and creates no key.
void TCBRotationController::SetValue(TimeValue t, const Quat& value) {
    if (keys_.empty()) {
        constant_ = value;
        Notify();
        return;
    }
    // Must run before the insertion, while the relative turns still match the order of the keys.
    Absolutes();
    const auto [at, exists] = keytrack::Slot(keys_, t);
    if (exists) {
        stale_.Add(Before(at), at + 1);
    } else {
        ITCBRotKey k;
        k.time = t;
        keys_.insert(keys_.begin() + std::ptrdiff_t(at), k);
        abs_.insert(abs_.begin() + std::ptrdiff_t(at), Quat());
        Inserted(at, keys_.size() - 1);
    }
    abs_[at] = Normalize(value);
    absValid_ = keys_.size();
    Rebase(at);
    // The next key's turn is re-expressed against the new value. With absolutes 30 and 70 about
    // one axis, setting the first to 50 changes the second turn from 40 to 20, and it stays at 70.
    Rebase(at + 1);
    Notify();
}

// Stores a relative turn, so unlike SetValue it carries the later keys along: changing the first
// of the turns 30 and 40 to 50 moves the absolutes to 50 and 90. The key's time is taken as given,
// without re-sorting.
void TCBRotationController::SetKey(int i, const ITCBRotKey& key) {
    if (i < 0 || size_t(i) >= keys_.size()) return;
    keys_[size_t(i)] = key;
    // Every later absolute rotation turns with this key.
    absValid_ = std::min(absValid_, size_t(i));
    stale_.Add(Before(size_t(i)), SIZE_MAX);
    Notify();
}

// i must name an existing key; the same holds for KeyIntermediates.
Quat TCBRotationController::KeyRotation(int i) const {
    Absolutes();
    return abs_[size_t(i)];
}

void TCBRotationController::KeyIntermediates(int i, Quat* a, Quat* b) const {
    Prepare();
    if (a) *a = a_[size_t(i)];
    if (b) *b = b_[size_t(i)];
}

int TCBRotationController::GetKeyIndex(TimeValue t) const {
    return keytrack::Find(keys_, t);
}

void TCBRotationController::DeleteKey(int i) {
    if (i < 0 || size_t(i) >= keys_.size()) return;
    Absolutes();
    // Removing the last key leaves the controller holding that key's rotation instead of falling
    // back to an older constant.
    if (keys_.size() == 1) constant_ = abs_[0];
    keys_.erase(keys_.begin() + i);
    abs_.erase(abs_.begin() + i);
    absValid_ = keys_.size();
    // The key that moved into slot i now follows a different one. With absolutes 30, 70 and 100
    // about one axis, deleting the middle key turns the last one's 30 into 70, so it still ends at
    // 100.
    Rebase(size_t(i));
    Erased(size_t(i), keys_.size() + 1);
    Notify();
}

// A negative count empties the track. Resizing can leave keys out of time order, so filling by
// index is to be followed by SortKeys.
void TCBRotationController::SetNumKeys(int n) {
    const size_t count = size_t(std::max(n, 0));
    keys_.resize(count);
    absValid_ = std::min(absValid_, count);
    Changed();
}

void TCBRotationController::SortKeys() {
    keytrack::Sort(keys_);
    // Relative turns travel with their keys, so a new order, or a dropped duplicate, changes the
    // accumulated product from the start.
    absValid_ = 0;
    Changed();
}

namespace {

// Rotation keys with the absolute rotations they had when copied.
struct RotationClipKey {
    // Repeats key.time because the clip templates read and shift a member of this name; PasteTrack
    // copies the shifted time back into the key.
    TimeValue time = 0;
    ITCBRotKey key;
    Quat absolute;
};

} // namespace

std::unique_ptr<TrackClipObject> TCBRotationController::CopyTrack(Interval range) const {
    Absolutes();
    std::vector<RotationClipKey> picked;
    if (!range.Empty())
        for (size_t i = 0; i < keys_.size(); ++i)
            if (range.InInterval(keys_[i].time)) picked.push_back({keys_[i].time, keys_[i], abs_[i]});
    return std::make_unique<keytrack::Clip<RotationClipKey>>(range, std::move(picked));
}

bool TCBRotationController::PasteTrack(const TrackClipObject& clip, Interval range) {
    const auto* c = dynamic_cast<const keytrack::Clip<RotationClipKey>*>(&clip);
    if (!c || range.Empty()) return false;
    Absolutes();
    for (size_t i = keys_.size(); i-- > 0;)
        if (range.InInterval(keys_[i].time)) {
            keys_.erase(keys_.begin() + std::ptrdiff_t(i));
            abs_.erase(abs_.begin() + std::ptrdiff_t(i));
            // Keeps the keys after the gap at their absolute rotations while abs_ is still in step
            // with the keys.
            Rebase(i);
            Erased(i, keys_.size() + 1);
        }
    for (RotationClipKey k : keytrack::Moved(*c, range)) {
        k.key.time = k.time;
        const auto [at, exists] = keytrack::Slot(keys_, k.time);
        if (exists) {
            keys_[at] = k.key;
            abs_[at] = k.absolute;
            stale_.Add(Before(at), at + 1);
        } else {
            keys_.insert(keys_.begin() + std::ptrdiff_t(at), k.key);
            abs_.insert(abs_.begin() + std::ptrdiff_t(at), k.absolute);
            Inserted(at, keys_.size() - 1);
        }
        // The copied relative turn is replaced by one measured from the new predecessor, so a
        // pasted key shows the absolute rotation it had when copied, and the key after it keeps
        // its own.
        Rebase(at);
        Rebase(at + 1);
    }
    absValid_ = keys_.size();
    Notify();
    return true;
}

Interval TCBRotationController::KeyReach(int i) const {
    return keytrack::Reach(keys_, i, 2);
}

std::shared_ptr<Control> TCBRotationController::Clone() const {
    auto c = std::make_shared<TCBRotationController>(constant_);
    // Brings the absolutes up to date so that the keys, rotations and valid count copied below
    // agree.
    Absolutes();
    c->keys_ = keys_;
    c->abs_ = abs_;
    c->absValid_ = absValid_;
    return c;
}

bool TCBRotationController::Copy(const Control& from) {
    const auto* src = dynamic_cast<const TCBRotationController*>(&from);
    if (!src) return false;
    if (src == this) return true;
    struct State {
        std::vector<ITCBRotKey> keys;
        std::vector<Quat> abs;
        Quat constant;
    };
    Absolutes();
    src->Absolutes();
    auto apply = [this](const State& s) {
        keys_ = s.keys;
        abs_ = s.abs;
        absValid_ = keys_.size();
        constant_ = s.constant;
        Changed();
    };
    State after{src->keys_, src->abs_, src->constant_};
    // The old state has to be captured before apply overwrites it. Undo and redo run the same
    // apply, so they refresh the caches and notify as well.
    keytrack::RecordChange<State>(apply, State{keys_, abs_, constant_}, after);
    apply(after);
    return true;
}

// Position and scale -------------------------------------------------------------------------

namespace {
// The Point3 a key's spline runs through.
const Point3& SplinePoint(const ITCBPoint3Key& k) {
    return k.val;
}
// Only the scale factors run along the spline; the orientation is slerped in
// TCBScaleController::GetValue.
const Point3& SplinePoint(const ITCBScaleKey& k) {
    return k.val.s;
}
} // namespace

template <class Derived, class Base, class KeyT> void TCBPoint3Track<Derived, Base, KeyT>::Notify() {
    this->NotifyDependents(REFMSG_CHANGE);
}

template <class Derived, class Base, class KeyT> void TCBPoint3Track<Derived, Base, KeyT>::Changed() {
    stale_.All();
    Notify();
}

template <class Derived, class Base, class KeyT>
void TCBPoint3Track<Derived, Base, KeyT>::Erased(size_t i, size_t before) {
    CacheErase(stale_, i, before, in_, out_);
}
template <class Derived, class Base, class KeyT>
void TCBPoint3Track<Derived, Base, KeyT>::Inserted(size_t i, size_t before) {
    CacheInsert(stale_, i, before, in_, out_);
}

template <class Derived, class Base, class KeyT> void TCBPoint3Track<Derived, Base, KeyT>::Prepare() const {
    if (stale_.Clean()) return;
    const size_t n = keys_.size();
    in_.resize(n), out_.resize(n);
    PointTangents(
        keys_, [this](size_t i) { return SplinePoint(keys_[i]); }, in_, out_, std::min(stale_.lo, n),
        std::min(stale_.hi, n));
    stale_.MarkClean();
}

// Values here are absolute, so no other key needs rewriting; only the tangents of the key and its
// neighbours go stale.
template <class Derived, class Base, class KeyT>
void TCBPoint3Track<Derived, Base, KeyT>::SetValue(TimeValue t, const Value& value) {
    if (keys_.empty()) {
        constant_ = value;
        this->NotifyDependents(REFMSG_CHANGE);
        return;
    }
    const auto [at, exists] = keytrack::Slot(keys_, t);
    if (exists) {
        keys_[at].val = value;
        stale_.Add(Before(at), at + 1);
    } else {
        KeyT k;
        k.time = t, k.val = value;
        keys_.insert(keys_.begin() + std::ptrdiff_t(at), k);
        Inserted(at, keys_.size() - 1);
    }
    Notify();
}

template <class Derived, class Base, class KeyT>
void TCBPoint3Track<Derived, Base, KeyT>::SetKey(int i, const KeyT& key) {
    if (i < 0 || size_t(i) >= keys_.size()) return;
    keys_[size_t(i)] = key;
    stale_.Add(Before(size_t(i)), size_t(i) + 1);
    Notify();
}

// Keys i and i + 1 must both exist. The segment pairs the leaving tangent of the first with the
// arriving tangent of the second.
template <class Derived, class Base, class KeyT>
HermiteSegment TCBPoint3Track<Derived, Base, KeyT>::Segment(int i) const {
    Prepare();
    const size_t a = size_t(i), b = a + 1;
    return {keys_[a].time, keys_[b].time, SplinePoint(keys_[a]), SplinePoint(keys_[b]), out_[a], in_[b]};
}

template <class Derived, class Base, class KeyT>
int TCBPoint3Track<Derived, Base, KeyT>::GetKeyIndex(TimeValue t) const {
    return keytrack::Find(keys_, t);
}

template <class Derived, class Base, class KeyT> void TCBPoint3Track<Derived, Base, KeyT>::DeleteKey(int i) {
    if (i < 0 || size_t(i) >= keys_.size()) return;
    // The last key's value lives on as the constant, so the result does not jump when the track
    // becomes empty.
    if (keys_.size() == 1) constant_ = keys_[0].val;
    keys_.erase(keys_.begin() + i);
    Erased(size_t(i), keys_.size() + 1);
    Notify();
}

template <class Derived, class Base, class KeyT> void TCBPoint3Track<Derived, Base, KeyT>::SetNumKeys(int n) {
    keys_.resize(size_t(std::max(n, 0)));
    Changed();
}

template <class Derived, class Base, class KeyT> void TCBPoint3Track<Derived, Base, KeyT>::SortKeys() {
    keytrack::Sort(keys_);
    Changed();
}

template <class Derived, class Base, class KeyT>
std::unique_ptr<TrackClipObject> TCBPoint3Track<Derived, Base, KeyT>::CopyTrack(Interval range) const {
    return keytrack::CopyRange(keys_, range);
}

template <class Derived, class Base, class KeyT>
bool TCBPoint3Track<Derived, Base, KeyT>::PasteTrack(const TrackClipObject& clip, Interval range) {
    const auto* c = dynamic_cast<const keytrack::Clip<KeyT>*>(&clip);
    if (!c || range.Empty()) return false;
    PasteKeys(
        keys_, *c, range, [this](size_t at, size_t before) { Erased(at, before); },
        [this](size_t at, size_t before) { Inserted(at, before); }, stale_);
    Notify();
    return true;
}

// Key i enters the tangents of its neighbours, which shape the segments up to the keys
// two away.
template <class Derived, class Base, class KeyT>
Interval TCBPoint3Track<Derived, Base, KeyT>::KeyReach(int i) const {
    return keytrack::Reach(keys_, i, 2);
}

template <class Derived, class Base, class KeyT>
std::shared_ptr<Control> TCBPoint3Track<Derived, Base, KeyT>::Clone() const {
    auto c = std::make_shared<Derived>(constant_);
    c->keys_ = keys_;
    return c;
}

template <class Derived, class Base, class KeyT>
bool TCBPoint3Track<Derived, Base, KeyT>::Copy(const Control& from) {
    const auto* src = dynamic_cast<const Derived*>(&from);
    if (!src) return false;
    if (src == this) return true;
    using State = std::pair<std::vector<KeyT>, Value>;
    auto apply = [this](const State& st) {
        keys_ = st.first;
        constant_ = st.second;
        Changed();
    };
    // Both states are copies, so a later edit of the source cannot alter what redo puts back.
    State after{src->keys_, src->constant_};
    keytrack::RecordChange<State>(apply, State{keys_, constant_}, after);
    apply(after);
    return true;
}

// Instantiates the members whose bodies are visible here; Save and Load have theirs, and their own
// instantiations, in controller_storage.cpp.
template class TCBPoint3Track<TCBPositionController, PositionController, ITCBPoint3Key>;
template class TCBPoint3Track<TCBScaleController, ScaleController, ITCBScaleKey>;

Class_ID TCBPositionController::ClassID() const {
    return Class_ID(TCBINTERP_POSITION_CLASS_ID, 0);
}

Point3 TCBPositionController::GetValue(TimeValue t, Interval* valid) const {
    if (keys_.empty()) return constant_;
    const Where w = Locate(keys_, t, valid);
    // A held key needs no tangents, so this returns before Prepare.
    if (w.k0 == w.k1) return keys_[w.k0].val;
    Prepare();
    return Hermite(keys_[w.k0].val, out_[w.k0], keys_[w.k1].val, in_[w.k1], SegmentParam(keys_, w));
}

Class_ID TCBScaleController::ClassID() const {
    return Class_ID(TCBINTERP_SCALE_CLASS_ID, 0);
}

ScaleValue TCBScaleController::GetValue(TimeValue t, Interval* valid) const {
    if (keys_.empty()) return constant_;
    const Where w = Locate(keys_, t, valid);
    if (w.k0 == w.k1) return keys_[w.k0].val;
    Prepare();
    // One eased parameter drives both the spline of the factors and the slerp of the orientation,
    // keeping them in step.
    const double u = SegmentParam(keys_, w);
    const ITCBScaleKey &a = keys_[w.k0], &b = keys_[w.k1];
    return ScaleValue(Hermite(a.val.s, out_[w.k0], b.val.s, in_[w.k1], u),
                      Normalize(ShortSlerp(a.val.q, b.val.q, u)));
}
