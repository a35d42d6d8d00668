/*
 * Answers whether a panel control is enabled or shown, from parameter values and the selected
 * group's mode alone, and keeps no state. ParamRuleEnabled joins two sources: ValueRule, written
 * out here control by control, and EnablesRule, read from the parameter descriptor. Both go
 * between parameters and control IDs through the descriptor. The Per-Element functions work from
 * fixed ID lists and the mode number, without the parameter block.
 */
#include "rollouts/panel_rules.h"

#include "plugin/params.h"
#include "rollouts/panel_ids.h"

#include <algorithm>
#include <initializer_list>

namespace TesselTools {

namespace {

bool In(int id, std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The control ID a parameter's first control has; -1 for none.
int ControlOf(ParamID p) {
    // Gives only the first control, so a rule written with ControlOf does not reach a parameter's
    // further controls; ParamOf below matches any of them.
    const ParamDef* d = CacheParamsDesc().GetParamDef(p);
    return d && !d->ui.controlIDs.empty() ? d->ui.controlIDs[0] : -1;
}

ParamID ParamOf(int id) {
    const ParamBlockDesc2& desc = CacheParamsDesc();
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamUI& ui = desc.GetParamDefByIndex(i).ui;
        if (std::find(ui.controlIDs.begin(), ui.controlIDs.end(), id) != ui.controlIDs.end())
            return desc.GetParamDefByIndex(i).id;
    }
    return -1;
}

// The first matching test decides, and nullopt means no rule here, which is not the same as
// disabled.
std::optional<bool> ValueRule(int id, const IParamBlock2& b, bool retained) {
    const bool cache = b.GetInt(pb_vpDisplayCache) != 0;
    if (id == ControlOf(pb_vpWireframe)) return !retained && cache;
    if (id == kInvisibleObjectsBox) return cache;
    if (In(id, {ControlOf(pb_vpHideObjects), ControlOf(pb_vpShowMarkers)}))
        return cache && b.GetInt(pb_vpDeleteObjects) == 0;
    if (In(id, {kLabelStartFrame, ControlOf(pb_playStart), kLabelSpeed, ControlOf(pb_playSpeed), kLabelFPS,
                ControlOf(pb_playFPS), kLabelSample, ControlOf(pb_playSpeedSteps), ControlOf(pb_playReverse)}))
        return b.GetInt(pb_playUseGraph) == 0;
    if (id == ControlOf(pb_triggerOmni)) return b.GetInt(pb_triggerMode) == 2;
    // This range overlaps the omni rule above: mode 0 disables both, mode 1 enables these controls
    // only, mode 2 enables these and the omni control.
    if (In(id, {ControlOf(pb_triggerInteractive), kUpdateNowButton, kLabelActivationSample, ControlOf(pb_triggerSteps)}))
        return b.GetInt(pb_triggerMode) > 0;
    if (In(id, {kReduceStepLabel, ControlOf(pb_explodeReduceStep), kReduceThresholdLabel,
                ControlOf(pb_explodeReduceThresh)}))
        return b.GetInt(pb_explodeReduce) != 0;
    if (id == ControlOf(pb_explodeToNode)) return b.GetInt(pb_explodeTo) == 3;
    return std::nullopt;
}

// The descriptor's check boxes that enable the controls of other parameters.
std::optional<bool> EnablesRule(int id, const IParamBlock2& b) {
    const ParamID p = ParamOf(id);
    if (p < 0) return std::nullopt;
    const ParamBlockDesc2& desc = CacheParamsDesc();
    std::optional<bool> on;
    // Several parameters may enable the same one, and then all of them must be nonzero: values 1
    // and 0 give false. With no enabling parameter the result stays nullopt.
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& d = desc.GetParamDefByIndex(i);
        if (std::find(d.enables.begin(), d.enables.end(), p) != d.enables.end())
            on = on.value_or(true) && b.GetInt(d.id) != 0;
    }
    return on;
}

} // namespace

std::optional<bool> ParamRuleEnabled(int id, const IParamBlock2& block, bool retainedViewports) {
    const std::optional<bool> value = ValueRule(id, block, retainedViewports);
    const std::optional<bool> enables = EnablesRule(id, block);
    // A missing rule counts as true in the join, so one false is enough to disable. Two missing
    // rules stay nullopt, which leaves the decision to the caller.
    if (!value && !enables) return std::nullopt;
    return value.value_or(true) && enables.value_or(true);
}

// With no group the mode is -1, which matches none of the tests, so every mode-specific control is
// hidden.
bool PerElementShown(int id, int mode) {
    if (In(id, {kFrameLabel, kFrameEdit, kFrameSpin})) return mode == 4;
    if (In(id, {kMatIDLabel, kMatIDEdit, kMatIDSpin})) return mode == 5;
    if (In(id, {kOffsetLabel, kOffsetEdit, kOffsetSpin})) return mode == 3;
    if (In(id, {kByAgeBox, kAgeLabel, kAgeEdit, kAgeSpin, kByDistanceBox, kDistanceLabel, kDistanceEdit,
                kDistanceSpin}))
        return mode == 0;
    return true;
}

bool PerElementNeedsGroup(int id) {
    return In(id, {kBoxSelectedGroup, kBoxGroupOptions, kBoxGroupAction, kBoxGroupElements, kModeCombo,
                   kRespectActivationBox, kUpButton, kDownButton, kRenameButton, kRemoveGroupButton,
                   kGroupByNameButton, kSetElementsButton, kAddElementsButton, kRemoveElementsButton,
                   kRemoveFromOthersButton, kEnabledButton, kFrameLabel, kFrameEdit, kMatIDLabel, kMatIDEdit,
                   kOffsetLabel, kOffsetEdit, kByAgeBox, kAgeLabel, kAgeEdit, kByDistanceBox, kDistanceLabel,
                   kDistanceEdit});
}

} // namespace TesselTools
