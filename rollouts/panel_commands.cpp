// The user's events on the panel: clicks, typed values, spinner drags, list selections.

#include "rollouts/rollout_model.h"

#include "host/interface.h"
#include "host/paramblock_restore.h"
#include "plugin/cache_object.h"
#include "plugin/group_operations.h"
#include "plugin/node_pick.h"
#include "resources/strings.h"
#include "rollouts/dialog_models.h"
#include "rollouts/list_selection.h"
#include "rollouts/panel_ids.h"
#include "rollouts/panel_state.h"

#include <cmath>

namespace TesselTools {

namespace {

// The label of a panel change to a parameter; the host names it so too.
const std::wstring kParameterChange(kUndoParameterChange);

bool IsGroupSpinner(int id) { return id == kAgeEdit || id == kDistanceEdit || id == kOffsetEdit || id == kMatIDEdit; }

std::wstring GroupSpinnerLabel(int id) {
    switch (id) {
    case kMatIDEdit: return StringText(IDS_UNDO_GROUP_MATID);
    case kOffsetEdit: return StringText(IDS_UNDO_GROUP_OFFSET);
    case kDistanceEdit: return StringText(IDS_UNDO_GROUP_DISTANCE);
    default: return StringText(IDS_UNDO_GROUP_AGE);
    }
}

bool SetGroupSpinner(tsCache_obj& obj, const std::wstring& name, int id, double v, bool undoable) {
    switch (id) {
    case kAgeEdit: return SetGroupDeleteAge(obj, name, float(v), undoable);
    case kDistanceEdit: return SetGroupDeleteDistance(obj, name, float(v), undoable);
    case kOffsetEdit: return SetGroupDelay(obj, name, float(v), undoable);
    default: return SetGroupMatID(obj, name, int32_t(std::lround(v)) - 1, undoable);
    }
}

std::optional<std::pair<FrameRange, RangeEnd>> RangeSpinner(int param) {
    switch (param) {
    case pb_recStart: return std::pair{FrameRange::Record, RangeEnd::Start};
    case pb_recEnd: return std::pair{FrameRange::Record, RangeEnd::End};
    case pb_explodeStart: return std::pair{FrameRange::Explode, RangeEnd::Start};
    case pb_explodeEnd: return std::pair{FrameRange::Explode, RangeEnd::End};
    default: return std::nullopt;
    }
}

} // namespace

std::wstring CacheRollouts::selectedGroupName() const {
    const ElementGroup* g = selectedGroup();
    return g ? std::wstring(g->name()) : std::wstring();
}

void CacheRollouts::setParam(const PanelControl& c, double value) {
    IParamBlock2& b = object_->params();
    const bool own = !theHold.Holding();
    if (own) theHold.Begin();
    theHold.Put(std::make_unique<ParamBlockRestore>(b));
    if (c.integer || c.kind != ControlKind::Spinner) b.SetValue(ParamID(c.param), ip().GetTime(), int(std::lround(value)));
    else b.SetValue(ParamID(c.param), ip().GetTime(), float(value));
    if (own) theHold.Accept(kParameterChange);
    afterParamChange(c);
}

void CacheRollouts::afterParamChange(const PanelControl& c) {
    if (c.param == pb_scaleUnitsFrom || c.param == pb_scaleUnitsTo) {
        object_->updateUnitScale();
        updateNow();
    }
    ++revision_;
}

void CacheRollouts::click(int id, Modifiers mods) {
    const PanelControl* c = control(id);
    // SHIFT + Remove removes every group, with or without a selected one.
    const bool removeAll = c && c->id == kRemoveGroupButton && mods.shift;
    if (!object_ || !c || (!enabled(id) && !removeAll)) return;
    // Any command in a rollout with a linked range ends a drag that was left open.
    object_->endRangeDrag(FrameRange::Record);
    object_->endRangeDrag(FrameRange::Explode);
    if (c->param >= 0) return clickParam(*c);
    if (cacheFileCommand(c->id, mods) || recordCommand(c->id, mods) || groupCommand(c->id, mods)) {
        ++revision_;
        return;
    }
    if (c->id == kUpdateNowButton) updateNow();
    else if (c->id == kExplodeRangeButton) setRangeToAnimation(pb_explodeStart, pb_explodeEnd);
    else if (c->id == kExplodeButton) explode();
    ++revision_;
}

void CacheRollouts::clickParam(const PanelControl& c) {
    switch (c.kind) {
    case ControlKind::CheckBox:
    case ControlKind::CheckButton: setParam(c, number(c.id) != 0 ? 0 : 1); break;
    case ControlKind::Radio: setParam(c, c.radioValue); break;
    case ControlKind::Button: pickNodeParam(c); break;
    default: break;
    }
}

// A node parameter's pick button: starts picking for its parameter, or ends it when it
// runs already. Another button's pick ends first, so only one prompt shows.
void CacheRollouts::pickNodeParam(const PanelControl& c) {
    ParamNodePick& mode = state_->nodePick;
    const bool running = ip().GetCurPickMode() == &mode;
    const bool same = running && mode.Param() == ParamID(c.param);
    if (running) ip().ClearPickMode();
    if (!same) {
        mode.Target(&object_->params(), ParamID(c.param), [this] { ++revision_; });
        ip().SetPickMode(&mode);
    }
    ++revision_;
}

void CacheRollouts::setValue(int id, double value, Modifiers) {
    const PanelControl* c = control(id);
    if (!object_ || !c || !enabled(id)) return;
    if (c->param >= 0) {
        if (c->kind == ControlKind::CheckBox || c->kind == ControlKind::CheckButton) value = value != 0 ? 1 : 0;
        return setParam(*c, value);
    }
    const std::wstring name = selectedGroupName();
    if (name.empty()) return;
    switch (c->id) {
    case kModeCombo: SetGroupMode(*object_, name, int32_t(value)); break;
    case kEnabledButton: SetGroupEnabled(*object_, name, value != 0); break;
    case kRespectActivationBox: SetGroupRespectActivation(*object_, name, value != 0); break;
    case kByAgeBox: SetGroupDeleteByAge(*object_, name, value != 0); break;
    case kByDistanceBox: SetGroupDeleteByDistance(*object_, name, value != 0); break;
    case kFrameEdit: setGroupFrame(float(value)); break;
    default:
        if (IsGroupSpinner(c->id)) SetGroupSpinner(*object_, name, c->id, value, true);
        break;
    }
    ++revision_;
}

// The Frame spinner writes the group's frame entry; the block keeps its own undo for it.
void CacheRollouts::setGroupFrame(float value) {
    const int index = object_->playbackState().groups.selectedIndex();
    object_->params().SetValue(pb_elementFrames, ip().GetTime(), value, index);
    refreshGroupFrames(ip().GetTime());
}

// The spinner protocol: a press opens one hold for the whole drag, every value the drag
// steps through is set without a record of its own, and the release accepts the hold under
// the spinner's label. A right click cancels at once: the value before the press comes back
// and the rest of the gesture does nothing. A press that changed nothing leaves no step.
void CacheRollouts::beginDrag(int id) {
    const PanelControl* c = control(id);
    if (!object_ || !c || c->kind != ControlKind::Spinner || !enabled(id)) return;
    SpinnerDrag& d = state_->spinnerDrag;
    d = SpinnerDrag{id, number(id)};
    if (auto range = RangeSpinner(c->param)) object_->beginRangeDrag(range->first, range->second);
    // The Frame spinner's entries go straight to the block.
    if (c->id == kFrameEdit) return;
    // Inside a hold of someone else's the records join it, and it stays theirs to close.
    d.ownHold = !theHold.Holding();
    theHold.Begin();
    if (IsGroupSpinner(c->id)) PutGroupsRestore(*object_);
    else theHold.Put(std::make_unique<ParamBlockRestore>(object_->params()));
}

void CacheRollouts::drag(int id, double value) {
    const PanelControl* c = control(id);
    if (!object_ || !c || c->kind != ControlKind::Spinner || !enabled(id)) return;
    // A step without a press (the keyboard) starts the drag it belongs to.
    if (state_->spinnerDrag.id != id) beginDrag(id);
    SpinnerDrag& d = state_->spinnerDrag;
    if (d.id != id || d.cancelled) return;
    d.changed = true;
    setSpinnerValue(*c, value);
}

// A value without a record of its own: the drag's hold has the record.
void CacheRollouts::setSpinnerValue(const PanelControl& c, double value) {
    if (c.param >= 0) {
        IParamBlock2& b = object_->params();
        if (c.integer) b.SetValue(ParamID(c.param), ip().GetTime(), int(std::lround(value)));
        else b.SetValue(ParamID(c.param), ip().GetTime(), float(value));
        return afterParamChange(c);
    }
    if (c.id == kFrameEdit) return setGroupFrame(float(value));
    const std::wstring name = selectedGroupName();
    if (IsGroupSpinner(c.id) && !name.empty()) SetGroupSpinner(*object_, name, c.id, value, false);
    ++revision_;
}

void CacheRollouts::cancelDrag(int id) {
    SpinnerDrag& d = state_->spinnerDrag;
    const PanelControl* c = control(id);
    if (!object_ || !c || d.id != id || d.cancelled) return;
    d.cancelled = true;
    // The other end of a linked range is restored as it was, not pushed by a drag memory.
    if (auto range = RangeSpinner(c->param)) object_->endRangeDrag(range->first);
    if (d.ownHold) theHold.Cancel();
    else if (d.changed) setSpinnerValue(*c, d.before);
    if (IsGroupSpinner(id) && d.ownHold) object_->groupEdit().held = false;
    ++revision_;
}

void CacheRollouts::endDrag(int id, bool confirmed) {
    const PanelControl* c = control(id);
    if (!object_ || !c || state_->spinnerDrag.id != id) return;
    if (!confirmed) cancelDrag(id);
    const SpinnerDrag d = state_->spinnerDrag;
    state_->spinnerDrag = SpinnerDrag{};
    if (auto range = RangeSpinner(c->param)) object_->endRangeDrag(range->first);
    if (!d.cancelled && d.ownHold) {
        const bool group = IsGroupSpinner(id);
        if (d.changed && (!group || selectedGroup())) theHold.Accept(group ? GroupSpinnerLabel(id) : kParameterChange);
        else theHold.Cancel();
        if (group) object_->groupEdit().held = false;
    }
    ++revision_;
}

void CacheRollouts::selectListItems(int id, const std::vector<int>& items) {
    if (!object_) return;
    if (id == kNodeList) {
        state_->nodeSelection.assign(state_->nodeLines.size(), false);
        for (int i : items)
            if (i >= 0 && size_t(i) < state_->nodeSelection.size()) state_->nodeSelection[size_t(i)] = true;
    } else if (id == kGroupList && !items.empty()) {
        object_->playbackState().groups.select(items.front());
        refreshGroupArea();
    }
    ++revision_;
}

void CacheRollouts::clickListItem(int id, int item, Modifiers mods) {
    const PanelControl* c = control(id);
    if (!object_ || !c || c->kind != ControlKind::List) return;
    if (id != kNodeList) return selectListItems(id, {item});
    syncNodeList();
    ClickListItem(state_->nodeSelection, state_->nodeAnchor, item, mods);
    ++revision_;
}

void CacheRollouts::doubleClickItem(int id, int item) {
    if (!object_ || id != kGroupList) return;
    ElementGroupList& groups = object_->playbackState().groups;
    if (item < 0 || item >= groups.size()) return;
    groups.select(item);
    SelectGroupElements(*object_, groups[item].name());
    refreshGroupArea();
}

void CacheRollouts::hostNotify(HostNotification code) {
    if (code == HostNotification::BulkEditBegins) {
        state_->suspended = true;
        return;
    }
    state_->suspended = false;
    refreshNodeList();
}

} // namespace TesselTools
