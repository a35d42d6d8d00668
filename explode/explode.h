#pragma once
// Explode to objects and key reduction.
//
// ExplodeToObjects turns the cache an object plays into scene nodes, one per element, that
// reproduce the object's playback (timing, groups, activation) with keyframed animation:
// every node gets a PRS transform controller (host/anim/prs.h) whose position, rotation and
// scale sub-controllers are TCB controllers (host/anim/tcb.h) with one key per explode time
// (tension, continuity, bias and eases all 0), and a visibility track of step keys
// (KeyframeFloatController, KeyInterp::Step, 1 visible, 0 hidden). The node's world
// transform at an explode time is the element's transform times the explode source node's
// object transform; rotation keys hold the turn from the previous key.
//
// ReduceKeys then removes every key whose removal keeps the curve within a threshold at a
// grid of test times. Both run as one undo step each ("Explode To Objects", "Reduce Keys")
// and can be cancelled through the object's guard.
//
// Explode knows the object only as an ExplodeSource, and its settings only as an
// ExplodeRequest the front end (the object's parameters, the command line) fills.

#include "cachefile/long_operation.h"
#include "groups/element_group.h"
#include "host/anim/controller.h"
#include "host/time.h"
#include "playback/playback_state.h"
#include "ui/progress.h"

#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

class INode;

namespace TesselTools {

// What explode needs of the object whose cache it explodes.
class ExplodeSource {
public:
    virtual ~ExplodeSource() = default;
    // The cache file, which explode reads with a reader of its own; empty when there is none.
    virtual std::filesystem::path cachePath() const = 0;
    // The state explode evaluates into (groups, activation) and what playback reads.
    virtual PlaybackState& playbackState() = 0;
    virtual PlaybackOptions playbackOptions() const = 0;
    virtual SceneClock sceneClock() const = 0;
    virtual ProgressState& progress() = 0;
    // The guard the progress state polls.
    virtual LongOperationGuard& guard() = 0;
    // The selected elements; "selected only" explodes these.
    virtual const ElementSet& elementSelection() const = 0;
    // The first scene node showing the object, or null.
    virtual INode* firstNode() const = 0;
    // Explode has used the state: the object's next evaluation starts afresh.
    virtual void invalidate() = 0;
};

// Parameter explodeTo.
enum ExplodeKind : int {
    kExplodeOriginalObjects = 0,
    kExplodeBoundingBoxes = 1,
    kExplodePointHelpers = 2,
    kExplodeCustom = 3,
};

inline constexpr std::wstring_view kUndoExplodeToObjects = L"Explode To Objects";
inline constexpr std::wstring_view kUndoReduceKeys = L"Reduce Keys";

// Explode --------------------------------------------------------------------------------------

// The ticks at which explode sets keys. step is raised to 1; the end is moved down to a
// whole number of steps, ((step - start + end) / step - 1) * step + start (32-bit integer
// division), and stored in *movedEnd. The list is start, start + step, ... below the moved
// end, then the moved end itself; just the moved end when it is not after start.
std::vector<TimeValue> ExplodeTimes(TimeValue start, TimeValue end, TimeValue step, TimeValue* movedEnd = nullptr);

// What one explode does: keys from start to end every step (ticks), kind (explodeTo)
// 0 a triangle-mesh object with a copy of the element's mesh, 1 the same with its box
// (8 vertices, 12 faces), 2 a node of one point helper object shared by all nodes, 3 an
// instance of the object of customNode (explodeToNode).
struct ExplodeRequest {
    TimeValue start = 0, end = 0, step = 1;
    int kind = kExplodeOriginalObjects;
    INode* customNode = nullptr;
    // Supplies the base transform, the material and the node properties; null takes the
    // source's first node (in kind 3 customNode).
    INode* sourceNode = nullptr;
    bool selectedOnly = false;
    bool reduceKeys = false;
    TimeValue reduceStep = 1; // the explode step when below 1
    float reduceThreshold = 0.02f;
    // The reduction keeps every track's last key, so that a track still ends where the
    // range (or the element) does: glTF and other formats end an animation at its last key.
    bool keepLastKeys = false;
    // Unless quiet, the created nodes become the selection.
    bool quiet = false;
};

// Explode's one conversion of a frame count (a step) to ticks: in single precision, truncated.
TimeValue ExplodeFramesToTicks(float frames, TimeValue ticksPerFrame);

// Creates a node per exploded element of the cache source plays, keyed at every explode
// time of request. With selectedOnly only elements in source's elementSelection are
// exploded. Elements already gone at start are skipped. With reduceKeys the new position,
// rotation and scale tracks are thinned by ReduceKeys over [start, moved end] with
// reduceStep and reduceThreshold. outNodes receives the created nodes in element order
// (emptied first).
// False, with no node left and outNodes empty, when there is no file, the reader fails,
// no element is taken, kind 3 has no usable node, or the operation is cancelled or a
// later evaluation fails; false too when the reduction is cancelled, which leaves the
// nodes with their unreduced keys.
bool ExplodeToObjects(ExplodeSource& source, const ExplodeRequest& request, std::vector<INode*>& outNodes);

// Makes node hidden (or visible) from t on with a step key in its visibility track, unless
// the track already gives that state at t. A node without a usable track (a float
// controller, or class (0x2007, 0)) gets a new KeyframeFloatController. A track whose only
// key is visible and not at the animation start gets a second visible key there.
void SetVisibilityKey(INode* node, TimeValue t, bool hidden);

// Key reduction --------------------------------------------------------------------------------

// Each controller at most once; the order has no effect.
using ControllerSet = std::set<Control*>;

// Reduces every controller of controllers over range with test step step (raised to 1)
// and threshold, as one undo step "Reduce Keys". Progress goes through source's progress
// state and guard, polled every 100 controllers; a cancel restores every controller
// reduced so far and answers false. An empty set does nothing and answers true. With
// keepLast every controller's last key inside range stays.
bool ReduceKeys(ExplodeSource& source, const ControllerSet& controllers, Interval range, TimeValue step, float threshold,
                bool keepLast = false);

// Removes the keys of c inside range, last first, whose removal keeps the value within
// threshold of the original at every test time range.Start() + n * step <= range.End()
// (step raised to 1). Distances by superclass: float difference; point3 and position
// Euclidean; rotation the angle (radians) of the quotient of the rotations; scale the
// Euclidean distance of the stretch factors (orientation ignored). Keys outside range
// stay; controllers of other kinds or without keys are left alone. The final keys are
// copied into c with Control::Copy, so an open hold records them. With keepLast the last
// key inside range is never removed. Always true.
bool ReduceControllerKeys(Control* c, Interval range, float threshold, TimeValue step, bool keepLast = false);

} // namespace TesselTools
