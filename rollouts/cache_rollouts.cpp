// The panel's state and what it shows; the commands are in panel_commands.cpp.

#include "rollouts/rollout_model.h"

#include "cachefile/registry.h"
#include "host/interface.h"
#include "host/scene/node.h"
#include "plugin/cache_object.h"
#include "plugin/node_pick.h"
#include "rollouts/panel_ids.h"
#include "rollouts/panel_rules.h"
#include "rollouts/panel_state.h"
#include "rollouts/status_texts.h"

namespace TesselTools {

// No object is attached yet. Until openRollouts runs, the refresh methods that need one return
// early and enabled() answers false for every control.
CacheRollouts::CacheRollouts(RolloutServices services)
    : services_(services), state_(std::make_unique<State>()) {
    for (const Rollout& r : CacheRolloutLayout()) state_->expanded[size_t(r.map)] = r.initiallyOpen;
}

// While an object is open it holds this panel's address twice, in its group edit and in its
// repaint hook. closeRollouts is what takes both back.
CacheRollouts::~CacheRollouts() {
    if (object_) object_->EndEditParams();
}

Interface& CacheRollouts::ip() const { return services_.ip ? *services_.ip : *GetCOREInterface(); }

// The object is attached and the old view state reset before refreshAll, which fills the lists
// from that object.
void CacheRollouts::openRollouts(tsCache_obj& object) {
    object_ = &object;
    for (const Rollout& r : CacheRolloutLayout()) state_->expanded[size_t(r.map)] = r.initiallyOpen;
    // A value that is neither a mode nor the -1 of no selected group; refreshAll replaces it
    // through refreshGroupArea.
    state_->laidOutMode = -2;
    state_->suspended = false;
    state_->spinnerDrag = {};
    state_->nodeSelection.clear();
    state_->nodeAnchor = -1;
    object.groupEdit().panel = this;
    object.progress().SetRepaintHook([this] { ++revision_; });
    refreshAll();
}

void CacheRollouts::closeRollouts(tsCache_obj& object) {
    // A close for an object that is not the open one is ignored, so it cannot detach the object
    // now shown.
    if (object_ != &object) return;
    // The node pick mode lives in this panel's state, so it should not stay current in the host
    // once the panel has let go of its object.
    if (ip().GetCurPickMode() == &CachePickMode() || ip().GetCurPickMode() == &state_->nodePick) ip().ClearPickMode();
    object.progress().SetRepaintHook({});
    object.groupEdit().panel = nullptr;
    object_ = nullptr;
    // Emptying the lines also prepares the next opening: with three nodes, syncNodeList then
    // compares 3 with 0 and sizes the cleared selection to three unselected lines.
    state_->nodeLines.clear();
    state_->groupLines.clear();
    state_->fileInfo = {};
    ++revision_;
}

void CacheRollouts::refreshAll() {
    refreshEnabling();
    refreshNodeList();
    rebuildGroupList();
    refreshFileInfo();
}

void CacheRollouts::refreshFileInfo() {
    if (!object_) return;
    state_->fileInfo = FileInfoTexts(CacheReaderRegistry::instance().readerOf(&object_->playbackState()));
    ++revision_;
}

bool CacheRollouts::nodeListSuspended() const { return state_->suspended; }

void CacheRollouts::refreshNodeList() {
    if (!object_ || state_->suspended) return;
    syncNodeList();
    ++revision_;
}

// Also asked by the list's readers: undo and redo change the list without telling anyone.
void CacheRollouts::syncNodeList() const {
    // Const, yet it updates what state_ points to, so readers can call it. It leaves the revision
    // alone; refreshNodeList raises that.
    if (!object_ || state_->suspended) return;
    const IParamBlock2& b = object_->params();
    std::vector<std::wstring> lines;
    for (int i = 0; i < b.Count(pb_nodes); ++i) lines.push_back(NodeListLine(b.GetNode(pb_nodes, 0, i)));
    // In place when the count holds, so the selection stays; rebuilt (unselected) otherwise.
    if (lines.size() != state_->nodeLines.size()) {
        state_->nodeSelection.assign(lines.size(), false);
        state_->nodeAnchor = -1;
    }
    // Must follow the comparison above, which needs the old count.
    state_->nodeLines = std::move(lines);
}

void CacheRollouts::refreshEnabling() {
    // A pick whose button a change disabled ends, so it cannot set a parameter that is off.
    if (object_ && ip().GetCurPickMode() == &state_->nodePick) {
        // Buttons are matched by the parameter the pick would set, so a disabled button for
        // another parameter leaves the pick running.
        for (const Rollout& r : CacheRolloutLayout())
            for (const PanelControl& c : r.controls)
                if (c.kind == ControlKind::Button && c.param == state_->nodePick.Param() && !enabled(c.id)) ip().ClearPickMode();
    }
    ++revision_;
}

void CacheRollouts::rebuildGroupList() {
    if (!object_) return;
    std::vector<std::wstring> lines;
    for (const ElementGroup& g : object_->playbackState().groups) lines.push_back(GroupListLine(g));
    state_->groupLines = std::move(lines);
    refreshGroupArea();
}

// Stores the mode that visible() goes by. After a change of selection or mode, the shown controls
// follow only once this has run.
void CacheRollouts::refreshGroupArea() {
    if (!object_) return;
    const ElementGroupList& groups = object_->playbackState().groups;
    const int selected = groups.selectedIndex();
    state_->laidOutMode = selected < 0 ? -1 : int(groups[selected].mode());
    ++revision_;
}

// Which field changed is not kept; the raised revision stands for the panel as a whole.
void CacheRollouts::showGroupField(GroupField) { ++revision_; }

void CacheRollouts::refreshGroupFrames(TimeValue) { ++revision_; }

bool CacheRollouts::expanded(int map) const {
    return map >= 0 && map < 8 && state_->expanded[size_t(map)];
}

void CacheRollouts::setExpanded(int map, bool on) {
    if (map < 0 || map >= 8) return;
    state_->expanded[size_t(map)] = on;
    ++revision_;
}

// Spinners are found by either of their two IDs. The kind is tested because spinID is 0 on other
// controls, and a search for 0 would otherwise match the first of them.
const PanelControl* CacheRollouts::control(int id) const {
    for (const Rollout& r : CacheRolloutLayout())
        for (const PanelControl& c : r.controls)
            if (c.id == id || (c.kind == ControlKind::Spinner && c.spinID == id)) return &c;
    return nullptr;
}

// Points into the object's own list, so fetch it again after the groups change.
const ElementGroup* CacheRollouts::selectedGroup() const {
    if (!object_) return nullptr;
    const ElementGroupList& groups = object_->playbackState().groups;
    return groups.selectedIndex() < 0 ? nullptr : &groups[groups.selectedIndex()];
}

// The tests use c->id rather than id, so a spinner's arrows follow the same rule as its edit
// field.
bool CacheRollouts::enabled(int id) const {
    const PanelControl* c = control(id);
    if (!object_ || !c) return false;
    if (PerElementNeedsGroup(c->id) && !selectedGroup()) return false;
    const bool retained = ip().UsesRetainedDisplay();
    // A box's rule holds for the controls inside it.
    if (c->box >= 0 && ParamRuleEnabled(c->box, object_->params(), retained) == false) return false;
    return ParamRuleEnabled(c->id, object_->params(), retained).value_or(true);
}

// An unknown ID counts as hidden.
bool CacheRollouts::visible(int id) const {
    const PanelControl* c = control(id);
    return c && PerElementShown(c->id, state_->laidOutMode);
}

} // namespace TesselTools
