#pragma once
// What the reader reads of a playback object's evaluation state: one record per element and
// the settings of the current evaluation. What an output mesh currently shows of each
// element is kept with that mesh (mesh_assembly.h); how the fields below decide whether an
// element is shown is in element_visibility.h.
//
// The playback object's PlaybackState extends this with its groups and activation.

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
    bool matIDOverrideSet = false; // matIDOverride >= 0
    bool removedByGroup = false;  // a delete group removed it in this evaluation
    int32_t sampleIndex = 0;      // first sample
    float sampleFraction = 0.0f;  // weight of nextSample, 0 <= w < 1
    int32_t nextSample = 0;       // second sample
    bool interpolate = false;     // blend sampleIndex and nextSample
    bool inPlayRange = true;      // the out-of-range types show a sample for its position
    bool notStarted = false;      // before the start of play, in the direction of play
};

struct PlaybackSettings {
    bool boxMode = false;     // every element is built from its box (8 vertices, 12 faces)
    bool interpolate = true;  // elements between two samples blend them
    bool hideFaces = true;    // an element stored as hidden keeps its faces, hidden
    bool deleteFaces = false; // an element stored as hidden is removed (wins over hideFaces)
    bool applyMatID = false;  // hidden elements take matID
    int32_t matID = -1;       // 0-based, -1 none
    bool notPlaying = true;   // the host is not playing the animation
    bool isViewport = true;   // a viewport evaluation (else render or explode)
    int32_t inORT = kOrtHold; // before the range, in the direction of play
    int32_t outORT = kOrtHold;
    bool reverse = false;
};

struct CachePlayState {
    std::vector<ElementPlayState> elements; // index = element index in the cache
    PlaybackSettings settings;
};

} // namespace TesselTools
