/*
 * Works on tightly packed RGB pictures in memory: it copies tiles into a contact sheet, stamps
 * frame labels on them and encodes the result as PNG. Drawing clips to the picture, so positions
 * partly or wholly outside are allowed. Labels are built from filled rectangles, one for each lit
 * font pixel, over a dark box. WritePng encodes into memory first and then writes the bytes to the
 * staged file; completing and committing that file is left to the caller.
 */
#include "apps/tscache/render_image.h"

#ifndef TS_NO_STB
#include <stb/stb_image_write.h>
#endif

#include <algorithm>
#include <cstring>

namespace tscache {

namespace {

// 3 x 5 glyphs, one row of three bits per entry (top row first).
struct Glyph {
    char c;
    // The highest of the three bits is the left pixel. The rows 2, 6, 2, 2, 7 of '1' give a middle
    // dot, a left and middle dot, two more middle dots and a full base line.
    uint8_t rows[5];
};
constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}},
};

void Fill(Image& im, int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = std::max(y0, 0); y < std::min(y0 + h, im.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x0 + w, im.width); ++x) {
            // The casts come before the multiplication, so the byte offset is computed in size_t
            // and not in int.
            uint8_t* p = &im.rgb[(size_t(y) * size_t(im.width) + size_t(x)) * 3];
            p[0] = r, p[1] = g, p[2] = b;
        }
}

} // namespace

void Blit(Image& sheet, const Image& tile, int x, int y) {
    for (int row = 0; row < tile.height; ++row) {
        const int sy = y + row;
        if (sy < 0 || sy >= sheet.height) continue;
        const int x0 = std::max(x, 0), x1 = std::min(x + tile.width, sheet.width);
        if (x1 <= x0) continue;
        // The source column moves with the clipping: at x = -2 the copy starts at sheet column 0
        // and tile column 2, so the visible part keeps its place.
        std::memcpy(&sheet.rgb[(size_t(sy) * size_t(sheet.width) + size_t(x0)) * 3],
                    &tile.rgb[(size_t(row) * size_t(tile.width) + size_t(x0 - x)) * 3], size_t(x1 - x0) * 3);
    }
}

void DrawLabel(Image& image, const std::string& text, int x, int y, int scale) {
    // Three font pixels for the glyph and one for the gap after it.
    const int advance = 4 * scale;
    // The box leaves one font pixel around the text: "12" at scale 6 gives 2 * 24 + 6 = 54 by 42
    // pixels.
    Fill(image, x, y, int(text.size()) * advance + scale, 7 * scale, 20, 20, 20);
    for (size_t i = 0; i < text.size(); ++i) {
        const Glyph* g = nullptr;
        for (const Glyph& k : kGlyphs)
            if (k.c == text[i]) g = &k;
        if (!g) continue;
        // The mask 4 >> c tests the left, middle and right bit in turn, and each set bit becomes a
        // square of scale x scale pixels.
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                if (g->rows[r] & (4 >> c))
                    Fill(image, x + scale + int(i) * advance + c * scale, y + scale + r * scale, scale, scale, 255, 255,
                         255);
    }
}

bool WritePng(const Image& image, StagedFile& file, std::string& error) {
#ifdef TS_NO_STB
    (void)image, (void)file;
    error = "this build has no PNG writer; install libstb-dev and build again";
    return false;
#else
    std::vector<uint8_t> png;
    auto sink = [](void* context, void* data, int size) {
        // Appending keeps the data whole whether the encoder delivers it in one call or in
        // several.
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    if (!stbi_write_png_to_func(sink, &png, image.width, image.height, 3, image.rgb.data(), image.width * 3)) {
        error = "could not encode the picture as PNG";
        return false;
    }
    if (!file.write(png.data(), png.size())) {
        error = "could not write " + file.target().string();
        return false;
    }
    return true;
#endif
}

} // namespace tscache
