/*
 * Thins out animation keys: a key goes when the track without it stays within a threshold of its
 * original values at a grid of test times. ReduceKeys walks the controller set under one undo
 * record and hands each controller to ReduceControllerKeys. That function samples the untouched
 * controller as reference, then deletes keys one at a time on a clone and compares the clone with
 * the reference. The clone is copied back only when a key was removed, so a controller that loses
 * none is not written.
 */
#include "explode/explode.h"

#include "host/interface.h"
#include "host/undo.h"
#include "ui/progress.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace TesselTools {

namespace {

// A controller's value at a time, as the distance of its kind needs it.
struct Sample {
    float v[4] = {0, 0, 0, 0};
};

enum class ValueKind { None, Float, Point3, Rotation, Scale };

// The class ID and the dynamic_cast must agree, because Evaluate downcasts with an unchecked
// static_cast.
ValueKind KindOf(const Control& c) {
    switch (c.SuperClassID()) {
    case CTRL_FLOAT_CLASS_ID: return dynamic_cast<const FloatController*>(&c) ? ValueKind::Float : ValueKind::None;
    case CTRL_POINT3_CLASS_ID:
    case CTRL_POSITION_CLASS_ID: return dynamic_cast<const Point3Controller*>(&c) ? ValueKind::Point3 : ValueKind::None;
    case CTRL_ROTATION_CLASS_ID:
        return dynamic_cast<const RotationController*>(&c) ? ValueKind::Rotation : ValueKind::None;
    case CTRL_SCALE_CLASS_ID: return dynamic_cast<const ScaleController*>(&c) ? ValueKind::Scale : ValueKind::None;
    // Point2 and Point4 tracks have no controllers in this host model; like every other
    // kind they are left as they are.
    default: return ValueKind::None;
    }
}

// Slots the kind does not use stay zero, so for a Float the second and third terms in Distance2
// add nothing.
Sample Evaluate(const Control& c, ValueKind kind, TimeValue t) {
    Sample s;
    switch (kind) {
    case ValueKind::Float: s.v[0] = static_cast<const FloatController&>(c).GetValue(t); break;
    case ValueKind::Point3: {
        const Point3 p = static_cast<const Point3Controller&>(c).GetValue(t);
        s.v[0] = p.x, s.v[1] = p.y, s.v[2] = p.z;
        break;
    }
    case ValueKind::Rotation: {
        const Quat q = static_cast<const RotationController&>(c).GetValue(t);
        s.v[0] = q.x, s.v[1] = q.y, s.v[2] = q.z, s.v[3] = q.w;
        break;
    }
    case ValueKind::Scale: {
        // The orientation plays no part in the distance.
        const Point3 p = static_cast<const ScaleController&>(c).GetValue(t).s;
        s.v[0] = p.x, s.v[1] = p.y, s.v[2] = p.z;
        break;
    }
    case ValueKind::None: break;
    }
    return s;
}

// The squared distance of tested from reference.
float Distance2(ValueKind kind, const Sample& tested, const Sample& reference) {
    // Rotations compare by the angle of the turn between them, so the threshold is an angle here:
    // a turn of 0.1 gives 0.01.
    if (kind == ValueKind::Rotation) {
        const Quat a(tested.v[0], tested.v[1], tested.v[2], tested.v[3]);
        const Quat b(reference.v[0], reference.v[1], reference.v[2], reference.v[3]);
        float angle = 0.0f;
        Point3 axis;
        AngAxisFromQ(a / b, &angle, axis);
        return angle * angle;
    }
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = tested.v[i] - reference.v[i];
        sum += d * d;
    }
    return sum;
}

} // namespace

