#include "frame_bits.h"

#include "byte_reader.h"

namespace tirvale {

namespace {

// One bit of a 1-bpp bitmap whose rows are rowBytes long; MSB is leftmost.
bool Bit(const uint8_t *bits, size_t rowBytes, uint32_t x, uint32_t y) {
    return (bits[static_cast<size_t>(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1;
}

uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

void Put(CursorMasks &m, uint32_t x, uint32_t y, bool andBit, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const size_t i = m.index(x, y);
    m.andMask[i] = andBit ? 1 : 0;
    uint8_t *p = &m.rgba[i * 4];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

}  // namespace

void DecodeMonochromeBits(const uint8_t *mask, size_t rowBytes, CursorMasks &m) {
    for (uint32_t y = 0; y < m.height; ++y) {
        for (uint32_t x = 0; x < m.width; ++x) {
            const uint8_t v = Bit(mask, rowBytes, x, y + m.height) ? 255 : 0;
            Put(m, x, y, Bit(mask, rowBytes, x, y), v, v, v, 255);
        }
    }
}

void DecodeColorBits(const uint8_t *mask, size_t maskRowBytes, const ColorRows &c, CursorMasks &m) {
    const uint8_t *color = c.bits;
    const size_t rowBytes = c.rowBytes;
    const uint32_t rows = c.rows;

    // Any alpha at all means the alpha channel is the transparency; an
    // all-zero alpha channel is an old-style cursor that relies on its mask.
    if (c.bitsPixel == 32) {
        for (uint32_t y = 0; y < rows && !m.alpha; ++y)
            for (uint32_t x = 0; x < m.width && !m.alpha; ++x) m.alpha = color[y * rowBytes + x * 4 + 3] != 0;
    }
    if (m.alpha) {
        // Rows below the cut stay as TransparentMasks made them; an alpha
        // cursor's transparent is all zeros.
        for (size_t i = 0; i < m.andMask.size(); ++i) m.rgba[i * 4 + 3] = 0;
    }

    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t *row = color + y * rowBytes;
        for (uint32_t x = 0; x < m.width; ++x) {
            uint8_t r, g, b, a = 255;
            if (c.bitsPixel == 32) {
                b = row[x * 4];
                g = row[x * 4 + 1];
                r = row[x * 4 + 2];
                a = row[x * 4 + 3];
            } else if (c.bitsPixel == 24) {
                b = row[x * 3];
                g = row[x * 3 + 1];
                r = row[x * 3 + 2];
            } else {
                // 5-5-5 as the capture holds it (see record.h); the top bit
                // is unused.
                const unsigned v = ReadWord(row, x * 2u);
                r = Expand5((v >> 10) & 0x1F);
                g = Expand5((v >> 5) & 0x1F);
                b = Expand5(v & 0x1F);
            }
            if (m.alpha) {
                if (a)
                    Put(m, x, y, false, r, g, b, a);
                else
                    Put(m, x, y, true, 0, 0, 0, 0);
            } else {
                Put(m, x, y, Bit(mask, maskRowBytes, x, y), r, g, b, 255);
            }
        }
    }
}

}  // namespace tirvale
