#include <tirvale/record/cur_file.h>

#include <tirvale/record/file_output.h>
#include "byte_reader.h"

#include <tirvale/record.h>

#include <cstdio>

namespace tirvale {

namespace {

constexpr size_t kDirBytes = 6;
constexpr size_t kEntryBytes = 16;
constexpr size_t kInfoHeaderBytes = 40;
constexpr uint16_t kTypeCursor = 2;

void PutWord(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutDword(std::vector<uint8_t> &out, uint32_t v) {
    PutWord(out, v & 0xFFFFu);
    PutWord(out, v >> 16);
}

// Directory entries hold sizes in one byte, 0 meaning 256; larger images
// rely on the bitmap header, which is what readers take as the truth.
uint8_t EntrySize(uint32_t side) { return side < 256 ? static_cast<uint8_t>(side) : 0; }

// A .cur image holds device-independent rows: the AND mask at 1 bpp.
uint32_t AndRowBytes(uint32_t width) { return static_cast<uint32_t>(TIRVALE_DibRowBytes(width, 1)); }

bool Fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

CursorMasks MasksOf(const CursorImage &image) {
    CursorMasks masks;
    if (image.empty() || image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) return masks;
    masks.width = image.width;
    masks.height = image.height;
    masks.xHotspot = image.xHotspot;
    masks.yHotspot = image.yHotspot;
    masks.alpha = true;
    masks.rgba = image.rgba;
    masks.andMask.resize(static_cast<size_t>(image.width) * image.height);
    for (size_t i = 0; i < masks.andMask.size(); ++i) masks.andMask[i] = image.rgba[i * 4 + 3] == 0;
    return masks;
}

}  // namespace

std::vector<uint8_t> EncodeCur(const CursorImage &image) { return EncodeCur(MasksOf(image)); }

std::vector<uint8_t> EncodeCur(const CursorMasks &image) {
    std::vector<uint8_t> out;
    const uint32_t w = image.width, h = image.height;
    if (image.empty() || !image.consistent() || w > 0xFFFF || h > 0xFFFF) return out;
    const uint32_t andRow = AndRowBytes(w);
    const uint64_t bitsBytes = static_cast<uint64_t>(w) * h * 4 + static_cast<uint64_t>(andRow) * h;
    if (bitsBytes + kInfoHeaderBytes > 0x7FFFFFFF) return out;
    const uint32_t resBytes = static_cast<uint32_t>(kInfoHeaderBytes + bitsBytes);
    out.reserve(kDirBytes + kEntryBytes + resBytes);

    PutWord(out, 0);
    PutWord(out, kTypeCursor);
    PutWord(out, 1);

    out.push_back(EntrySize(w));
    out.push_back(EntrySize(h));
    out.push_back(0);  // no palette
    out.push_back(0);
    PutWord(out, image.xHotspot);  // a cursor entry keeps its hot spot where
    PutWord(out, image.yHotspot);  // an icon entry has planes and bit count
    PutDword(out, resBytes);
    PutDword(out, static_cast<uint32_t>(kDirBytes + kEntryBytes));

    PutDword(out, kInfoHeaderBytes);
    PutDword(out, w);
    PutDword(out, 2 * h);  // XOR image and AND mask, one above the other
    PutWord(out, 1);
    PutWord(out, 32);
    PutDword(out, 0);  // BI_RGB
    PutDword(out, static_cast<uint32_t>(bitsBytes));
    for (int i = 0; i < 4; ++i) PutDword(out, 0);

    for (uint32_t y = h; y-- > 0;) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t *p = image.color(x, y);
            // Alpha: a transparent pixel's colour is zero. Masked: the XOR
            // colour as it is, and no alpha anywhere.
            const bool clear = image.alpha && p[3] == 0;
            out.push_back(clear ? 0 : p[2]);
            out.push_back(clear ? 0 : p[1]);
            out.push_back(clear ? 0 : p[0]);
            out.push_back(image.alpha ? p[3] : 0);
        }
    }
    for (uint32_t y = h; y-- > 0;) {
        const size_t row = out.size();
        out.resize(row + andRow, 0);
        for (uint32_t x = 0; x < w; ++x)
            if (image.andBit(x, y)) out[row + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
    return out;
}

bool WriteCurFile(const FilePath &path, const CursorMasks &masks, std::string *error) {
    const std::vector<uint8_t> bytes = EncodeCur(masks);
    if (bytes.empty())
        return Fail(error, "cannot write " + path.utf8() + ": " +
                               (masks.empty() ? "the cursor is empty" : "the cursor is too large for a .cur file"));
    return WriteFileSafely(path, bytes, error);
}

bool WriteCurFile(const FilePath &path, const CursorImage &image, std::string *error) {
    return WriteCurFile(path, MasksOf(image), error);
}

bool DecodeCur(const uint8_t *data, size_t size, CursorImage *image, std::string *error) {
    CursorMasks masks;
    const bool ok = DecodeCurMasks(data, size, &masks, error);
    *image = ok ? PictureOf(masks) : CursorImage();
    return ok;
}

bool DecodeCurMasks(const uint8_t *data, size_t size, CursorMasks *image, std::string *error) {
    *image = CursorMasks();
    if (!data || size < kDirBytes + kEntryBytes) return Fail(error, "shorter than a cursor directory and one entry");
    if (ReadWord(data, 0) != 0 || ReadWord(data, 2) != kTypeCursor) return Fail(error, "not a cursor file (type 2)");
    if (ReadWord(data, 4) == 0) return Fail(error, "the directory lists no image");

    const uint16_t xHotspot = ReadWord(data, kDirBytes + 4);
    const uint16_t yHotspot = ReadWord(data, kDirBytes + 6);
    const uint64_t resBytes = ReadDword(data, kDirBytes + 8);
    const uint64_t offset = ReadDword(data, kDirBytes + 12);
    if (offset > size || resBytes > size - offset) return Fail(error, "the image lies beyond the end of the file");
    const uint8_t *res = data + offset;
    if (resBytes < kInfoHeaderBytes) return Fail(error, "the image is shorter than a bitmap header");

    const uint32_t headerBytes = ReadDword(res, 0);
    const int32_t width = static_cast<int32_t>(ReadDword(res, 4));
    const int32_t height2 = static_cast<int32_t>(ReadDword(res, 8));
    if (headerBytes < kInfoHeaderBytes || headerBytes > resBytes) return Fail(error, "bad bitmap header size");
    if (width <= 0 || width > 0xFFFF || height2 <= 0 || height2 % 2 || height2 / 2 > 0xFFFF)
        return Fail(error, "bad bitmap size");
    if (ReadWord(res, 12) != 1 || ReadWord(res, 14) != 32 || ReadDword(res, 16) != 0)
        return Fail(error, "only uncompressed 32-bpp images are read");

    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height2 / 2);
    const uint64_t xorBytes = static_cast<uint64_t>(w) * h * 4;
    const uint64_t andRow = AndRowBytes(w);
    if (headerBytes + xorBytes + andRow * h > resBytes) return Fail(error, "the bits run beyond the image");
    const uint8_t *xorBits = res + headerBytes;
    const uint8_t *andBits = xorBits + xorBytes;

    bool useAlpha = false;
    for (uint64_t i = 3; i < xorBytes && !useAlpha; i += 4) useAlpha = xorBits[i] != 0;

    *image = TransparentMasks(w, h, useAlpha);
    image->xHotspot = xHotspot;
    image->yHotspot = yHotspot;
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t fileRow = h - 1 - y;
        const uint8_t *src = xorBits + static_cast<size_t>(fileRow) * w * 4;
        const uint8_t *andSrc = andBits + static_cast<size_t>(fileRow) * andRow;
        for (uint32_t x = 0; x < w; ++x) {
            const bool andBit = (andSrc[x / 8] >> (7 - x % 8)) & 1;
            const size_t i = image->index(x, y);
            uint8_t *p = &image->rgba[i * 4];
            const uint8_t alpha = src[x * 4 + 3];
            if (useAlpha && alpha == 0) continue;
            image->andMask[i] = useAlpha ? 0 : andBit;
            p[0] = src[x * 4 + 2];
            p[1] = src[x * 4 + 1];
            p[2] = src[x * 4];
            p[3] = useAlpha ? alpha : 255;
        }
    }
    return true;
}

}  // namespace tirvale