// Returns true on every path, also when nothing could be reduced, so the result does not tell
// whether keys were removed.
bool ReduceControllerKeys(Control* c, Interval range, float threshold, TimeValue step, bool keepLast) {
    if (!c || !c->IsKeyable() || c->NumKeys() == 0 || range.Empty()) return true;
    const ValueKind kind = KindOf(*c);
    if (kind == ValueKind::None) return true;
    // A step below one tick forms no grid; one tick is the finest there is.
    const int64_t dt = std::max<TimeValue>(step, 1);

    std::vector<TimeValue> keyTimes;
    c->GetKeyTimes(keyTimes, range);
    if (keepLast && !keyTimes.empty()) keyTimes.erase(std::max_element(keyTimes.begin(), keyTimes.end()));
    if (keyTimes.empty()) return true;

    const int64_t start = range.Start(), end = range.End();
    // For a range of 0 to 1000 and a step of 160 this gives 7 tests, the last at 960. The 64-bit
    // arithmetic keeps a wide range from overflowing.
    const int64_t count = end >= start ? (end - start) / dt + 1 : 0;
    std::vector<TimeValue> tests;
    std::vector<Sample> reference;
    tests.reserve(size_t(count));
    reference.reserve(size_t(count));
    for (int64_t n = 0; n < count; ++n) {
        const TimeValue t = TimeValue(start + n * dt);
        tests.push_back(t);
        reference.push_back(Evaluate(*c, kind, t));
    }
    // Equality passes: with a threshold of 5, a difference of (3, 4, 0) gives 25, which is not
    // above 25, and the key goes.
    const float limit2 = threshold * threshold;

    theHold.Suspend();
    const std::shared_ptr<Control> clone = c->Clone();
    if (!clone) {
        theHold.Resume();
        return true;
    }
    bool removedAny = false;
    // Each trial is measured against the original samples, not the previous trial, so errors do
    // not add up as keys disappear.
    for (auto it = keyTimes.rbegin(); it != keyTimes.rend(); ++it) {
        const TimeValue kt = *it;
        // Looked up afresh each time, since earlier deletions and pastes can shift the indices.
        const int index = clone->GetKeyIndex(kt);
        if (index < 0) continue;
        // Outside the key's reach the clone's value stays what the tests already accepted.
        const Interval reach = clone->KeyReach(index);
        const Interval one(kt, kt);
        // The key must be copied before it is deleted, as this copy is what restores it. Without
        // one the loop stops, and removals made so far still count.
        const std::unique_ptr<TrackClipObject> copy = clone->CopyTrack(one);
        if (!copy) break;
        clone->DeleteKey(index);
        // The binary search relies on ascending test times, which a step of at least one ensures.
        // With tests every 160 from 0, a reach of 300 to 700 checks 320, 480 and 640.
        auto first = std::lower_bound(tests.begin(), tests.end(), reach.Start());
        bool keep = false;
        for (auto t = first; t != tests.end() && *t <= reach.End(); ++t) {
            const size_t n = size_t(t - tests.begin());
            if (Distance2(kind, Evaluate(*clone, kind, *t), reference[n]) > limit2) {
                keep = true;
                break;
            }
        }
        if (keep) clone->PasteTrack(*copy, one);
        else removedAny = true;
    }
    theHold.Resume();
    // Runs after Resume, so that the undo system can record this one change to the real
    // controller.
    if (removedAny) c->Copy(*clone);
    return true;
}

// Returns false only when the user cancels; the guard, progress display and prompt are cleaned up
// on both outcomes.
bool ReduceKeys(ExplodeSource& source, const ControllerSet& controllers, Interval range, TimeValue step, float threshold,
                bool keepLast) {
    if (controllers.empty()) return true;
    ProgressState& progress = source.progress();
    progress.SetProgressFormat(std::wstring(kProgressReducingKeys));
    progress.SetStatusText(std::wstring(kStatusReducingKeys));
    source.guard().begin();
    theHold.Begin();

    const uint32_t total = uint32_t(controllers.size());
    uint32_t done = 0;
    bool cancelled = false;
    for (Control* c : controllers) {
        ReduceControllerKeys(c, range, threshold, step, keepLast);
        ++done;
        // Cancelling is noticed only at every hundredth controller: a set of 250 asks at 100 and
        // 200.
        if (done % 100 == 0 && !progress.Progress(done, total)) {
            cancelled = true;
            break;
        }
    }

    source.guard().end();
    progress.Reset();
    GetCOREInterface()->RemoveTempPrompt();
    if (cancelled) {
        theHold.Cancel();
        return false;
    }
    theHold.Accept(std::wstring(kUndoReduceKeys));
    return true;
}

} // namespace TesselTools
