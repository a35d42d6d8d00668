#pragma once
// The rules that enable and show the panel's controls, apart from the panel itself so that
// each can be checked against a table.

#include "host/paramblock.h"

#include <optional>

namespace TesselTools {

// Whether the parameter values enable control id; nothing when no value rules it. A
// parameter's check box that enables other parameters' controls (the descriptor's
// enables) counts as a rule for those controls.
std::optional<bool> ParamRuleEnabled(int id, const IParamBlock2& block, bool retainedViewports);

// Per-Element Control: whether id is shown for the selected group's mode (-1 no group).
// Controls of one mode only share one place in the Group Action box.
bool PerElementShown(int id, int mode);
// Whether id is disabled while no group is selected.
bool PerElementNeedsGroup(int id);

} // namespace TesselTools
