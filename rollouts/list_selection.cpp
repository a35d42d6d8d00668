/*
 * Updates a list's selection flags and the caller's anchor in place for one click, settling clicks
 * without Shift first and runs after.
 */
#include "rollouts/list_selection.h"

#include <algorithm>

namespace TesselTools {

void ClickListItem(std::vector<bool>& selection, int& anchor, int item, Modifiers mods) {
    if (item < 0 || size_t(item) >= selection.size()) return;
    if (!mods.shift) {
        if (mods.ctrl) {
            selection[size_t(item)] = !selection[size_t(item)];
        } else {
            selection.assign(selection.size(), false);
            selection[size_t(item)] = true;
        }
        anchor = item;
        return;
    }
    if (anchor < 0 || size_t(anchor) >= selection.size()) anchor = item;
    if (!mods.ctrl) selection.assign(selection.size(), false);
    // The run may go either way: anchor 5 and item 2 select 2 to 5, both ends included.
    for (int i = std::min(anchor, item); i <= std::max(anchor, item); ++i) selection[size_t(i)] = true;
}

} // namespace TesselTools
