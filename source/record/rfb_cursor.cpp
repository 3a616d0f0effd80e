#include <tirvale/record/rfb_cursor.h>

#include "byte_writer.h"

namespace tirvale {

namespace {

bool Fail(std::string *error, std::vector<uint8_t> *out, const std::string &why) {
    out->clear();
    if (error) *error = why;
    return false;
}

bool FormatUsable(const RfbPixelFormat &f, std::string *why) {
    if (!f.trueColor) return *why = "colour-map pixel formats are not encoded", false;
    if (f.bitsPerPixel != 8 && f.bitsPerPixel != 16 && f.bitsPerPixel != 32)
        return *why = "bits per pixel must be 8, 16 or 32", false;
    auto fits = [&](uint16_t max, uint8_t shift) {
        uint64_t bits = 0;
        while ((1ull << bits) <= max) ++bits;  // bits that max spans
        return max != 0 && (static_cast<uint64_t>(max) & (max + 1ull)) == 0 && shift + bits <= f.bitsPerPixel;
    };
    if (!fits(f.redMax, f.redShift) || !fits(f.greenMax, f.greenShift) || !fits(f.blueMax, f.blueShift))
        return *why = "each colour max must be 2^n - 1 and fit, shifted, in the pixel", false;
    return true;
}

uint32_t Scale(uint8_t v, uint16_t max) { return (static_cast<uint32_t>(v) * max + 127) / 255; }

void PutValue(std::vector<uint8_t> &out, const RfbPixelFormat &f, uint32_t v) {
    if (f.bitsPerPixel == 8)
        out.push_back(static_cast<uint8_t>(v));
    else if (f.bitsPerPixel == 16)
        f.bigEndian ? PutBe16(out, v) : PutLe16(out, v);
    else
        f.bigEndian ? PutBe32(out, v) : PutLe32(out, v);
}

// Checks shared by all three; a hidden pointer passes (and needs no more).
bool Usable(const CursorMasks &m, std::vector<uint8_t> *out, std::string *error) {
    out->clear();
    if (m.empty()) return true;
    if (!m.consistent()) return Fail(error, out, "the cursor's masks do not match its size");
    if (m.width > 0xFFFF || m.height > 0xFFFF) return Fail(error, out, "the cursor is larger than 65535 pixels");
    if (m.xHotspot >= m.width || m.yHotspot >= m.height)
        return Fail(error, out,
                    "the hot spot " + std::to_string(m.xHotspot) + "," + std::to_string(m.yHotspot) +
                        " lies outside the " + std::to_string(m.width) + "x" + std::to_string(m.height) +
                        " image, and RFB can only place it inside");
    return true;
}

void PutHeader(std::vector<uint8_t> &out, const CursorMasks &m, int32_t encoding) {
    const bool hidden = m.empty();
    PutBe16(out, hidden ? 0 : m.xHotspot);
    PutBe16(out, hidden ? 0 : m.yHotspot);
    PutBe16(out, hidden ? 0 : m.width);
    PutBe16(out, hidden ? 0 : m.height);
    PutBe32(out, static_cast<uint32_t>(encoding));
}

}  // namespace

void PutRfbPixel(std::vector<uint8_t> &out, const RfbPixelFormat &f, uint8_t r, uint8_t g, uint8_t b) {
    PutValue(out, f,
             Scale(r, f.redMax) << f.redShift | Scale(g, f.greenMax) << f.greenShift | Scale(b, f.blueMax) << f.blueShift);
}

bool MakeRfbCursorParts(const CursorMasks &masks, const RfbPixelFormat &serverFormat, RfbCursorParts *parts,
                        std::string *error) {
    *parts = RfbCursorParts();
    std::vector<uint8_t> unused;
    std::string why;
    if (!FormatUsable(serverFormat, &why)) return Fail(error, &unused, why);
    if (!Usable(masks, &unused, error)) return false;
    if (masks.empty()) {
        parts->width = parts->height = 1;
        parts->mask.assign(1, 0);
        parts->alphaSource.assign(1, 0);
        PutRfbPixel(parts->richSource, serverFormat, 0, 0, 0);
        return true;
    }
    const CursorImage picture = PictureOf(masks);
    const uint32_t w = picture.width, h = picture.height;
    parts->width = static_cast<uint16_t>(w);
    parts->height = static_cast<uint16_t>(h);
    parts->xhot = masks.xHotspot;
    parts->yhot = masks.yHotspot;
    const size_t rowBytes = (w + 7) / 8;
    parts->mask.assign(rowBytes * h, 0);
    parts->alphaSource.reserve(static_cast<size_t>(w) * h);
    parts->richSource.reserve(static_cast<size_t>(w) * h * (serverFormat.bitsPerPixel / 8u));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t *p = picture.pixel(x, y);
            PutRfbPixel(parts->richSource, serverFormat, p[0], p[1], p[2]);
            parts->alphaSource.push_back(p[3]);
            if (ShownWithoutAlpha(p[3])) parts->mask[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        }
    return true;
}

bool EncodeRfbCursor(const CursorMasks &masks, const RfbPixelFormat &format, std::vector<uint8_t> *out,
                     std::string *error) {
    out->clear();
    RfbCursorParts parts;
    if (!MakeRfbCursorParts(masks, format, &parts, error)) return false;
    PutHeader(*out, masks, kRfbEncodingCursor);
    if (masks.empty()) return true;
    out->insert(out->end(), parts.richSource.begin(), parts.richSource.end());
    out->insert(out->end(), parts.mask.begin(), parts.mask.end());
    return true;
}

bool EncodeRfbCursorWithAlpha(const CursorMasks &masks, std::vector<uint8_t> *out, std::string *error) {
    if (!Usable(masks, out, error)) return false;
    PutHeader(*out, masks, kRfbEncodingCursorWithAlpha);
    // The pixels' encoding comes even at 0 x 0: a viewer reads it before
    // it looks at the size, so without it the next rectangle's bytes would
    // be taken for it.
    PutBe32(*out, static_cast<uint32_t>(kRfbEncodingRaw));
    if (masks.empty()) return true;
    const CursorImage picture = PictureOf(masks);
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
        const uint8_t a = picture.rgba[i + 3];
        for (int k = 0; k < 3; ++k) out->push_back(Premultiplied(picture.rgba[i + k], a));
        out->push_back(static_cast<uint8_t>(a));
    }
    return true;
}

