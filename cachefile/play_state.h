#pragma once
// What the reader reads and writes of a playback object's evaluation state: one record
// per element, the settings of the current evaluation, and the bookkeeping of which
// elements the output mesh currently hides, removes or re-materials.
//
// The playback object's PlaybackState extends this with its groups and activation.

#include "host/bitarray.h"

#include <cstdint>
#include <vector>

namespace TesselTools {

// Out-of-range types.
enum ORT : int32_t { kOrtHide = 0, kOrtHold = 1, kOrtLoop = 2, kOrtPingPong = 3 };

struct ElementPlayState {
    float position = 0.0f;        // on the cache timeline, ticks from the first sample
    bool activated = false;       // the element has an activation time
    int32_t activationTime = 0;   // scene tick of activation
    int32_t matIDOverride = -1;   // material ID forced by a group, -1 none
    bool matIDOverrideSet = false;
    int32_t appliedMatID = -1;    // material ID the mesh assembly applies, -1 none
    bool appliedMatIDSet = false;
    bool deleted = false;         // removed by a group action in this evaluation
    int32_t sampleIndex = 0;      // first sample
    float sampleFraction = 0.0f;  // weight of nextSample, 0 <= w < 1
    int32_t nextSample = 0;       // second sample
    bool interpolate = false;     // blend sampleIndex and nextSample
    bool visible = true;          // shown under the out-of-range rule
    bool notStarted = false;      // before the start of play, in the direction of play
};

struct PlaybackSettings {
    bool boxMode = false;
    bool interpolate = true;
    bool hideFaces = true;
    bool deleteFaces = false;
    bool applyMatID = false;
    int32_t matID = -1; // 0-based, -1 none
    bool notPlaying = true;
    bool isViewport = true;
    int32_t inORT = kOrtHold;
    int32_t outORT = kOrtHold;
    bool reverse = false;
};

struct CachePlayState {
    std::vector<ElementPlayState> elements; // index = element index in the cache
    PlaybackSettings settings;
    // The output mesh's bookkeeping, one bit per element (kept with the output mesh).
    BitArray hiddenSet, removedSet, matAppliedSet;
    bool previousHideFaces = false;
};

} // namespace TesselTools
