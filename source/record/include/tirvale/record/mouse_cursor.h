// A cursor as premultiplied BGRA with a stride and a hot spot: what
// consumers in the style of WebRTC's MouseCursor take (a 32-bit BGRA
// DesktopFrame and a hot spot), ready to copy row by row.
//
// Made from the picture (PictureOf): straight alpha is multiplied in, so
// a transparent pixel is all zeros. Inverting pixels are drawn as the
// picture draws them (black with a white outline), since such consumers
// blend and cannot invert. The capture's cut rows are transparent.
#pragma once

#include <tirvale/record/cursor_masks.h>

#include <cstdint>
#include <vector>

namespace tirvale {

struct MouseCursorImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;  // bytes from one row to the next
    // As in CursorImage: unsigned, and it may lie outside the image.
    uint16_t xHotspot = 0;
    uint16_t yHotspot = 0;
    // stride * height bytes, top row first: blue, green, red, alpha, each
    // colour premultiplied by the alpha.
    std::vector<uint8_t> bgra;

    bool empty() const { return width == 0 || height == 0; }
};

// Empty (0 x 0) for a hidden pointer or inconsistent masks.
MouseCursorImage MakeMouseCursorImage(const CursorMasks &masks);

}  // namespace tirvale
