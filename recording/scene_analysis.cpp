/*
 * Turns a node list and a frame range into what recording works from: the nodes that qualify, the
 * table of rows with their tick ranges, the sample timeline and the mesh of a node at a tick.
 * CollectRecordCandidates filters the list, and BuildElementTable makes rows of the result,
 * cutting them through SplitByTopology when topology is recorded. CaptureNodeMesh serves that
 * comparison as well as the size estimate and the recording itself, so all three judge a node by
 * the same mesh. Frames become ticks through FrameToTicks throughout, so equal frames give equal
 * ticks.
 */
#include "recording/scene_analysis.h"

#include "host/interface.h"
#include "host/scene/node.h"
#include "host/scene/object.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace TesselTools {

namespace {

bool IsListed(NodeListParam list, INode* node, TimeValue now) {
    for (int i = 0; i < list.block.Count(list.id); ++i)
        if (list.block.GetNode(list.id, now, i) == node) return true;
    return false;
}

// A triangle object passes on its class ID alone; other objects are asked whether they convert.
bool ConvertsToMesh(INode* node, TimeValue now) {
    const Object* obj = node->EvalWorldState(now).obj;
    return obj && (obj->ClassID() == triObjectClassID || obj->CanConvertToType(triObjectClassID));
}

int32_t ClampToI32(int64_t v) {
    return int32_t(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool HasGeometry(const Mesh& m) {
    return m.getNumVerts() > 0 && m.getNumFaces() > 0;
}

// Null also stands for a mesh without vertices or without faces, so callers need only one test.
std::unique_ptr<Mesh> RenderMeshOf(Object& obj, INode* node, TimeValue t) {
    const NullView view;
    std::unique_ptr<Mesh> mesh;
    if (auto* geom = dynamic_cast<GeomObject*>(&obj))
        mesh = geom->GetRenderMesh(t, node, view);
    else if (auto* shape = dynamic_cast<ShapeObject*>(&obj))
        mesh = shape->GetRenderMesh(t, node, view);
    if (!mesh || !HasGeometry(*mesh)) return nullptr;
    return mesh;
}

std::unique_ptr<Mesh> ConvertedMeshOf(Object& obj, TimeValue t) {
    if (!obj.CanConvertToType(triObjectClassID)) return nullptr;
    const std::unique_ptr<Object> converted = obj.ConvertToType(t, triObjectClassID);
    const auto* tri = dynamic_cast<const TriObject*>(converted.get());
    if (!tri || !HasGeometry(tri->mesh)) return nullptr;
    // The mesh is copied because the converted object is destroyed on return.
    return std::make_unique<Mesh>(tri->mesh);
}

// Only the face list counts: smoothing, material IDs, maps and positions may change freely.
bool SameTopology(const Mesh& a, const Mesh& b) {
    // Equal counts keep index i valid in both face lists. Faces are then compared in order, corner
    // by corner: (0,1,2) against (1,2,0) counts as a change.
    if (a.getNumFaces() != b.getNumFaces()) return false;
    for (size_t i = 0; i < a.faces.size(); ++i)
        if (!std::equal(a.faces[i].v, a.faces[i].v + 3, b.faces[i].v)) return false;
    return true;
}

} // namespace

// Null is ruled out first because the later tests use node. The loop and dependency tests keep out
// nodes tied to object.
bool IsExplodeSourceNode(ReferenceTarget& object, INode* node) {
    if (!node) return false;
    if (node->TestForLoop(&object) != REF_SUCCEED) return false;
    if (node->IsDeleted()) return false;
    return !DependsOn(*node, object);
}

// Convertibility is judged at the current time, not over the range to be recorded.
bool IsRecordableNode(ReferenceTarget& object, NodeListParam list, INode* node, bool rejectListed) {
    if (!IsExplodeSourceNode(object, node)) return false;
    const TimeValue now = GetCOREInterface()->GetTime();
    if (rejectListed && IsListed(list, node, now)) return false;
    return ConvertsToMesh(node, now);
}

// Fractions are cut toward zero: at 160 ticks per frame, frame 2.5 gives 400 and frame 0.01 gives
// 1.
int32_t FrameToTicks(float frame, TimeValue ticksPerFrame) {
    const float ticks = frame * float(ticksPerFrame);
    // NaN is the only value unequal to itself. It would fail both range tests below and reach the
    // cast, which is undefined for it.
    if (ticks != ticks) return 0;
    // 2^31 is exact in single precision; converting anything at or beyond it is undefined.
    if (ticks >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (ticks <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(ticks);
}

// Both ends count: 0 to 1600 by 160 gives (1600 + 160) / 160 = 11. The step must not be 0, which
// MakeRecordTimeline ensures.
int32_t RecordTimeline::numSamples() const {
    return ClampToI32((int64_t(end) - start + step) / step);
}

// The end is drawn back to the last whole step. Frames 0 to 10 by 3 at 160 ticks give a step of
// 480 and (480 + 1600) / 480 = 4 samples, so the end is 3 * 480 = 1440, frame 9.
RecordTimeline MakeRecordTimeline(const RecordRange& range, TimeValue ticksPerFrame) {
    RecordTimeline tl;
    tl.start = FrameToTicks(float(range.start), ticksPerFrame);
    const int32_t end = FrameToTicks(float(range.end), ticksPerFrame);
    // At least one tick, so a zero, negative or NaN step cannot lead to a division by zero.
    tl.step = std::max(FrameToTicks(range.step, ticksPerFrame), 1);
    // Worked in 64 bits so extreme ranges cannot overflow; within the 32-bit range this is
    // the same truncating division.
    const int64_t steps = (int64_t(tl.step) - tl.start + end) / tl.step;
    tl.end = ClampToI32((steps - 1) * tl.step + tl.start);
    return tl;
}

std::vector<INode*> CollectRecordCandidates(ReferenceTarget& object, const std::vector<INode*>& listed) {
    std::vector<INode*> out;
    std::unordered_set<INode*> seen; // lists of tens of thousands of nodes: no search of out
    for (INode* node : listed) {
        // Refused nodes are remembered too, so a repeated entry is tested once; the first
        // occurrence sets the order.
        if (!node || !seen.insert(node).second) continue;
        if (IsExplodeSourceNode(object, node) && ConvertsToMesh(node, GetCOREInterface()->GetTime()))
            out.push_back(node);
    }
    return out;
}

// Compares each sample's faces with those one step before and starts a new run where they differ.
// For frames 0 to 10 by 1 with a change at frame 5, the runs are 0 to 4 and 5 to 10, in ticks.
std::vector<TickRun> SplitByTopology(INode* node, const RecordRange& range, TimeValue ticksPerFrame) {
    const float a = float(range.start), b = float(range.end), s = range.step;
    std::vector<TickRun> runs;
    float runStart = a, previous = a;
    // Samples after the first; a step too small to advance the frame any more ends them,
    // so the loop always terminates.
    for (float f = a + s; f < b && f > previous; previous = f, f += s) {
        const std::unique_ptr<Mesh> before = CaptureNodeMesh(node, FrameToTicks(f - s, ticksPerFrame));
        // A sample without a mesh has nothing to compare, so it stays in the current run.
        if (!before) continue;
        const std::unique_ptr<Mesh> now = CaptureNodeMesh(node, FrameToTicks(f, ticksPerFrame));
        if (!now || SameTopology(*before, *now)) continue;
        runs.push_back({FrameToTicks(runStart, ticksPerFrame), FrameToTicks(previous, ticksPerFrame)});
        runStart = f;
    }
    // The last run is closed outside the loop, so a step of 0 or an empty range still yields one
    // run.
    runs.push_back({FrameToTicks(runStart, ticksPerFrame), FrameToTicks(b, ticksPerFrame)});
    return runs;
}

std::vector<RecordElement> BuildElementTable(const std::vector<INode*>& candidates, const RecordRange& range,
                                             bool recordTopology, TimeValue ticksPerFrame) {
    std::vector<RecordElement> table;
    for (INode* node : candidates) {
        if (!recordTopology) {
            table.push_back({node, FrameToTicks(float(range.start), ticksPerFrame),
                             FrameToTicks(float(range.end), ticksPerFrame)});
            continue;
        }
        for (const TickRun& run : SplitByTopology(node, range, ticksPerFrame))
            table.push_back({node, run.startTick, run.endTick});
    }
    return table;
}

// A null result means the node contributes nothing at t, and callers skip it.
std::unique_ptr<Mesh> CaptureNodeMesh(INode* node, TimeValue t) {
    if (!node) return nullptr;
    Object* obj = node->EvalWorldState(t).obj;
    if (!obj) return nullptr;
    std::unique_ptr<Mesh> mesh;
    if (obj->SuperClassID() == GEOMOBJECT_CLASS_ID) {
        mesh = RenderMeshOf(*obj, node, t);
    } else if (obj->SuperClassID() == SHAPE_CLASS_ID) {
        const auto* shape = dynamic_cast<const ShapeObject*>(obj);
        if (!shape) return nullptr;
        // With viewport settings a shape counts only if it displays its render mesh; otherwise a
        // renderable shape gives its render mesh and any other its converted one.
        if (shape->GetUseViewport()) {
            if (shape->GetDispRenderMesh()) mesh = ConvertedMeshOf(*obj, t);
        } else {
            mesh = shape->GetRenderable() ? RenderMeshOf(*obj, node, t) : ConvertedMeshOf(*obj, t);
        }
    }
    if (!mesh) return nullptr;
    mesh->DeleteIsoMapVerts();
    // Vertices no face uses are dropped, so vertex counts cover used ones only. This changes the
    // numbering, hence the cache invalidation after it.
    mesh->DeleteIsoVerts();
    mesh->InvalidateGeomCache();
    mesh->InvalidateTopologyCache();
    return mesh;
}

} // namespace TesselTools
