/*
 * Turns a scene time into per-element positions on the cache timeline, in ticks. EvaluatePlayback
 * drives the work: it runs activation, copies one global position into every element record,
 * shifts the records by activation time and lastly applies the group actions. The stages share
 * PlaybackState and must keep this order, since the later ones rework positions left by the
 * earlier ones and the offsets read settings.reverse.
 */
#include "playback/time_mapping.h"

#include "host/anim/controller.h"
#include "playback/activation.h"
#include "playback/group_actions.h"

#include <cmath>

namespace TesselTools {

namespace {

// Sub-steps per frame for the speed integration and the activation sweep.
int StepsPerFrame(int32_t setting) {
    // Any setting outside 0 to 2, negative ones included, gets the finest division.
    switch (setting) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    default: return 8;
    }
}

} // namespace

// With 160 ticks per frame, a 30 fps scene and a 24 fps cache, frame 10 gives 10 * 160 * 1.25 =
// 2000 ticks.
float CacheFramesToTicks(float value, const SceneClock& clock, const tsCacheReader& reader) {
    return value * float(clock.ticksPerFrame) * (float(clock.frameRate) / float(reader.cacheFrameRate()));
}

float AnimatedFloat::At(TimeValue t) const { return controller ? controller->GetValue(t) : value; }
bool AnimatedFloat::Animated() const { return controller && controller->IsAnimated(); }

float LastSamplePosition(const tsCacheReader& reader) {
    return float(reader.cacheNumSamples() - 1) * float(reader.cacheStepSize());
}

float PlaybackPosition(TimeValue t, const tsCacheReader& reader, const PlaybackOptions& o, const SceneClock& clock) {
    // The graph gives the position outright: start, speed, playFPS and reverse have no effect on
    // it.
    if (o.playUseGraph) return CacheFramesToTicks(o.playFrame.At(t), clock, reader);
    const TimeValue tpf = clock.ticksPerFrame;
    const int64_t startTicks = int64_t(o.playStart) * tpf;
    float position;
    if (t > startTicks && o.playSpeed.Animated()) {
        // Left sum of the speed curve in sub-steps of at most one frame.
        const int steps = StepsPerFrame(o.playSpeedSteps);
        // 160 ticks per frame in 8 steps gives h = 20; the floor keeps h in whole ticks.
        int64_t h = tpf <= steps ? tpf : int64_t(std::floor(float(tpf) / float(steps)));
        int64_t at = startTicks;
        float acc = 0.0f;
        // A step of zero would never advance the loop.
        if (h < 1) h = 1;
        while (at < t) {
            // The last step is shortened so the sum ends exactly at t.
            if (at + h > t) h = t - at;
            const float v = o.playSpeed.At(TimeValue(at));
            at += h;
            acc += float(h) * v;
        }
        position = acc;
    } else {
        // Before the start the speed counts as 1. With playFPS 15 and speed 1, 100 ticks after the
        // start become 200.
        const float speed = t < startTicks ? 1.0f : o.playSpeed.At(t);
        const int32_t fps = o.playFPS >= 1 ? o.playFPS : 1;
        position = speed * (30.0f / float(fps)) * float(int64_t(t) - startTicks);
    }
    // Reverse counts back from the last sample, so times before the start land beyond it.
    return o.playReverse ? LastSamplePosition(reader) - position : position;
}

PlaybackSettings MakeSettings(bool forRender, const PlaybackOptions& o, const SceneClock& clock) {
    PlaybackSettings s;
    s.reverse = o.playReverse && !o.playUseGraph;
    // In reverse, times before the start lie past the last sample, so the two out-of-range choices
    // change sides.
    s.inORT = s.reverse ? o.playOutORT : o.playInORT;
    s.outORT = s.reverse ? o.playInORT : o.playOutORT;
    const StoredHiddenTreatment hidden = forRender
                                             ? RenderTreatment(o.rendDontDelete)
                                             : ViewportTreatment(o.vpHideObjects, o.vpDeleteObjects, clock.animPlaying);
    s.hideFaces = hidden.hideFaces;
    s.deleteFaces = hidden.deleteFaces;
    if (forRender) {
        s.boxMode = o.rendBoxMode;
        s.interpolate = o.rendInterpolate;
        s.applyMatID = o.rendApplyMatID;
        // The parameter counts from 1, the setting from 0.
        s.matID = o.rendMatID - 1;
        s.notPlaying = true;
        s.isViewport = false;
    } else {
        s.boxMode = o.vpBoxMode;
        s.interpolate = o.vpInterpolate;
        s.applyMatID = false;
        s.matID = -1;
        s.notPlaying = !clock.animPlaying;
        s.isViewport = true;
    }
    return s;
}

