#include "recording/scene_analysis.h"

#include "host/interface.h"
#include "host/scene/node.h"
#include "host/scene/object.h"

namespace TesselTools {

namespace {

bool IsListed(NodeListParam list, INode* node, TimeValue now) {
    for (int i = 0; i < list.block.Count(list.id); ++i)
        if (list.block.GetNode(list.id, now, i) == node) return true;
    return false;
}

bool ConvertsToMesh(INode* node, TimeValue now) {
    const Object* obj = node->EvalWorldState(now).obj;
    return obj && (obj->ClassID() == triObjectClassID || obj->CanConvertToType(triObjectClassID));
}

} // namespace

bool IsExplodeSourceNode(ReferenceTarget& object, INode* node) {
    if (!node) return false;
    if (node->TestForLoop(&object) != REF_SUCCEED) return false;
    if (node->IsDeleted()) return false;
    return !DependsOn(*node, object);
}

bool IsRecordableNode(ReferenceTarget& object, NodeListParam list, INode* node, bool rejectListed) {
    if (!IsExplodeSourceNode(object, node)) return false;
    const TimeValue now = GetCOREInterface()->GetTime();
    if (rejectListed && IsListed(list, node, now)) return false;
    return ConvertsToMesh(node, now);
}

} // namespace TesselTools
