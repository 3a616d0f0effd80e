// A cursor as the screen sees it: what each pixel does, before anything is
// drawn. The picture (CursorImage) is made from it; the cursor formats that
// can invert (.cur, RFB's AND/XOR cursor, RDP pointers) are written from it.
#pragma once

#include <tirvale/record/cursor_image.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tirvale {

// Two kinds, as on Windows:
//
//   alpha cursor (alpha true): rgba is straight RGBA and is blended onto the
//     screen; nothing inverts. andMask is 1 exactly where alpha is 0.
//   masked cursor (alpha false): each screen pixel becomes
//     (screen AND andMask) XOR colour, colour being rgba's red, green and
//     blue (its alpha is 255 and means nothing):
//       AND 0            the colour, opaque
//       AND 1, black     transparent
//       AND 1, colour    the colour XORed onto the screen; white inverts it
//
// Rows that a record's cut colour block does not hold are AND 1 over black:
// transparent, in both kinds.
struct CursorMasks {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t xHotspot = 0;  // as in CursorImage: may lie outside the image
    uint16_t yHotspot = 0;
    bool alpha = false;
    std::vector<uint8_t> andMask;  // one byte a pixel, 0 or 1, top row first
    std::vector<uint8_t> rgba;     // 4 bytes a pixel, top row first

    bool empty() const { return width == 0 || height == 0; }
    size_t index(uint32_t x, uint32_t y) const { return static_cast<size_t>(y) * width + x; }
    bool andBit(uint32_t x, uint32_t y) const { return andMask[index(x, y)] != 0; }
    const uint8_t *color(uint32_t x, uint32_t y) const { return &rgba[index(x, y) * 4]; }
    // The pixel changes what lies under it instead of covering it.
    bool xors(uint32_t x, uint32_t y) const {
        const uint8_t *c = color(x, y);
        return !alpha && andBit(x, y) && (c[0] | c[1] | c[2]);
    }
    // Sizes agree with each other; every reader here checks it first.
    bool consistent() const {
        const size_t pixels = static_cast<size_t>(width) * height;
        return andMask.size() == pixels && rgba.size() == pixels * 4;
    }
};

// Formats without alpha show an alpha cursor's pixel, opaque, where its
// alpha is at least half (128 or more), and leave it transparent elsewhere.
inline bool ShownWithoutAlpha(uint8_t alpha) { return alpha >= 128; }

// Masks of the given size with every pixel transparent.
CursorMasks TransparentMasks(uint32_t width, uint32_t height, bool alpha);

// The picture of a cursor: alpha cursors as they are; masked cursors with
// their colours opaque and transparent pixels clear. A picture cannot change
// what lies under it, so a pixel that XORs is drawn opaque black, and every
// transparent pixel touching one (of its eight neighbours) opaque white: an
// outline that keeps the shape visible on dark and light backgrounds alike.
// Inconsistent masks give an empty picture.
CursorImage PictureOf(const CursorMasks &masks);

}  // namespace tirvale