namespace {

// Each element's position moved by its activation time. With groups,
// the scratch keeps the positions before and after, which delay and delete by age read.
void ApplyActivationOffsets(TimeValue t, const tsCacheReader& reader, PlaybackState& state, const PlaybackOptions& o,
                            const SceneClock& clock, bool hasGroups) {
    const float L = LastSamplePosition(reader);
    const TimeValue tpf = clock.ticksPerFrame;
    const bool reverse = state.settings.reverse;
    const int64_t startTicks = int64_t(o.playStart) * tpf;
    std::vector<float>& base = state.scratch.base;
    std::vector<float>& offsetPos = state.scratch.offsetPos;
    for (size_t i = 0; i < state.elements.size(); ++i) {
        ElementPlayState& e = state.elements[i];
        if (hasGroups) base[i] = e.position;
        if (!e.activated) {
            // An element that was never activated rests on the first sample, or on the last in
            // reverse.
            e.position = reverse ? L : 0.0f;
        } else if (e.activationTime > t) {
            // Still waiting: the position lies more than one frame outside the cache. With 160
            // ticks per frame, t = 100 and activation at 260 it is -320, or L + 320 in reverse.
            e.position = reverse ? L + float(tpf) + float(e.activationTime - t) : float(t - e.activationTime - tpf);
        } else if (!o.playUseGraph) {
            // At speed 1 and playFPS 30 this leaves t - activationTime, so the element starts at 0
            // when activated.
            const float d = float(int64_t(e.activationTime) - startTicks);
            e.position = reverse ? e.position + d : e.position - d;
        }
        if (hasGroups) offsetPos[i] = e.position;
    }
}

} // namespace

void EvaluatePlayback(TimeValue t, tsCacheReader& reader, bool forRender, PlaybackState& state,
                      const PlaybackOptions& o, const SceneClock& clock) {
    // Only the time is compared; changed options or a different forRender need invalidate() first.
    if (state.lastEvaluated == t) return;
    state.lastEvaluated = t;
    // Requested before ActivateElements runs, so this same evaluation can act on it.
    if (o.triggerMode > 0 && !o.triggerInteractive && t == clock.animRange.Start()) state.requestActivation();
    if (state.guard) {
        ActivateElements(t, reader, state, o, clock, *state.guard);
    } else {
        LongOperationGuard guard;
        ActivateElements(t, reader, state, o, clock, guard);
    }

    const int n = reader.cacheNumNodes();
    // Activation keeps the records; without it (nothing swept yet) they are made here.
    if (int(state.elements.size()) != n) state.elements.assign(size_t(n), ElementPlayState{});
    const float P = PlaybackPosition(t, reader, o, clock);
    // Clears what the previous evaluation left; activated and activationTime are kept.
    for (ElementPlayState& e : state.elements) {
        e.position = P;
        e.matIDOverride = -1;
        e.matIDOverrideSet = false;
        e.removedByGroup = false;
    }
    if (n == 0) return;
    // BuildMesh passes forRender as false, so during a render it is state.rendering that selects
    // the render settings.
    state.settings = MakeSettings(forRender || state.rendering, o, clock);

    const bool hasGroups = !state.groups.empty();
    if (hasGroups) {
        state.scratch.base.resize(size_t(n));
        state.scratch.offsetPos.resize(size_t(n));
    }
    if (state.activationInEffect) {
        ApplyActivationOffsets(t, reader, state, o, clock, hasGroups);
    } else if (hasGroups) {
        // Without activation offsets both arrays are equal, so the group actions see no shift.
        for (size_t i = 0; i < size_t(n); ++i) state.scratch.base[i] = state.scratch.offsetPos[i] = state.elements[i].position;
    }
    if (hasGroups) ApplyGroupActions(t, reader, state, o, clock);
}

} // namespace TesselTools
