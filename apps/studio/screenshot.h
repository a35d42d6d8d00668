#pragma once
// The studio window's picture: the framebuffer read back after a frame is drawn, written
// as PNG through a temporary file renamed over the target.

#include <cstdint>
#include <string>
#include <vector>

namespace studio {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // rows top to bottom
};

// The current context's back buffer, width x height pixels.
Picture ReadFramebuffer(int width, int height);
// False with error set when it cannot be encoded or written.
bool WritePicture(const Picture& picture, const std::string& path, std::string& error);

} // namespace studio
