#pragma once
// What the panel keeps while it is open, shared by its queries and its commands.

#include "rollouts/param_node_pick.h"
#include "rollouts/rollout_model.h"

#include <array>
#include <string>
#include <vector>

namespace TesselTools {

// A spinner drag from the press of its arrows to their release.
struct SpinnerDrag {
    int id = 0;             // the spinner, or 0 for none
    double before = 0;      // its value at the press, which a cancel brings back
    bool changed = false;   // the drag set a value
    bool ownHold = false;   // the drag opened the hold it records into
    bool cancelled = false; // right-clicked: the rest of the gesture does nothing
};

struct CacheRollouts::State {
    std::array<bool, 8> expanded{};
    std::vector<std::wstring> nodeLines;
    std::vector<bool> nodeSelection;
    int nodeAnchor = -1;     // where a Shift+click's run in the node list starts
    std::vector<std::wstring> groupLines;
    std::array<std::wstring, 7> fileInfo;
    int laidOutMode = -2;    // the Per-Element mode last laid out; -2 forces the first
    bool suspended = false;  // node list refreshes wait (host bulk edits, our own edits)
    SpinnerDrag spinnerDrag; // the spinner whose arrows are held
    ParamNodePick nodePick;  // the pick mode of the node parameters' pick buttons
};

} // namespace TesselTools
