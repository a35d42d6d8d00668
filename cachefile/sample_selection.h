#pragma once
// From an element's position on the cache timeline to the two samples to blend and the
// weight, under the out-of-range types before and after the recorded range.

#include "cachefile/play_state.h"

namespace TesselTools {

// The header values selection needs.
struct SampleGrid {
    int32_t stepSize = 1;   // cacheStepSize, ticks between samples
    int32_t numSamples = 0; // cacheNumSamples
};

// Fills sampleIndex, sampleFraction, nextSample, interpolate, inPlayRange and notStarted of
// e from e.position and the settings' inORT, outORT, reverse and interpolate. inPlayRange
// is false where a Hide type leaves no sample to show; DecideVisibility
// (element_visibility.h) then removes the element. Never hangs or faults: a cache of one
// sample (or none) shows that sample (or nothing).
void SelectSample(ElementPlayState& e, const PlaybackSettings& settings, const SampleGrid& grid);
// The fields SelectSample fills, from src to dst. Inline: a frame copies a shared selection
// to every element.
inline void CopySelection(ElementPlayState& dst, const ElementPlayState& src) {
    dst.inPlayRange = src.inPlayRange;
    dst.notStarted = src.notStarted;
    dst.interpolate = src.interpolate;
    dst.sampleIndex = src.sampleIndex;
    dst.sampleFraction = src.sampleFraction;
    dst.nextSample = src.nextSample;
}

// Whether a's inputs other than its position (activation, material override, group removal)
// are b's: elements at one position with the same inputs then decide alike.
inline bool SameInputs(const ElementPlayState& a, const ElementPlayState& b) {
    return a.activated == b.activated && a.activationTime == b.activationTime && a.matIDOverride == b.matIDOverride &&
           a.matIDOverrideSet == b.matIDOverrideSet && a.removedByGroup == b.removedByGroup;
}
// Every field is the position, an input SameInputs compares or one CopySelection copies.
static_assert(sizeof(ElementPlayState) == 36, "a new field of ElementPlayState belongs in SameInputs or CopySelection");

} // namespace TesselTools
