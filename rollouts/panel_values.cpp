// What each control of the panel shows now.

#include "rollouts/rollout_model.h"

#include "host/interface.h"
#include "host/scene/node.h"
#include "plugin/cache_object.h"
#include "plugin/node_pick.h"
#include "rollouts/panel_ids.h"
#include "rollouts/panel_state.h"
#include "rollouts/status_texts.h"
#include "cachefile/registry.h"

namespace TesselTools {

namespace {

// Must mirror what the setters in the commands store, because the panel shows this number and
// hands an edited one back to them.
double GroupNumber(int id, const ElementGroup& g, const IParamBlock2& b, int index, TimeValue t) {
    switch (id) {
    case kEnabledButton: return g.enabled() ? 1 : 0;
    case kRespectActivationBox: return g.respectActivation() ? 1 : 0;
    case kModeCombo: return double(int(g.mode()));
    case kByAgeBox: return g.deleteByAge() ? 1 : 0;
    case kByDistanceBox: return g.deleteByDistance() ? 1 : 0;
    case kAgeEdit: return g.deleteAge();
    case kDistanceEdit: return g.deleteDistance();
    case kOffsetEdit: return g.delay();
    // The group keeps the material ID from zero and the panel shows it from one: a stored 4 shows
    // as 5, and SetGroupSpinner takes the 1 off again.
    case kMatIDEdit: return g.groupMatID() + 1;
    // The frame is kept in the parameter block, one entry per group, so it is read by the group's
    // index and at time t instead of from the group.
    case kFrameEdit: return b.GetFloat(pb_elementFrames, t, index);
    default: return 0;
    }
}

double ParamNumber(const PanelControl& c, const IParamBlock2& b, TimeValue t) {
    const ParamID p = ParamID(c.param);
    switch (c.kind) {
    // Radio buttons of one parameter share its value, and each reports 1 only when that value is
    // its own radioValue.
    case ControlKind::Radio: return b.GetInt(p, t) == c.radioValue ? 1 : 0;
    case ControlKind::CheckBox:
    case ControlKind::CheckButton: return b.GetInt(p, t) != 0 ? 1 : 0;
    case ControlKind::Combo: return b.GetInt(p, t);
    // The integer flag picks the same accessor here as setSpinnerValue picks for writing.
    default: return c.integer ? double(b.GetInt(p, t)) : double(b.GetFloat(p, t));
    }
}

} // namespace

// Commands depend on this value too: clickParam toggles a check box by it, and beginDrag keeps it
// as the value a cancelled drag returns to.
double CacheRollouts::number(int id) const {
    const PanelControl* c = control(id);
    if (!object_ || !c) return 0;
    const TimeValue t = ip().GetTime();
    // Has to come before the general parameter case, since this parameter holds a node and has no
    // number to read. The button reads 1 only while the pick mode is current and runs for this
    // very parameter, as all such buttons share one mode.
    if (c->kind == ControlKind::Button && c->param >= 0)
        return ip().GetCurPickMode() == &state_->nodePick && state_->nodePick.Picking(ParamID(c->param)) ? 1 : 0;
    if (c->param >= 0) return ParamNumber(*c, object_->params(), t);
    if (c->id == kPickButton) return ip().GetCurPickMode() == &CachePickMode() ? 1 : 0;
    const ElementGroup* g = selectedGroup();
    // Mode 0 is a real mode, so the combo reports -1 when no group is selected.
    if (!g) return c->id == kModeCombo ? -1 : 0;
    return GroupNumber(c->id, *g, object_->params(), object_->playbackState().groups.selectedIndex(), t);
}

std::wstring CacheRollouts::statusText() const {
    if (!object_) return {};
    const auto& override_ = object_->progress().statusOverride();
    // An override hides the computed status for as long as it is set.
    if (override_) return *override_;
    tsCacheReader* reader = CacheReaderRegistry::instance().readerOf(&object_->playbackState());
    return ComputedStatus(!object_->cachePath().empty(), reader);
}

std::wstring CacheRollouts::text(int id) const {
    const PanelControl* c = control(id);
    if (!object_ || !c) return {};
    switch (c->id) {
    case kFileField: return FileFieldText(object_->params().GetStr(pb_fileName));
    case kStatusField: return statusText();
    // The slots of fileInfo do not follow the order of the control IDs, so whatever fills the
    // array must use this same order.
    case kInfoFileSize: return state_->fileInfo[0];
    case kInfoMesh: return state_->fileInfo[1];
    case kInfoAnimation: return state_->fileInfo[2];
    case kInfoFrames: return state_->fileInfo[3];
    case kInfoStepSize: return state_->fileInfo[4];
    case kInfoFrameRate: return state_->fileInfo[5];
    case kInfoNodes: return state_->fileInfo[6];
    default: break;
    }
    // A node parameter's pick button is captioned with the node it holds.
    if (c->kind == ControlKind::Button && c->param >= 0) {
        const INode* node = object_->params().GetNode(ParamID(c->param));
        // With no node set, the button falls back to its fixed caption.
        if (node) return node->GetName();
    }
    return c->caption;
}

std::wstring CacheRollouts::tooltip(int id) const {
    const PanelControl* c = control(id);
    if (!c) return {};
    if (c->id == kFileField) return object_ ? object_->cachePath().wstring() : std::wstring();
    return c->tooltip;
}

bool CacheRollouts::keyBracket(int id) const {
    const PanelControl* c = control(id);
    const ElementGroup* g = selectedGroup();
    if (!c || !g || c->id != kFrameEdit) return false;
    // A bracket needs a key exactly at the current time; a frame entry without a controller has no
    // keys and gets none.
    const FloatController* ctrl = object_->params().GetController(pb_elementFrames, object_->playbackState().groups.selectedIndex());
    return ctrl && ctrl->GetKeyIndex(ip().GetTime()) >= 0;
}

const std::vector<std::wstring>& CacheRollouts::listItems(int id) const {
    // Static because the function returns a reference, which must outlive the call for unknown IDs
    // as well.
    static const std::vector<std::wstring> none;
    // Synchronizes first, so the lines and the selection flags read by listSelection belong to the
    // same node list.
    if (id == kNodeList) return syncNodeList(), state_->nodeLines;
    if (id == kGroupList) return state_->groupLines;
    return none;
}

std::vector<bool> CacheRollouts::listSelection(int id) const {
    if (id == kNodeList) return syncNodeList(), state_->nodeSelection;
    if (id != kGroupList) return {};
    std::vector<bool> out(state_->groupLines.size(), false);
    const int selected = object_ ? object_->playbackState().groups.selectedIndex() : -1;
    // The group list has at most one selected line. With three lines, index 1 gives false, true,
    // false; an index of -1 or beyond the lines marks none.
    if (selected >= 0 && size_t(selected) < out.size()) out[size_t(selected)] = true;
    return out;
}

StatusPaint CacheRollouts::statusPaint(int width, int height) const {
    if (!object_) return {};
    return StatusBar(object_->progress().done(), object_->progress().total(), width, height, statusText());
}

} // namespace TesselTools
