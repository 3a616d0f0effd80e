// A cursor as a picture: what a record decodes to and a .cur file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tirvale {

// Straight (not premultiplied) RGBA, 4 bytes a pixel, top row first, rows
// packed with no padding. An empty image (0 x 0) stands for a hidden pointer.
struct CursorImage {
    uint32_t width = 0;
    uint32_t height = 0;
    // Unsigned and 16 bits wide, as a record and a .cur file store them; it
    // may lie outside the image.
    uint16_t xHotspot = 0;
    uint16_t yHotspot = 0;
    std::vector<uint8_t> rgba;

    bool empty() const { return width == 0 || height == 0; }
    const uint8_t *pixel(uint32_t x, uint32_t y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    uint8_t *pixel(uint32_t x, uint32_t y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

inline bool operator==(const CursorImage &a, const CursorImage &b) {
    return a.width == b.width && a.height == b.height && a.xHotspot == b.xHotspot && a.yHotspot == b.yHotspot &&
           a.rgba == b.rgba;
}
inline bool operator!=(const CursorImage &a, const CursorImage &b) { return !(a == b); }

// A straight colour channel times its alpha, rounded to the nearest: what
// the premultiplied outputs hold.
inline uint8_t Premultiplied(uint8_t value, uint8_t alpha) {
    return static_cast<uint8_t>((static_cast<unsigned>(value) * alpha + 127) / 255);
}

}  // namespace tirvale
