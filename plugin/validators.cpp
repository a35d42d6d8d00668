/*
 * Decides which nodes the block accepts and what its frame entries are called, by passing each
 * question on to the recording, activation and group code. The shared descriptor holds pointers to
 * the validators, so tsCacheParamHooks attaches them while one object is edited and detaches its
 * own afterwards. The accessor stays attached and finds its object through the block's owner.
 */
#include "plugin/validators.h"

#include "groups/element_group.h"
#include "host/interface.h"
#include "playback/activation.h"
#include "plugin/cache_object.h"
#include "plugin/params.h"
#include "recording/scene_analysis.h"

#include <utility>

namespace TesselTools {

bool tsCacheNodesValidator::Validate(INode* node) {
    return IsRecordableNode(*object_, {object_->params(), pb_nodes}, node, true);
}

bool tsCacheExplodeNodeValidator::Validate(INode* node) {
    return IsExplodeSourceNode(*object_, node);
}

bool tsCacheHelperValidator::Validate(INode* node) {
    return IsOmniLightNode(node, GetCOREInterface()->GetTime());
}

std::wstring tsCacheFramesAccessor::GetLocalName(IParamBlock2* block, ParamID id, int tabIndex) {
    if (!block || id != pb_elementFrames) return {};
    const auto* object = dynamic_cast<const tsCache_obj*>(block->GetOwner());
    return object ? FrameEntryName(object->playbackState().groups, tabIndex) : std::wstring();
}

void InstallFramesAccessor() {
    // Static because the descriptor keeps this address after the function has returned.
    static tsCacheFramesAccessor accessor;
    CacheParamsDesc().SetAccessor(pb_elementFrames, &accessor);
}

tsCacheParamHooks::tsCacheParamHooks(tsCache_obj& object) : nodes_(object), explode_(object) {
    ParamBlockDesc2& desc = CacheParamsDesc();
    // Each call replaces the validator of an earlier installer, if one is still there.
    desc.SetValidator(pb_nodes, &nodes_);
    desc.SetValidator(pb_explodeToNode, &explode_);
    desc.SetValidator(pb_triggerOmni, &omni_);
}

tsCacheParamHooks::~tsCacheParamHooks() {
    // A later installer (another object opened) keeps its own validators.
    ParamBlockDesc2& desc = CacheParamsDesc();
    const std::pair<ParamID, PBValidator*> mine[] = {
        {pb_nodes, &nodes_}, {pb_explodeToNode, &explode_}, {pb_triggerOmni, &omni_}};
    for (const auto& [id, validator] : mine)
        if (desc.GetParamDef(id)->validator == validator) desc.SetValidator(id, nullptr);
}

} // namespace TesselTools
