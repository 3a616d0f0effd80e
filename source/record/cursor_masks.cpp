/*
 * Makes blank cursor masks and draws finished masks as an ordinary RGBA picture. A picture cannot
 * invert the screen, so inverting pixels become black with a white outline.
 */
#include <tirvale/record/cursor_masks.h>

#include <algorithm>

namespace tirvale {

CursorMasks TransparentMasks(uint32_t width, uint32_t height, bool alpha) {
    CursorMasks masks;
    masks.width = width;
    masks.height = height;
    masks.alpha = alpha;
    const size_t pixels = static_cast<size_t>(width) * height;
    // AND 1 over a zero colour leaves the screen as it is.
    masks.andMask.assign(pixels, 1);
    masks.rgba.assign(pixels * 4, 0);
    if (!alpha)
        for (size_t i = 0; i < pixels; ++i) masks.rgba[i * 4 + 3] = 255;
    return masks;
}

CursorImage PictureOf(const CursorMasks &masks) {
    CursorImage image;
    image.xHotspot = masks.xHotspot;
    image.yHotspot = masks.yHotspot;
    // Masks that fail here give a picture without pixels that still carries the hot spot.
    if (masks.empty() || !masks.consistent()) return image;
    const uint32_t w = masks.width, h = masks.height;
    image.width = w;
    image.height = h;
    image.rgba.assign(static_cast<size_t>(w) * h * 4, 0);

    auto touchesXor = [&](uint32_t x, uint32_t y) {
        // Neighbours are clamped to the picture: x = 0 looks at columns 0 and 1 only.
        const uint32_t x0 = x ? x - 1 : 0, x1 = std::min(x + 1, w - 1);
        const uint32_t y0 = y ? y - 1 : 0, y1 = std::min(y + 1, h - 1);
        for (uint32_t ny = y0; ny <= y1; ++ny)
            for (uint32_t nx = x0; nx <= x1; ++nx)
                if (masks.xors(nx, ny)) return true;
        return false;
    };
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t *c = masks.color(x, y);
            uint8_t *p = image.pixel(x, y);
            if (masks.alpha) {
                // Transparent is all zeros, whatever colour the bits carried.
                if (c[3]) std::copy(c, c + 4, p);
            } else if (!masks.andBit(x, y)) {
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
                p[3] = 255;
            } else if (masks.xors(x, y)) {
                // The colour stays at the zeros assigned above, so this is opaque black.
                p[3] = 255;
            } else if (touchesXor(x, y)) {
                p[0] = p[1] = p[2] = p[3] = 255;
            }
        }
    }
    return image;
}

}  // namespace tirvale
