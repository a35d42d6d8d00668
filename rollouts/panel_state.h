#pragma once
// What the panel keeps while it is open, shared by its queries and its commands.

#include "rollouts/param_node_pick.h"
#include "rollouts/rollout_model.h"

#include <array>
#include <string>
#include <vector>

namespace TesselTools {

struct CacheRollouts::State {
    std::array<bool, 8> expanded{};
    std::vector<std::wstring> nodeLines;
    std::vector<bool> nodeSelection;
    std::vector<std::wstring> groupLines;
    std::array<std::wstring, 7> fileInfo;
    int laidOutMode = -2;    // the Per-Element mode last laid out; -2 forces the first
    bool suspended = false;  // node list refreshes wait (host bulk edits, our own edits)
    int groupSpinner = 0;    // the group spinner whose hold is open, or 0
    ParamNodePick nodePick;  // the pick mode of the node parameters' pick buttons
};

} // namespace TesselTools
