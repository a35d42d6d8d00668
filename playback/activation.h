#pragma once
// Element activation: elements wait on their first sample until the gizmo or an omni
// light reaches them, then play from there. A sweep over the scene's animation range
// finds each element's first contained tick and refines it to within one tick.

#include "cachefile/long_operation.h"
#include "cachefile/reader.h"
#include "playback/playback_state.h"

namespace TesselTools {

// Radius of the gizmo's sphere, in the gizmo's own space.
inline constexpr float kGizmoRadius = 40.0f;
// The omni light's class.
bool IsOmniLightNode(INode* node, TimeValue t);

struct Trigger {
    Matrix3 tm;
    float radius = 0.0f;
};

// The trigger at time and whether it differs from previous (any row moved, or the radius
// changed, by more than FLT_MIN). False when the trigger cannot be evaluated.
bool EvaluateTrigger(TimeValue time, const PlaybackOptions& options, const Trigger* previous, Trigger& out,
                     bool& changed);

// Runs the sweep when state.recomputeRequested is set; t is the time being evaluated.
// Escape (the guard) cancels it and leaves activation off.
void ActivateElements(TimeValue t, tsCacheReader& reader, PlaybackState& state, const PlaybackOptions& options,
                      const SceneClock& clock, LongOperationGuard& guard);

} // namespace TesselTools
