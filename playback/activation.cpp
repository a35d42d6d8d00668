/*
 * Finds the tick at which a moving trigger sphere first reaches each element. ActivateElements
 * samples the trigger forward through the animation range, marks the elements it contains, then
 * walks back from each hit in ever smaller steps. Both passes go through EvaluateTrigger and test
 * against fixed points taken from one cache sample. It runs only on request, and its results count
 * only once activationInEffect is set at the end.
 */
#include "playback/activation.h"

#include "host/anim/controller.h"
#include "host/scene/node.h"
#include "host/scene/object.h"

#include <cfloat>
#include <cmath>

namespace TesselTools {

namespace {

// Trigger samples per frame; values outside 0 to 2, negative ones included, give 8.
int SweepSteps(int32_t setting) {
    switch (setting) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    default: return 8;
    }
}

GenLight* OmniLight(INode* node, TimeValue t) {
    if (!node || node->IsDeleted()) return nullptr;
    Object* obj = node->EvalWorldState(t).obj;
    // The class ID check is what permits the static_cast.
    return obj && obj->ClassID() == OMNI_LIGHT_CLASS_ID ? static_cast<GenLight*>(obj) : nullptr;
}

// FLT_MIN is the smallest normal float, so in practice this asks for equality rather than a
// visible tolerance.
bool Differs(const Trigger& a, const Trigger& b) {
    if (std::fabs(a.radius - b.radius) > FLT_MIN) return true;
    for (int row = 0; row < 4; ++row)
        if ((a.tm.GetRow(row) - b.tm.GetRow(row)).Length() > FLT_MIN) return true;
    return false;
}

// Whether the trigger sphere contains point p, tested in the trigger's own space.
bool Contains(const Trigger& trig, const Point3& p) { return trig.radius > (p * Inverse(trig.tm)).Length(); }

} // namespace

bool IsOmniLightNode(INode* node, TimeValue t) { return OmniLight(node, t) != nullptr; }

bool EvaluateTrigger(TimeValue time, const PlaybackOptions& o, const Trigger* previous, Trigger& out,
                     bool& changed) {
    if (o.triggerMode == 1) {
        if (!o.gizmo) return false;
        out.tm = o.gizmo->GetValue(time);
        out.radius = kGizmoRadius;
    } else if (o.triggerMode == 2) {
        GenLight* light = OmniLight(o.triggerOmni, time);
        if (!light) return false;
        // The light in the object's space: its node transform over the object's.
        out.tm = o.triggerOmni->GetNodeTM(time);
        // Without an object node the light stays in world space.
        if (o.objectNode) out.tm = out.tm * Inverse(o.objectNode->GetObjTMAfterWSM(time));
        out.radius = light->GetAtten(time, ATTEN_END);
    } else {
        return false;
    }
    // With no previous trigger the answer is changed, so the first sample is tested. When the
    // function returns false, changed is left as the caller set it.
    changed = !previous || Differs(out, *previous);
    return true;
}

