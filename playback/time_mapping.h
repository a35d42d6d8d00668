#pragma once
// From scene time to positions on the cache timeline: the global position (start,
// speed, frame rate, reverse, playback graph), per-element activation offsets and the
// actions of the element groups.

#include "cachefile/reader.h"
#include "playback/playback_state.h"

namespace TesselTools {

// Position of the last sample on the cache timeline: (cacheNumSamples - 1) * cacheStepSize.
float LastSamplePosition(const tsCacheReader& reader);

// Frames of the cache's own grid to scene ticks: value * TPF * (scene fps / cache fps).
float CacheFramesToTicks(float value, const SceneClock& clock, const tsCacheReader& reader);

// The global position for scene time t, ticks from the cache's first sample.
float PlaybackPosition(TimeValue t, const tsCacheReader& reader, const PlaybackOptions& options,
                       const SceneClock& clock);

// Fills state for scene time t: settings, per-element positions, activation offsets and
// group actions (group_actions.h). Runs the activation sweep first when one was requested. Returns at once
// when t is the time evaluated last (invalidate() forgets it).
void EvaluatePlayback(TimeValue t, tsCacheReader& reader, bool forRender, PlaybackState& state,
                      const PlaybackOptions& options, const SceneClock& clock);

// The viewport or render settings of one evaluation; how they treat an element the cache
// stores as hidden comes from element_visibility.h.
PlaybackSettings MakeSettings(bool forRender, const PlaybackOptions& options, const SceneClock& clock);

} // namespace TesselTools
