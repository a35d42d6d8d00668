#pragma once
// The studio's own button images, drawn as vector shapes at any size: one strip per set
// the panel names ("cache_file", "record_kind", "node_list"), an image per index.

#include <imgui.h>
#include <string>

namespace studio {

// Draws image index of strip into the square at pos with side size; false (nothing drawn)
// for a strip or index we have no image for.
bool DrawIcon(ImDrawList* list, const std::wstring& strip, int index, ImVec2 pos, float size);

} // namespace studio