void ActivateElements(TimeValue t, tsCacheReader& reader, PlaybackState& state, const PlaybackOptions& o,
                      const SceneClock& clock, LongOperationGuard& guard) {
    if (!state.recomputeRequested) return;
    // Cleared before the early returns, so a sweep that cannot run is not tried again at each
    // evaluation but waits for the next request.
    state.recomputeRequested = false;
    state.activationInEffect = false;
    const int n = reader.cacheNumNodes();
    state.elements.assign(size_t(n), ElementPlayState{});
    if (n == 0) return;
    if (o.triggerMode == 1 ? !o.gizmo : o.triggerMode == 2 ? !OmniLight(o.triggerOmni, t) : true) return;

    // Reference points: each element's translation at the sample play starts from.
    const bool reverse = o.playReverse && !o.playUseGraph;
    std::vector<Matrix3> start;
    // Reverse play starts from the last sample, so the elements wait there and are tested there.
    if (!reader.sampleTransforms(start, reverse ? reader.cacheNumSamples() - 1 : 0)) return;
    std::vector<Point3> points(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) points[size_t(i)] = start[size_t(i)].GetTrans();

    const TimeValue tpf = clock.ticksPerFrame;
    const float startTicks = float(o.playStart) * float(tpf);
    // 64-bit, so stepping beyond the range end cannot overflow. A play start after the range end
    // moves end up to it, and one sample is taken.
    int64_t at = o.playUseGraph ? int64_t(clock.animRange.Start()) : int64_t(startTicks);
    const int64_t end = std::max<int64_t>(clock.animRange.End(), at);
    const int steps = SweepSteps(o.triggerSteps);
    // With 160 ticks per frame and 4 steps the trigger is sampled every 40 ticks; the step is
    // never below 1, or the loop would not advance.
    int64_t h = tpf <= steps ? tpf : int64_t(std::floor(float(tpf) / float(steps)));
    if (h < 1) h = 1;

    std::vector<Trigger> snapshot(static_cast<size_t>(n));
    guard.begin();
    int count = 0;
    bool cancelled = false;
    Trigger previous;
    bool first = true;
    while (at <= end) {
        // Shortens the last step to land on end: at 90 with end 100 and h 40, h becomes 10.
        if (at < end && at + h > end) h = end - at;
        Trigger trig;
        bool changed = false;
        // A trigger that fails midway ends the sweep but keeps the hits found so far, unlike a
        // cancel.
        if (!EvaluateTrigger(TimeValue(at), o, first ? nullptr : &previous, trig, changed)) break;
        first = false;
        previous = trig;
        // The points do not move, so an unchanged trigger would give the same answers as the
        // sample before.
        if (changed) {
            for (int i = 0; i < n; ++i) {
                ElementPlayState& e = state.elements[size_t(i)];
                if (e.activated || !Contains(trig, points[size_t(i)])) continue;
                e.activated = true;
                e.activationTime = TimeValue(at);
                // The refinement compares its first probe with the trigger of the hit.
                snapshot[size_t(i)] = trig;
                ++count;
            }
        }
        if (count == n) break;
        if (!guard.poll()) {
            cancelled = true;
            break;
        }
        if (at == end) break; // the last step is taken exactly at the range end
        at += h;
    }

    // Refinement: walk back from each hit in halving steps to the earliest contained tick.
    if (!cancelled && count > 0) {
        for (int i = 0; i < n; ++i) {
            ElementPlayState& e = state.elements[size_t(i)];
            // A hit at the play start has nothing earlier to look for.
            if (!e.activated || (float(e.activationTime) == startTicks && !o.playUseGraph)) continue;
            // For a trigger moving every tick, with 160 ticks per frame, a hit at 320 and true
            // entry at 290: probes 240 and 280 are outside, 300 and 290 inside and taken over,
            // 285, 288 and 289 outside, so 290 stays.
            int half = tpf / 2;
            const TimeValue a0 = e.activationTime;
            TimeValue probe = a0 - half;
            Trigger prev = snapshot[size_t(i)];
            bool changedOnce = false;
            while (half >= 1) {
                Trigger trig;
                bool changed = false;
                // An unchanged trigger counts as inside without a test.
                bool inside = true;
                if (EvaluateTrigger(probe, o, &prev, trig, changed) && changed) {
                    changedOnce = true;
                    inside = Contains(trig, points[size_t(i)]);
                    prev = trig;
                }
                if (inside) {
                    e.activationTime = probe;
                    if (half == 1) {
                        // If no probe saw the trigger change, the walk back rests on no
                        // containment test at all, so the swept time is restored.
                        if (!changedOnce) e.activationTime = a0;
                        break;
                    }
                    if (!o.playUseGraph && float(e.activationTime) == startTicks) break;
                } else if (half == 1) {
                    break;
                }
                half /= 2;
                probe = e.activationTime - half;
            }
        }
    }
    guard.end();
    if (cancelled) {
        // Drops partial hits, so a cancelled sweep leaves no element activated.
        state.elements.assign(size_t(n), ElementPlayState{});
        return;
    }
    // Set even when nothing was hit: the elements then all remain unactivated.
    state.activationInEffect = true;
}

} // namespace TesselTools
