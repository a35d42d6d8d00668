#include "plugin/param_rules.h"

#include <algorithm>

namespace TesselTools {

namespace {

using S = SweepRule;
using I = InvalidationRule;
using F = FollowUp;

const std::vector<ParamRule>& Rules() {
    static const std::vector<ParamRule> rules = {
        {{pb_nodes}, S::Never, I::None, F::NodeList},
        {{pb_fileName}, S::Never, I::None, F::FileName},
        // The out-of-range types and the delete option change what plays even without
        // interactive activation.
        {{pb_playInORT, pb_playOutORT}, S::Interactive, I::Standard, F::None},
        {{pb_vpDeleteObjects}, S::Interactive, I::Standard, F::Enabling},
        // Activation inputs: without Interactive Updates they wait for Update Now.
        {{pb_triggerMode}, S::Interactive, I::None, F::Enabling},
        {{pb_triggerInteractive, pb_triggerSteps}, S::Interactive, I::None, F::None},
        {{pb_triggerOmni}, S::InteractiveOmni, I::None, F::None},
        // The timing: with the graph on, the playback frame times playback instead.
        {{pb_playStart, pb_playSpeed, pb_playFPS, pb_playSpeedSteps, pb_playReverse}, S::InteractiveTiming,
         I::WithoutGraph, F::None},
        // The unit scale sizes the mesh whatever times playback.
        {{pb_scaleUnits}, S::InteractiveTiming, I::Standard, F::None},
        {{pb_vpDisplayCache, pb_playUseGraph}, S::Never, I::Standard, F::Enabling},
        {{pb_playFrame}, S::Never, I::WithGraph, F::None},
        {{pb_elementFrames}, S::Never, I::Standard, F::GroupFrames},
        // Interpolation decides which samples playback selects: a full evaluation.
        {{pb_vpInterpolate}, S::Never, I::Standard, F::None},
        {{pb_vpBoxMode, pb_vpHideObjects, pb_loadTypeLocal}, S::Never, I::ViewMesh, F::None},
        {{pb_explodeReduce, pb_explodeTo}, S::Never, I::None, F::Enabling},
        {{pb_recStart, pb_recEnd}, S::Never, I::None, F::RecordRange},
        {{pb_explodeStart, pb_explodeEnd}, S::Never, I::None, F::ExplodeRange},
    };
    return rules;
}

} // namespace

std::span<const ParamRule> ParamRules() { return Rules(); }

const ParamRule* FindParamRule(ParamID id) {
    for (const ParamRule& r : Rules())
        if (std::find(r.ids.begin(), r.ids.end(), id) != r.ids.end()) return &r;
    return nullptr;
}

bool SweepWanted(SweepRule rule, const ParamRuleContext& c) {
    if (!c.interactive) return false;
    switch (rule) {
    case SweepRule::Never: return false;
    case SweepRule::Interactive: return true;
    case SweepRule::InteractiveOmni: return c.mode == 2;
    case SweepRule::InteractiveTiming: return !c.graph && c.mode > 0;
    }
    return false;
}

bool StandardInvalidation(InvalidationRule rule, const ParamRuleContext& c) {
    switch (rule) {
    case InvalidationRule::Standard: return true;
    case InvalidationRule::WithoutGraph: return !c.graph;
    case InvalidationRule::WithGraph: return c.graph;
    case InvalidationRule::None:
    case InvalidationRule::ViewMesh: return false;
    }
    return false;
}

} // namespace TesselTools
