#pragma once
// The actions of the element groups on one evaluation: delete (by age, by distance to the
// gizmo), hold in, hold out, delay, set frame and set material ID.

#include "cachefile/reader.h"
#include "playback/playback_state.h"

namespace TesselTools {

// Applies every enabled group of state in list order, each to its elements in ascending
// order; later groups see the positions earlier ones left. Reads each element's position
// before and after activation offsets from state.scratch (base, offsetPos) and sets
// removedByGroup, position and the material override. The distance test selects every
// element's samples through reader first.
void ApplyGroupActions(TimeValue t, tsCacheReader& reader, PlaybackState& state, const PlaybackOptions& options,
                       const SceneClock& clock);

} // namespace TesselTools
