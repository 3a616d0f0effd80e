#include "record_decode.h"

#include "record_bytes.h"

#include <algorithm>

namespace tirvale {

namespace {

// What one pixel does before inverting pixels are given their look.
enum class Ink : uint8_t { kClear, kPaint, kInvert };

struct Canvas {
    CursorImage &image;
    std::vector<Ink> ink;

    void Paint(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        // Transparent is all zeros, whatever colour the bits carried.
        uint8_t *p = image.pixel(x, y);
        p[0] = a ? r : 0;
        p[1] = a ? g : 0;
        p[2] = a ? b : 0;
        p[3] = a;
        ink[static_cast<size_t>(y) * image.width + x] = a ? Ink::kPaint : Ink::kClear;
    }
    void Invert(uint32_t x, uint32_t y) { ink[static_cast<size_t>(y) * image.width + x] = Ink::kInvert; }

    void DrawInverting() {
        const uint32_t w = image.width, h = image.height;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const Ink here = ink[static_cast<size_t>(y) * w + x];
                uint8_t *p = image.pixel(x, y);
                if (here == Ink::kInvert) {
                    p[0] = p[1] = p[2] = 0;
                    p[3] = 255;
                } else if (here == Ink::kClear && TouchesInverting(x, y)) {
                    p[0] = p[1] = p[2] = p[3] = 255;
                }
            }
        }
    }

    bool TouchesInverting(uint32_t x, uint32_t y) const {
        const uint32_t x0 = x ? x - 1 : 0, x1 = std::min(x + 1, image.width - 1);
        const uint32_t y0 = y ? y - 1 : 0, y1 = std::min(y + 1, image.height - 1);
        for (uint32_t ny = y0; ny <= y1; ++ny)
            for (uint32_t nx = x0; nx <= x1; ++nx)
                if (ink[static_cast<size_t>(ny) * image.width + nx] == Ink::kInvert) return true;
        return false;
    }
};

// One bit of a 1-bpp bitmap whose rows are rowBytes long; MSB is leftmost.
bool Bit(const uint8_t *bits, size_t rowBytes, uint32_t x, uint32_t y) {
    return (bits[static_cast<size_t>(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1;
}

uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t Expand6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

void DecodeMonochrome(const uint8_t *data, const RecordHeader &h, Canvas &canvas) {
    const uint8_t *mask = data + kHeaderBytes;
    const size_t rowBytes = static_cast<size_t>(MaskRowBytes(h.cxMask));
    const uint32_t height = canvas.image.height;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < canvas.image.width; ++x) {
            const bool andBit = Bit(mask, rowBytes, x, y);
            const bool xorBit = Bit(mask, rowBytes, x, y + height);
            if (andBit && xorBit)
                canvas.Invert(x, y);
            else if (andBit)
                canvas.Paint(x, y, 0, 0, 0, 0);
            else if (xorBit)
                canvas.Paint(x, y, 255, 255, 255, 255);
            else
                canvas.Paint(x, y, 0, 0, 0, 255);
        }
    }
}

void DecodeColour(const uint8_t *data, const RecordCheck &check, Canvas &canvas) {
    const RecordHeader &h = check.header;
    const uint8_t *mask = data + kHeaderBytes;
    const size_t maskRowBytes = static_cast<size_t>(MaskRowBytes(h.cxMask));
    const uint8_t *colour = data + check.colourOffset;
    const size_t rowBytes = static_cast<size_t>(DeviceRowBytes(h.cxColor, h.cBitsColor));
    const uint32_t width = canvas.image.width;
    const uint32_t rows = check.colourRowsPresent;

    // Any alpha at all means the alpha channel is the transparency; an
    // all-zero alpha channel is an old-style cursor that relies on its mask.
    bool useAlpha = false;
    if (h.cBitsColor == 32) {
        for (uint32_t y = 0; y < rows && !useAlpha; ++y)
            for (uint32_t x = 0; x < width && !useAlpha; ++x) useAlpha = colour[y * rowBytes + x * 4 + 3] != 0;
    }

    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t *row = colour + y * rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t r, g, b, a = 255;
            if (h.cBitsColor == 32) {
                b = row[x * 4];
                g = row[x * 4 + 1];
                r = row[x * 4 + 2];
                a = row[x * 4 + 3];
            } else if (h.cBitsColor == 24) {
                b = row[x * 3];
                g = row[x * 3 + 1];
                r = row[x * 3 + 2];
            } else {
                const unsigned v = ReadWord(row, x * 2u);
                r = Expand5(v >> 11);
                g = Expand6((v >> 5) & 0x3F);
                b = Expand5(v & 0x1F);
            }
            if (useAlpha) {
                canvas.Paint(x, y, r, g, b, a);
            } else if (!Bit(mask, maskRowBytes, x, y)) {
                canvas.Paint(x, y, r, g, b, 255);
            } else if (r | g | b) {
                canvas.Invert(x, y);
            } else {
                canvas.Paint(x, y, 0, 0, 0, 0);
            }
        }
    }
}

}  // namespace

bool DecodeRecord(const uint8_t *data, size_t size, CursorImage *image, RecordCheck *checkOut) {
    *image = CursorImage();
    RecordCheck check = ValidateRecord(data, size);
    const bool ok = check.valid;
    if (ok && check.kind != RecordKind::kHidden) {
        const RecordHeader &h = check.header;
        image->xHotspot = h.xHotspot;
        image->yHotspot = h.yHotspot;
        if (check.kind == RecordKind::kMonochrome) {
            image->width = h.cxMask;
            image->height = h.cyMask / 2u;
        } else {
            image->width = h.cxColor;
            image->height = h.cyColor;
        }
        const size_t pixels = static_cast<size_t>(image->width) * image->height;
        image->rgba.assign(pixels * 4, 0);
        Canvas canvas{*image, std::vector<Ink>(pixels, Ink::kClear)};
        if (check.kind == RecordKind::kMonochrome)
            DecodeMonochrome(data, h, canvas);
        else
            DecodeColour(data, check, canvas);
        canvas.DrawInverting();
    } else if (ok) {
        image->xHotspot = check.header.xHotspot;
        image->yHotspot = check.header.yHotspot;
    }
    if (checkOut) *checkOut = std::move(check);
    return ok;
}

}  // namespace tirvale
