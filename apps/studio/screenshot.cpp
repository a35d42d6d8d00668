/*
 * Copies the current GL context's back buffer into a top-down RGB picture, and encodes such a
 * picture to PNG in memory before ReplaceFileWith gets the bytes. The read must come before the
 * buffers are swapped, since a swap leaves the back buffer undefined. A size of zero or less
 * yields an empty picture, which WritePicture refuses.
 */
#include "apps/studio/screenshot.h"

#include "host/file_replace.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <stb/stb_image_write.h>

#include <cstring>

namespace studio {

Picture ReadFramebuffer(int width, int height) {
    Picture p;
    if (width <= 0 || height <= 0) return p;
    p.width = width, p.height = height;
    std::vector<uint8_t> bottomUp(size_t(width) * size_t(height) * 3);
    // With GL's default alignment of 4, a 5-pixel row would take 16 bytes instead of 15 and
    // overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    p.rgb.resize(bottomUp.size());
    const size_t row = size_t(width) * 3;
    // GL returns the bottom row first; with height 3, row 0 is copied from row 2.
    for (int y = 0; y < height; ++y)
        std::memcpy(&p.rgb[size_t(y) * row], &bottomUp[size_t(height - 1 - y) * row], row);
    return p;
}

bool WritePicture(const Picture& picture, const std::string& path, std::string& error) {
    if (picture.width <= 0 || picture.rgb.empty()) return error = "no picture was drawn", false;
    std::string png;
    auto sink = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
    };
    if (!stbi_write_png_to_func(sink, &png, picture.width, picture.height, 3, picture.rgb.data(), picture.width * 3))
        return error = "could not encode the picture as PNG", false;
    return ReplaceFileWith(path, png, error);
}

} // namespace studio
