#pragma once
// The frames tscache export writes and the file each goes to. Every frame has a file of its
// own: frame numbers carry the decimals the range needs ("debris_0001.5.obj" at --step 0.5),
// and whole frames none ("debris_0012.obj").

#include <filesystem>
#include <string>

namespace tscache {

struct ExportFrames {
    double first = 0, last = 0, step = 1;
    long count = 1;
    int decimals = 0; // digits after the point in the file names
    double frame(long k) const { return first + double(k) * step; }
};

// --frames "A-B" (either may be negative) or a single frame "A", at step frames apart.
// UsageError for text that is neither, frames outside +-kFrameLimit, an end before the
// start, or more than kFrameLimit frames.
ExportFrames ParseExportFrames(const std::string& text, double step);

// out with "_" and the frame between stem and extension: at least 4 digits before the
// point, zero-padded, a negative frame's '-' before them, then decimals digits after it.
//   FramePath("s/f.obj", 12, 0) -> "s/f_0012.obj"    FramePath("s/f.obj", 1.5, 1) -> "s/f_0001.5.obj"
//   FramePath("s/f.obj", -0.25, 2) -> "s/f_-0000.25.obj"
std::filesystem::path FramePath(const std::filesystem::path& out, double frame, int decimals);

} // namespace tscache
