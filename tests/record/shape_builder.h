// Building whole shapes byte by byte for the tests, from the layout that
// tirvale/record.h documents and independently of the library's reading:
// a 32-byte shape header, then each frame's 32-byte header, its mask padded
// to 4 bytes and its 32-bpp BGRA colour.
#pragma once

#include <tirvale/record.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace record_test {

struct FrameSpec {
    uint16_t flags = CRF_MASK | CRF_COLOR;
    uint16_t rate = 0;
    uint16_t xHotspot = 0, yHotspot = 0;
    uint16_t cx = 0, cy = 0;
    std::vector<uint8_t> mask;   // as the frame holds it, before the padding
    std::vector<uint8_t> color;  // cx * cy * 4 bytes, B G R A
    int64_t cbMask = -1, cbColor = -1, cbFrame = -1;  // -1: what the bytes make
};

struct ShapeSpec {
    uint32_t magic = CURSOR_SHAPE_MAGIC;
    uint16_t flags = 0;
    int steps = -1;  // -1: the number of frames
    std::vector<FrameSpec> frames;
    int64_t cbShape = -1;  // -1: what the bytes make
};

inline void PutLe(std::vector<uint8_t> &out, size_t at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline std::vector<uint8_t> BuildShape(const ShapeSpec &s) {
    std::vector<uint8_t> out(CURSOR_SHAPE_HEADER_BYTES, 0);
    for (const FrameSpec &f : s.frames) {
        const size_t at = out.size();
        const size_t paddedMask = (f.mask.size() + 3) / 4 * 4;
        out.resize(at + CURSOR_FRAME_HEADER_BYTES + paddedMask);
        out.insert(out.end(), f.color.begin(), f.color.end());
        const size_t frameBytes = out.size() - at;
        PutLe(out, at, f.cbFrame < 0 ? frameBytes : static_cast<uint64_t>(f.cbFrame), 4);
        PutLe(out, at + 4, f.flags, 2);
        PutLe(out, at + 6, f.rate, 2);
        PutLe(out, at + 8, f.xHotspot, 2);
        PutLe(out, at + 10, f.yHotspot, 2);
        PutLe(out, at + 12, f.cx, 2);
        PutLe(out, at + 14, f.cy, 2);
        PutLe(out, at + 16, f.cbMask < 0 ? f.mask.size() : static_cast<uint64_t>(f.cbMask), 4);
        PutLe(out, at + 20, f.cbColor < 0 ? f.color.size() : static_cast<uint64_t>(f.cbColor), 4);
        std::copy(f.mask.begin(), f.mask.end(), out.begin() + static_cast<long>(at + CURSOR_FRAME_HEADER_BYTES));
    }
    PutLe(out, 0, s.magic, 4);
    PutLe(out, 4, s.cbShape < 0 ? out.size() : static_cast<uint64_t>(s.cbShape), 4);
    PutLe(out, 12, s.flags, 2);
    PutLe(out, 14, s.frames.size(), 2);
    PutLe(out, 16, s.steps < 0 ? s.frames.size() : static_cast<uint64_t>(s.steps), 2);
    return out;
}

// 1-bpp rows of a frame's mask, each in whole 16-bit words, from a
// function of the pixel.
inline std::vector<uint8_t> MaskRows(uint32_t cx, uint32_t rows, const std::function<bool(uint32_t, uint32_t)> &bit) {
    const size_t rowBytes = 2 * ((cx + 15) / 16);
    std::vector<uint8_t> out(rowBytes * rows, 0);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < cx; ++x)
            if (bit(x, y)) out[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return out;
}

// A colour frame whose BGRA comes from a function of the pixel, and whose
// AND mask is 1 where andBit says.
inline FrameSpec ColorFrame(uint16_t cx, uint16_t cy, const std::function<uint32_t(uint32_t, uint32_t)> &argb,
                            const std::function<bool(uint32_t, uint32_t)> &andBit = nullptr) {
    FrameSpec f;
    f.cx = cx, f.cy = cy;
    f.mask = MaskRows(cx, cy, andBit ? andBit : [](uint32_t, uint32_t) { return false; });
    for (uint32_t y = 0; y < cy; ++y)
        for (uint32_t x = 0; x < cx; ++x) {
            const uint32_t v = argb(x, y);
            f.color.push_back(static_cast<uint8_t>(v));
            f.color.push_back(static_cast<uint8_t>(v >> 8));
            f.color.push_back(static_cast<uint8_t>(v >> 16));
            f.color.push_back(static_cast<uint8_t>(v >> 24));
        }
    return f;
}

// A monochrome frame: AND rows over XOR rows.
inline FrameSpec MonoFrame(uint16_t cx, uint16_t cy, const std::function<bool(uint32_t, uint32_t)> &andBit,
                           const std::function<bool(uint32_t, uint32_t)> &xorBit) {
    FrameSpec f;
    f.flags = CRF_MASK;
    f.cx = cx, f.cy = cy;
    f.mask = MaskRows(cx, 2u * cy, [&](uint32_t x, uint32_t y) { return y < cy ? andBit(x, y) : xorBit(x, y - cy); });
    return f;
}

}  // namespace record_test
