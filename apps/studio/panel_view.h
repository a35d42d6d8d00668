#pragma once
// The command panel drawn from the rollout models with Dear ImGui: every control by its
// kind, its value, enabling and visibility asked of the model by ID. The events go back
// to the model through actions run after the frame, since a command may open a dialog.

#include "rollouts/rollout_model.h"

#include <functional>
#include <vector>

namespace studio {

using Actions = std::vector<std::function<void()>>;

// Draws the panel of rollouts into the current ImGui window. shift is the SHIFT key's state.
void DrawRollouts(TesselTools::CacheRollouts& panel, Actions& actions, bool shift);
// The keys held with a click on a list item this frame.
TesselTools::Modifiers ListClickModifiers();
// Draws the Status field's painting at the cursor, width x height pixels.
void DrawStatusField(const TesselTools::CacheRollouts& panel, float width, float height);

} // namespace studio
