#pragma once
// Pictures for tscache render: RGB images in memory, contact sheets with frame labels, and
// PNG files written through a staged file (temporary file, then rename).

#include "host/file_replace.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tscache {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // rows top to bottom
};

// Copies tile into sheet with its top-left corner at (x, y); what falls outside is dropped.
void Blit(Image& sheet, const Image& tile, int x, int y);
// Writes text (digits, '-' and '.'; other characters leave a gap) at (x, y) in a small
// built-in font, scale pixels per font pixel, on a dark box so it reads on any picture.
void DrawLabel(Image& image, const std::string& text, int x, int y, int scale);
// Encodes image as PNG into file; false with error set on a failure.
bool WritePng(const Image& image, StagedFile& file, std::string& error);

} // namespace tscache
