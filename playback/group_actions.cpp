/*
 * Applies the element groups to the play state of one evaluation. Groups run in list order; each
 * has its values computed once and then edits the position, material override or removal flag of
 * its elements. Deletion by distance is only queued during that loop and settled after it, because
 * it needs transforms at the positions the groups leave behind. The caller must have filled
 * scratch.base and scratch.offsetPos, which age and delay read.
 */
#include "playback/group_actions.h"

#include "host/anim/controller.h"
#include "playback/time_mapping.h"

namespace TesselTools {

namespace {

// What a group computes once per evaluation.
struct GroupValues {
    float frameVal = 0.0f;   // setframe: the group's elementFrames entry, in ticks
    float delayTicks = 0.0f; // delay
    float ageTicks = 0.0f;   // delete by age
    float dist2 = 0.0f;      // delete by distance, squared
};

GroupValues ValuesOf(const ElementGroup& g, int gi, TimeValue t, const tsCacheReader& reader,
                     const PlaybackOptions& o, const SceneClock& clock) {
    // Evaluated at t, so an animated frame moves with the scene.
    const float frame = gi < int(o.elementFrames.size()) ? o.elementFrames[size_t(gi)].At(t) : 0.0f;
    return {CacheFramesToTicks(frame, clock, reader), g.delay() * float(clock.ticksPerFrame),
            CacheFramesToTicks(g.deleteAge(), clock, reader), g.deleteDistance() * g.deleteDistance()};
}

// Group g's action on element i.
void ApplyToElement(const ElementGroup& g, const GroupValues& v, int32_t i, float L, bool activation,
                    PlaybackState& state) {
    ElementPlayState& e = state.elements[size_t(i)];
    const bool reverse = state.settings.reverse;
    PlaybackScratch& scratch = state.scratch;
    switch (g.mode()) {
    case GroupMode::Delete:
        if (g.deleteByAge()) {
            // A group that ignores activation measures age from the position before activation
            // offsets, so the wait for the trigger does not hold its elements back.
            const float a = activation && !g.respectActivation() ? scratch.base[size_t(i)] : e.position;
            // Reverse play runs down from L: with L = 100, position 90 has age 10.
            const float age = reverse ? L - a : a;
            // The second test matters for a zero age: an element at -5, before its start, fails -5
            // >= 0 and would otherwise survive.
            if (age >= v.ageTicks || (v.ageTicks == 0.0f && age < 0.0f)) e.removedByGroup = true;
        }
        // Queues the element with its group's own limit; one already removed by age needs no
        // distance test.
        if (!e.removedByGroup && g.deleteByDistance()) scratch.byDistance.emplace_back(i, v.dist2);
        break;
    case GroupMode::HoldIn: e.position = 0.0f; break;
    case GroupMode::HoldOut: e.position = L; break;
    case GroupMode::Delay:
        // Starts from offsetPos, not the current position, so a delay replaces what earlier groups
        // set and two delays do not add up. From 480 a delay of 160 gives 320, or 640 in reverse.
        e.position = reverse ? scratch.offsetPos[size_t(i)] + v.delayTicks : scratch.offsetPos[size_t(i)] - v.delayTicks;
        break;
    case GroupMode::SetFrame: e.position = v.frameVal; break;
    case GroupMode::SetMatID:
        e.matIDOverride = g.groupMatID();
        // A negative ID switches off an override set by an earlier group.
        e.matIDOverrideSet = g.groupMatID() >= 0;
        break;
    default: break;
    }
}

// Removes the listed elements at or beyond their distance from the gizmo centre, in cache
// units, at each element's current selection.
void DeleteByDistance(TimeValue t, tsCacheReader& reader, PlaybackState& state, const PlaybackOptions& o) {
    PlaybackScratch& scratch = state.scratch;
    // If the transforms cannot be read, no element is deleted by distance.
    if (!reader.elementTransforms(scratch.transforms, scratch.storedVisible, state)) return;
    // Without a gizmo, distances are measured from the origin.
    const Point3 centre = o.gizmo ? o.gizmo->GetValue(t).GetTrans() : Point3{};
    for (const auto& [i, d2] : scratch.byDistance) {
        const Point3 d = scratch.transforms[size_t(i)].GetTrans() - centre;
        if (d.LengthSquared() >= d2) state.elements[size_t(i)].removedByGroup = true;
    }
}

} // namespace

void ApplyGroupActions(TimeValue t, tsCacheReader& reader, PlaybackState& state, const PlaybackOptions& o,
                       const SceneClock& clock) {
    const int n = int(state.elements.size());
    const float L = LastSamplePosition(reader);
    const bool activation = state.activationInEffect;
    // The scratch outlives the evaluation, so entries from the last one must go; the memory is
    // kept.
    state.scratch.byDistance.clear();
    for (int gi = 0; gi < state.groups.size(); ++gi) {
        const ElementGroup& g = state.groups[gi];
        // Disabled groups still use up an index, which keeps gi in step with elementFrames.
        if (!g.enabled()) continue;
        const GroupValues v = ValuesOf(g, gi, t, reader, o, clock);
        for (const int32_t i : g.elements()) {
            // Indices with no element in the current state are passed over.
            if (i < 0 || i >= n) continue;
            const ElementPlayState& e = state.elements[size_t(i)];
            // Removal is final for this pass: later groups can neither restore nor change the
            // element. The flag is not reset here.
            if (e.removedByGroup) continue;
            // Elements the trigger has not reached by t are left alone by groups that respect
            // activation.
            if (activation && g.respectActivation() && !(e.activated && e.activationTime <= t)) continue;
            ApplyToElement(g, v, i, L, activation, state);
        }
    }
    // Selecting samples for all elements is skipped when no distance was queued.
    if (!state.scratch.byDistance.empty()) DeleteByDistance(t, reader, state, o);
}

} // namespace TesselTools
