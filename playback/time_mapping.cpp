#include "playback/time_mapping.h"

#include "host/anim/controller.h"
#include "playback/activation.h"

#include <cmath>

namespace TesselTools {

namespace {

// Sub-steps per frame for the speed integration and the activation sweep.
int StepsPerFrame(int32_t setting) {
    switch (setting) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    default: return 8;
    }
}

// Frames of the cache's own grid to scene ticks: value * TPF * (scene fps / cache fps).
float CacheFramesToTicks(float value, const SceneClock& clock, const tsCacheReader& reader) {
    return value * float(clock.ticksPerFrame) * (float(clock.frameRate) / float(reader.cacheFrameRate()));
}

} // namespace

float AnimatedFloat::At(TimeValue t) const { return controller ? controller->GetValue(t) : value; }
bool AnimatedFloat::Animated() const { return controller && controller->IsAnimated(); }

float LastSamplePosition(const tsCacheReader& reader) {
    return float(reader.cacheNumSamples() - 1) * float(reader.cacheStepSize());
}

float PlaybackPosition(TimeValue t, const tsCacheReader& reader, const PlaybackOptions& o, const SceneClock& clock) {
    if (o.playUseGraph) return CacheFramesToTicks(o.playFrame.At(t), clock, reader);
    const TimeValue tpf = clock.ticksPerFrame;
    const int64_t startTicks = int64_t(o.playStart) * tpf;
    float position;
    if (t > startTicks && o.playSpeed.Animated()) {
        // Left sum of the speed curve in sub-steps of at most one frame.
        const int steps = StepsPerFrame(o.playSpeedSteps);
        int64_t h = tpf <= steps ? tpf : int64_t(std::floor(float(tpf) / float(steps)));
        int64_t at = startTicks;
        float acc = 0.0f;
        if (h < 1) h = 1;
        while (at < t) {
            if (at + h > t) h = t - at;
            const float v = o.playSpeed.At(TimeValue(at));
            at += h;
            acc += float(h) * v;
        }
        position = acc;
    } else {
        const float speed = t < startTicks ? 1.0f : o.playSpeed.At(t);
        const int32_t fps = o.playFPS >= 1 ? o.playFPS : 1;
        position = speed * (30.0f / float(fps)) * float(int64_t(t) - startTicks);
    }
    return o.playReverse ? LastSamplePosition(reader) - position : position;
}

PlaybackSettings MakeSettings(bool forRender, const PlaybackOptions& o, const SceneClock& clock) {
    PlaybackSettings s;
    s.reverse = o.playReverse && !o.playUseGraph;
    s.inORT = s.reverse ? o.playOutORT : o.playInORT;
    s.outORT = s.reverse ? o.playInORT : o.playOutORT;
    if (forRender) {
        s.boxMode = o.rendBoxMode;
        s.interpolate = o.rendInterpolate;
        s.hideFaces = false;
        s.deleteFaces = !o.rendDontDelete;
        s.applyMatID = o.rendApplyMatID;
        s.matID = o.rendMatID - 1;
        s.notPlaying = true;
        s.isViewport = false;
    } else {
        s.boxMode = o.vpBoxMode;
        s.interpolate = o.vpInterpolate;
        s.deleteFaces = o.vpDeleteObjects && !clock.animPlaying;
        // While the viewport plays, invisible elements are only hidden: deleting faces
        // would rebuild the topology every frame.
        s.hideFaces = s.deleteFaces ? false : o.vpHideObjects;
        s.applyMatID = false;
        s.matID = -1;
        s.notPlaying = !clock.animPlaying;
        s.isViewport = true;
    }
    return s;
}

