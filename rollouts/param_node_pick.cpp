#include "rollouts/param_node_pick.h"

#include "host/interface.h"
#include "host/paramblock_restore.h"
#include "host/undo.h"
#include "plugin/node_list_restore.h"

#include <memory>

namespace TesselTools {

void ParamNodePick::Target(IParamBlock2* block, ParamID id, std::function<void()> changed) {
    block_ = block;
    id_ = id;
    changed_ = std::move(changed);
}

bool ParamNodePick::Filter(INode* node) { return node && block_ && block_->ValidateNode(id_, node); }

bool ParamNodePick::HitTest(Interface& ip, ViewExp& vpt, IPoint2 m, int /*flags*/) {
    return PickNode(ip, vpt, m, this) != nullptr;
}

bool ParamNodePick::Pick(Interface& /*ip*/, ViewExp& vpt) {
    INode* node = vpt.GetClosestHit();
    // A front end may pick without HitTest; the filter still decides.
    if (!block_ || !Filter(node)) return false;
    const std::wstring label(kUndoParameterChange);
    theHold.Begin();
    // A single node parameter is a list of one entry to the record.
    theHold.Put(std::make_unique<NodeListRestore>(*block_, id_, label));
    block_->SetValue(id_, 0, node);
    theHold.Accept(label);
    if (changed_) changed_();
    return true;
}

void ParamNodePick::EnterMode(Interface& ip) {
    pressed_ = true;
    const ParamDef* def = block_ ? block_->GetDesc().GetParamDef(id_) : nullptr;
    ip.PushPrompt(def ? def->ui.prompt : std::wstring());
}

void ParamNodePick::ExitMode(Interface& ip) {
    pressed_ = false;
    ip.PopPrompt();
}

} // namespace TesselTools
