// Internal: what each pixel of a cursor does, from its bits as a record or
// a whole shape holds them. Both decoders call these once the sizes are
// known to lie inside the data; m comes sized and transparent
// (TransparentMasks).
#pragma once

#include <tirvale/record/cursor_masks.h>

#include <cstddef>
#include <cstdint>

namespace tirvale {

// A monochrome cursor: m.height AND rows, then as many XOR rows, 1 bpp,
// most significant bit leftmost.
void DecodeMonochromeBits(const uint8_t *mask, size_t rowBytes, CursorMasks &m);

// Colour rows at 16 (5-5-5), 24 (B, G, R) or 32 bpp (B, G, R, A), top row
// first; rows below `rows` stay transparent. Any alpha at all makes an
// alpha cursor; otherwise the AND mask (m.width x m.height) applies.
struct ColorRows {
    const uint8_t *bits;
    size_t rowBytes;
    uint32_t rows;
    uint16_t bitsPixel;
};
void DecodeColorBits(const uint8_t *mask, size_t maskRowBytes, const ColorRows &color, CursorMasks &m);

}  // namespace tirvale
