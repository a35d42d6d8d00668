#pragma once
// Clicks on a list that allows several selected items, taken as desktop lists take them:
// a plain click selects the item alone, Ctrl+click toggles it, Shift+click selects the run
// from the anchor to it and nothing else, Ctrl+Shift+click adds that run to the selection.
// Plain and Ctrl clicks make the clicked item the anchor; Shift clicks keep it, so that a
// second Shift+click changes the run rather than starting one from the last click.

#include "rollouts/control.h"

#include <vector>

namespace TesselTools {

// Applies a click on item to selection. anchor is the item runs start from, -1 for none;
// without one (or with one past the list's end) a Shift+click starts the run at the
// clicked item. A click outside the list changes nothing.
void ClickListItem(std::vector<bool>& selection, int& anchor, int item, Modifiers mods);

} // namespace TesselTools
