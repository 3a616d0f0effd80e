// The alpha cursor that cursor_window shows (color32, color96), pixel by
// pixel, so that a host test can check what a capture of it decodes to.
#pragma once

#include <cmath>
#include <cstdint>

namespace alpha_cursor {

// A ring (size 32) or a cross (larger sizes) of changing colours and
// opacity. Returns 0 outside the shape, else ARGB as a 32-bpp DIB holds it:
// straight alpha, not premultiplied, as an icon's or cursor's ARGB bitmap
// is (the system premultiplies when it draws).
inline uint32_t Argb(int size, int x, int y) {
    const double c = (size - 1) / 2.0;
    bool inside;
    if (size == 32) {
        const double r = std::sqrt((x - c) * (x - c) + (y - c) * (y - c));
        inside = r >= 5 && r <= 15;
    } else {
        inside = std::abs(x - c) < size / 8.0 || std::abs(y - c) < size / 6.0;
    }
    if (!inside) return 0;
    const uint32_t a = static_cast<uint32_t>(96 + (x * 159) / (size - 1));
    const uint32_t r = static_cast<uint32_t>(255 * y / (size - 1));
    const uint32_t g = static_cast<uint32_t>(255 * x / (size - 1));
    const uint32_t b = static_cast<uint32_t>(128 + (x ^ y) % 128);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace alpha_cursor
