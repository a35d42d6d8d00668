// The object's parameters as recording and explode take them, and what a record writes
// back into them. Recording and explode know nothing of the parameter block.

#include "plugin/cache_object.h"

#include "host/assets.h"
#include "host/interface.h"
#include "host/reference.h"
#include "host/scene/node.h"
#include "host/undo.h"
#include "plugin/node_list_restore.h"

#include <memory>

namespace TesselTools {

// Copies the parameters into a plain structure. Node entries go over in list order without a
// check, so an empty slot is passed on as it is; the range stays in frames, not ticks.
RecordSettings tsCache_obj::recordSettings() const {
    const IParamBlock2& b = *pblock_;
    RecordSettings s;
    for (int i = 0; i < b.Count(pb_nodes); ++i)
        s.nodes.push_back(b.GetNode(pb_nodes, 0, i));
    s.fileName = b.GetStr(pb_fileName);
    s.range = {b.GetInt(pb_recStart), b.GetInt(pb_recEnd), b.GetFloat(pb_recStep)};
    s.saveMaterial = b.GetInt(pb_recSaveMaterial) != 0;
    s.clearNodeList = b.GetInt(pb_recClearNodeList) != 0;
    s.writeDeform = b.GetInt(pb_recWriteDeform) != 0;
    s.writeTopology = b.GetInt(pb_recWriteTopology) != 0;
    return s;
}

bool tsCache_obj::record(const std::optional<std::wstring>& fileName, bool quiet,
                         const RecordFrontEnd& frontEnd) {
    return RecordCache(*this, recordSettings(), fileName, quiet, frontEnd);
}

// Each write can set off paramChanged. For a new range of 100 to 200 over an old explode end of
// 50, writing the start first carries the end to 100, then the next write makes it 200. A file
// name that differs from the last one also clears the element selection and groups.
void tsCache_obj::recorded(const RecordRange& range, const std::filesystem::path& file) {
    IParamBlock2& b = *pblock_;
    b.SetValue(pb_playStart, 0, range.start);
    b.SetValue(pb_explodeStart, 0, range.start);
    b.SetValue(pb_explodeEnd, 0, range.end);
    b.SetValue(pb_fileName, 0, WidePathText(file));
}

void tsCache_obj::emptyNodeList() {
    IParamBlock2& b = *pblock_;
    theHold.Begin();
    // The undo record is made while the list is still full; after the deletion there would be no
    // nodes left to keep.
    theHold.Put(std::make_unique<NodeListRestore>(b, pb_nodes, kUndoEmptyNodeList));
    b.Delete(pb_nodes, 0, b.Count(pb_nodes));
    theHold.Accept(kUndoEmptyNodeList);
}

ExplodeRequest tsCache_obj::explodeRequest() const {
    const IParamBlock2& b = *pblock_;
    const TimeValue tpf = GetCOREInterface()->GetTicksPerFrame();
    ExplodeRequest r;
    // Whole frames become ticks: at 160 ticks per frame, frame 10 becomes 1600. The steps may be
    // fractions of a frame, so they go through ExplodeFramesToTicks.
    r.start = b.GetInt(pb_explodeStart) * tpf;
    r.end = b.GetInt(pb_explodeEnd) * tpf;
    r.step = ExplodeFramesToTicks(b.GetFloat(pb_explodeStep), tpf);
    r.kind = b.GetInt(pb_explodeTo);
    r.customNode = b.GetNode(pb_explodeToNode);
    r.selectedOnly = b.GetInt(pb_explodeSelectedOnly) != 0;
    r.reduceKeys = b.GetInt(pb_explodeReduce) != 0;
    if (r.reduceKeys) {
        r.reduceStep = ExplodeFramesToTicks(b.GetFloat(pb_explodeReduceStep), tpf);
        r.reduceThreshold = b.GetFloat(pb_explodeReduceThresh);
    } else {
        // Without key reduction both fields still get definite values, a step of one frame and a
        // threshold of 0.02, and the block's reduction parameters are not read.
        r.reduceStep = tpf;
        r.reduceThreshold = 0.02f;
    }
    return r;
}

} // namespace TesselTools