void EvaluatePlayback(TimeValue t, tsCacheReader& reader, bool forRender, PlaybackState& state,
                      const PlaybackOptions& o, const SceneClock& clock) {
    if (state.lastEvaluated == t) return;
    state.lastEvaluated = t;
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
    for (ElementPlayState& e : state.elements) {
        e.position = P;
        e.matIDOverride = -1;
        e.matIDOverrideSet = false;
        e.deleted = false;
    }
    if (n == 0) return;
    state.settings = MakeSettings(forRender || state.rendering, o, clock);
    const PlaybackSettings& s = state.settings;
    const float L = LastSamplePosition(reader);
    const TimeValue tpf = clock.ticksPerFrame;

    const bool hasGroups = !state.groups.empty();
    std::vector<float> base, offsetPos;
    if (hasGroups) base.resize(size_t(n)), offsetPos.resize(size_t(n));
    const bool activation = state.activationInEffect;
    if (activation) {
        const int64_t startTicks = int64_t(o.playStart) * tpf;
        for (int i = 0; i < n; ++i) {
            ElementPlayState& e = state.elements[size_t(i)];
            if (hasGroups) base[size_t(i)] = e.position;
            if (!e.activated) {
                e.position = s.reverse ? L : 0.0f;
            } else if (e.activationTime > t) {
                e.position = s.reverse ? L + float(tpf) + float(e.activationTime - t)
                                       : float(t - e.activationTime - tpf);
            } else if (!o.playUseGraph) {
                const float d = float(int64_t(e.activationTime) - startTicks);
                e.position = s.reverse ? e.position + d : e.position - d;
            }
            if (hasGroups) offsetPos[size_t(i)] = e.position;
        }
    } else if (hasGroups) {
        for (int i = 0; i < n; ++i) base[size_t(i)] = offsetPos[size_t(i)] = state.elements[size_t(i)].position;
    }
    if (!hasGroups) return;

    // Group actions, in list order; later groups see what earlier ones left.
    std::vector<std::pair<int, float>> byDistance;
    for (int gi = 0; gi < state.groups.size(); ++gi) {
        const ElementGroup& g = state.groups[gi];
        if (!g.enabled()) continue;
        const float frame = gi < int(o.elementFrames.size()) ? o.elementFrames[size_t(gi)].At(t) : 0.0f;
        const float frameVal = CacheFramesToTicks(frame, clock, reader);
        const float delayTicks = g.delay() * float(tpf);
        const float ageTicks = CacheFramesToTicks(g.deleteAge(), clock, reader);
        const float dist2 = g.deleteDistance() * g.deleteDistance();
        for (const int32_t i : g.elements()) {
            if (i < 0 || i >= n) continue;
            ElementPlayState& e = state.elements[size_t(i)];
            if (e.deleted) continue;
            if (activation && g.respectActivation() && !(e.activated && e.activationTime <= t)) continue;
            switch (g.mode()) {
            case GroupMode::Delete:
                if (g.deleteByAge()) {
                    const float a = activation && !g.respectActivation() ? base[size_t(i)] : e.position;
                    const float age = s.reverse ? L - a : a;
                    if (age >= ageTicks || (ageTicks == 0.0f && age < 0.0f)) e.deleted = true;
                }
                if (!e.deleted && g.deleteByDistance()) byDistance.emplace_back(i, dist2);
                break;
            case GroupMode::HoldIn: e.position = 0.0f; break;
            case GroupMode::HoldOut: e.position = L; break;
            case GroupMode::Delay:
                e.position = s.reverse ? offsetPos[size_t(i)] + delayTicks : offsetPos[size_t(i)] - delayTicks;
                break;
            case GroupMode::SetFrame: e.position = frameVal; break;
            case GroupMode::SetMatID:
                e.matIDOverride = g.groupMatID();
                e.matIDOverrideSet = g.groupMatID() >= 0;
                break;
            default: break;
            }
        }
    }
    if (byDistance.empty()) return;
    // Distance to the gizmo centre, in cache units, at each element's current selection.
    std::vector<Matrix3> transforms;
    std::vector<int> visible;
    if (!reader.elementTransforms(transforms, visible, state)) return;
    const Point3 centre = o.gizmo ? o.gizmo->GetValue(t).GetTrans() : Point3{};
    for (const auto& [i, d2] : byDistance) {
        const Point3 d = transforms[size_t(i)].GetTrans() - centre;
        if (d.LengthSquared() >= d2) state.elements[size_t(i)].deleted = true;
    }
}

} // namespace TesselTools
