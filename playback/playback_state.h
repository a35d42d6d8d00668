#pragma once
// The evaluation state of one playback object: the reader's per-element records and
// settings, the object's element groups, the activation bookkeeping and the memory of
// the last evaluated time.

#include "cachefile/long_operation.h"
#include "cachefile/play_state.h"
#include "groups/element_group.h"
#include "host/math/matrix3.h"
#include "host/time.h"

#include <optional>
#include <utility>
#include <vector>

class FloatController;
class Matrix3Controller;
class INode;
class Object;

namespace TesselTools {

// An animatable value: its controller when it has one, else the constant.
struct AnimatedFloat {
    float value = 0.0f;
    const FloatController* controller = nullptr;

    float At(TimeValue t) const;
    bool Animated() const;
};

// What playback reads of the object's parameters for one evaluation. Values are those
// at time 0, except the animatable ones, which are read at the evaluated time.
struct PlaybackOptions {
    int32_t playStart = 0; // frames
    AnimatedFloat playSpeed{1.0f};
    int32_t playFPS = 30;
    int32_t playSpeedSteps = 0;
    bool playReverse = false;
    bool playUseGraph = false;
    AnimatedFloat playFrame;
    int32_t playInORT = kOrtHold;
    int32_t playOutORT = kOrtHold;
    // One entry per group, in list order (entry i belongs to group i); missing entries read as 0.
    std::vector<AnimatedFloat> elementFrames;

    // Viewport and render options.
    bool vpBoxMode = false, vpInterpolate = true, vpHideObjects = true, vpDeleteObjects = true;
    bool rendBoxMode = false, rendInterpolate = true, rendApplyMatID = false, rendDontDelete = false;
    int32_t rendMatID = 99; // 1-based

    // Activation.
    int32_t triggerMode = 0; // 0 disabled, 1 gizmo, 2 omni light
    bool triggerInteractive = true;
    int32_t triggerSteps = 0;
    const Matrix3Controller* gizmo = nullptr; // the object's gizmo, in object space
    INode* triggerOmni = nullptr;
    INode* objectNode = nullptr; // the first scene node showing the object, if any
};

// The host's frame grid and state as playback sees it.
struct SceneClock {
    TimeValue ticksPerFrame = 160;
    int32_t frameRate = 30;
    Interval animRange{0, 100 * 160};
    bool animPlaying = false;
};

// The object a playback state belongs to. Code that meets a state only as a registry
// user (recording, which replaces a file several objects may play) reaches the object
// through it.
class PlaybackOwner {
public:
    virtual ~PlaybackOwner() = default;
    // The scene object that plays the cache; the nodes referencing it show its mesh.
    virtual Object& playbackObject() = 0;
    // The file under the state was replaced: request a new activation sweep, forget the last
    // evaluation and the mesh, and tell the object's dependents of a change to all parts.
    virtual void cacheFileReplaced() = 0;
};

// What one evaluation works in, kept with the state so a steady frame allocates nothing.
struct PlaybackScratch {
    std::vector<float> base;      // with groups: each element's position before activation offsets
    std::vector<float> offsetPos; // with groups: after them
    std::vector<std::pair<int32_t, float>> byDistance; // (element, squared distance) to test
    std::vector<Matrix3> transforms;                   // for the distance test
    std::vector<int32_t> storedVisible;                // elementTransforms' second answer, unused
};

class PlaybackState : public CachePlayState {
public:
    // Set by the object that owns this state; null for a state of its own (tests, tools).
    PlaybackOwner* owner = nullptr;
    ElementGroupList groups;

    // Forgets the last evaluated time, so the next evaluation runs in full.
    void invalidate() { lastEvaluated.reset(); }
    std::optional<TimeValue> lastEvaluated;
    // Between the host's RenderBegin and RenderEnd every evaluation uses the render settings.
    bool rendering = false;
    // The owner's parameters as the last evaluation read them, refilled in place each frame.
    PlaybackOptions options;
    PlaybackScratch scratch;

    // Activation (the sweep lives in activation.h). The sweep polls the owner's guard;
    // without one it cannot be cancelled.
    LongOperationGuard* guard = nullptr;
    bool recomputeRequested = true;
    bool activationInEffect = false;
    void requestActivation() { recomputeRequested = true; }
};

} // namespace TesselTools