bool EncodeRfbVmwareCursor(const CursorMasks &masks, const RfbPixelFormat &format, std::vector<uint8_t> *out,
                           std::string *error) {
    std::string why;
    if (!FormatUsable(format, &why)) return Fail(error, out, why);
    if (!Usable(masks, out, error)) return false;
    PutHeader(*out, masks, kRfbEncodingVmwareCursor);
    // The cursor type and its padding byte come even at 0 x 0, as the
    // encoding's data always starts with them.
    out->push_back(0);  // classic: AND and XOR masks
    out->push_back(0);
    if (masks.empty()) return true;
    const uint32_t w = masks.width, h = masks.height;
    // AND 1 keeps every bit of the screen's pixel, so it is all ones.
    const uint32_t ones = format.bitsPerPixel == 32 ? 0xFFFFFFFFu : (1u << format.bitsPerPixel) - 1;
    auto opaque = [&](uint32_t x, uint32_t y) {
        return masks.alpha ? ShownWithoutAlpha(masks.color(x, y)[3]) : !masks.andBit(x, y);
    };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) PutValue(*out, format, opaque(x, y) ? 0 : ones);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t *c = masks.color(x, y);
            if (masks.alpha && !opaque(x, y))
                PutValue(*out, format, 0);
            else
                PutRfbPixel(*out, format, c[0], c[1], c[2]);
        }
    return true;
}

bool EncodeRfbVmwareAlphaCursor(const CursorMasks &masks, std::vector<uint8_t> *out, std::string *error) {
    if (!Usable(masks, out, error)) return false;
    PutHeader(*out, masks, kRfbEncodingVmwareCursor);
    out->push_back(1);  // alpha: RGBA bytes
    out->push_back(0);
    if (masks.empty()) return true;
    // Straight colour: the viewers that take this type hand the bytes to
    // their toolkit as a straight RGBA image.
    const CursorImage picture = PictureOf(masks);
    out->insert(out->end(), picture.rgba.begin(), picture.rgba.end());
    return true;
}

}  // namespace tirvale
