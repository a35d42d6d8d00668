#pragma once
// Which scene nodes recording may take, how they become the rows of the element table,
// and the one rule for taking a copy of a node's mesh at a tick.
//
// Everything here runs on the host's main thread inside the record command. Nothing
// reports progress or can be cancelled, and nothing holds state between commands. The
// acceptance tests never change the scene; the dependency test only toggles the host's
// dependency-test flags.

#include "cachefile/writer_element.h"
#include "host/mesh/mesh.h"
#include "host/paramblock.h"
#include "host/reference.h"
#include "host/time.h"

#include <cstdint>
#include <memory>
#include <vector>

class INode;

namespace TesselTools {

// A node-list parameter of a block: the object's list of nodes to record, as the node
// picker tests a node against it without knowing the object's own code.
struct NodeListParam {
    const IParamBlock2& block;
    ParamID id;
};

// True when node may be the explode source of object: there is a node, referencing it from
// object would make no reference loop, it is not marked deleted, and it is not downstream
// of object (the node that shows object, for one).
bool IsExplodeSourceNode(ReferenceTarget& object, INode* node);

// True when node can be recorded for object: IsExplodeSourceNode, then (with rejectListed)
// no entry of the list, read at the current scene time, is node, and finally the node's
// world state at the current time is a triangle-mesh object or converts to one. The node
// picker passes rejectListed so a node cannot be listed twice; recording itself does not.
bool IsRecordableNode(ReferenceTarget& object, NodeListParam list, INode* node, bool rejectListed);

// The one conversion from frames to ticks, for element rows, analysis samples and the
// writer's interval alike: frame * ticksPerFrame in single precision, truncated toward
// zero. Results beyond the 32-bit range are clamped to it; NaN gives 0.
int32_t FrameToTicks(float frame, TimeValue ticksPerFrame);

// The record range as the parameters give it: whole start and end frames, a step in frames.
struct RecordRange {
    int32_t start = 0;
    int32_t end = 0;
    float step = 1.0f;
};

// The writer's sampling: sample k lies at start + k * step for k = 0 .. numSamples() - 1,
// end being the last of them. Transforms and deformation are sampled on this one timeline.
struct RecordTimeline {
    int32_t start = 0;
    int32_t end = 0;  // moved down onto the last sample
    int32_t step = 1; // ticks, at least 1

    // (end - start + step) / step; not positive when the range runs backwards.
    int32_t numSamples() const;
    TimeValue tick(int32_t k) const { return start + k * step; }
};

// start and end converted with FrameToTicks, the step too (raised to 1 tick when it
// truncates below), and the end moved down to the largest start + n * step not above it.
// Frames 0 to 10 at step 3 and 160 ticks per frame give 0 to 1440 (samples 0, 3, 6, 9).
RecordTimeline MakeRecordTimeline(const RecordRange& range, TimeValue ticksPerFrame);

// The nodes of listed (the node list read at tick 0) that IsRecordableNode accepts for
// object, in list order, each once. Empty entries, refused nodes and repeats are skipped
// silently.
std::vector<INode*> CollectRecordCandidates(ReferenceTarget& object, const std::vector<INode*>& listed);

// One run of samples over which a node keeps its face list: the ticks of its first and
// last sample (the last run ends at the range end).
struct TickRun {
    int32_t startTick = 0;
    int32_t endTick = 0;
    bool operator==(const TickRun&) const = default;
};

// The runs of node over the frames a, a + s, ... strictly below b (accumulated in single
// precision). A run starts at a and at every sample whose face list differs from the one a
// step earlier (face count, or a face's three vertex indices); the range end b is never
// compared, so a change into b alone does not cut. When either mesh of a comparison
// cannot be taken the sample counts as unchanged. With a >= b there is one run.
std::vector<TickRun> SplitByTopology(INode* node, const RecordRange& range, TimeValue ticksPerFrame);

// The element table: without the topology option one row per candidate spanning the
// converted start and end frames; with it one row per run of SplitByTopology, each node's
// rows adjacent and in time order.
std::vector<RecordElement> BuildElementTable(const std::vector<INode*>& candidates, const RecordRange& range,
                                             bool recordTopology, TimeValue ticksPerFrame);

// A copy of node's mesh at t in the space of its world-state object, owned by the caller,
// or null. Geometric objects give their render mesh (neutral view); a shape in viewport
// mode converts when it displays its render mesh and gives nothing otherwise; a shape
// outside viewport mode gives its render mesh when renderable and converts otherwise. A
// mesh without vertices or faces counts as none (there is no fallback). The copy has its
// isolated map vertices and vertices removed and its caches invalidated.
std::unique_ptr<Mesh> CaptureNodeMesh(INode* node, TimeValue t);

} // namespace TesselTools
