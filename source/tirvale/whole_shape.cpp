// The capture of the whole shape: each frame's mask as GetBitmapBits gives
// it and its colour as 32-bpp BGRA rows, top row first, whatever the
// screen's depth (ReadColor), every step of an animated cursor through
// GetCursorFrameInfo.
// It writes straight into the room it is given (a change slot that the
// capture alone writes), so that nothing is allocated in the hook; every
// size is checked against the room before anything is read into it. Both
// headers are written whole through their structs, reserved fields 0.
#include "whole_shape.h"

#include "platform/gdi_handles.h"

#include <algorithm>
#include <cstring>

namespace {

enum class Frame { kRead, kUnfit, kNeedsRoom, kFailed };

// One frame's bitmaps and what is already known of them.
struct FrameSource {
    const ICONINFO *info;
    const BitmapSize *mask;    // null: read with GetObjectA
    const BitmapSize *color;
    const uint8_t *maskBits;   // null: read with GetBitmapBits
    size_t maskBytes;
    const uint8_t *colorBits;  // null: read
    size_t colorBytes;
};

// Reads the colour of a cx x cy frame as 32-bpp BGRA rows, top row first. At
// 32 bpp a bitmap's own rows (GetBitmapBits) are already that, byte for byte:
// B, G, R, A, 4 bytes a pixel, no padding; so they are taken from what the
// record's capture read, when it holds them all, or read the same way, which
// under Wine costs a third of a screen DC and GetDIBits. Any other depth is
// converted by GetDIBits, so that no reader has to know the screen's format.
bool ReadColor(const FrameSource &src, const BitmapSize &color, uint32_t cx, uint32_t cy, uint32_t bytes,
                LazyScreenDC &dc, uint8_t *dest) {
    const HBITMAP hbm = src.info->hbmColor;
    if (color.bitsPixel == 32) {
        if (src.colorBits && src.colorBytes == bytes) {
            std::memcpy(dest, src.colorBits, bytes);
            return true;
        }
        return GetBitmapBits(hbm, static_cast<LONG>(bytes), dest) == static_cast<LONG>(bytes);
    }
    const HDC hdc = dc.get();
    if (!hdc) return false;
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof bmi);
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = static_cast<LONG>(cx);
    bmi.bmiHeader.biHeight = -static_cast<LONG>(cy);  // top row first
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    return GetDIBits(hdc, hbm, 0, cy, dest, &bmi, DIB_RGB_COLORS) == static_cast<int>(cy);
}

// Reads one frame into dest, which has room bytes. kUnfit: the form cannot
// carry it (its size, its mask's depth, or no room left of all a shape may
// have), and nothing is read; kNeedsRoom: only room is too small. The sizes
// come from GetObjectA, the byte counts from them through the form's own
// arithmetic, and the copies are bounded by those counts.
Frame ReadFrame(const FrameSource &src, uint16_t rate, LazyScreenDC &dc, uint8_t *dest, size_t room, bool allRoom,
                size_t *written) {
    const ICONINFO &info = *src.info;
    if (!info.hbmMask) return Frame::kUnfit;
    BitmapSize mask, color = {0, 0, 0};
    if (src.mask) {
        mask = *src.mask;
    } else if (!ReadBitmapSize(info.hbmMask, &mask)) {
        return Frame::kFailed;
    }
    const bool hasColor = info.hbmColor != nullptr;
    if (hasColor) {
        if (src.color) {
            color = *src.color;
        } else if (!ReadBitmapSize(info.hbmColor, &color)) {
            return Frame::kFailed;
        }
    }
    if (mask.bitsPixel != 1) return Frame::kUnfit;
    const uint32_t cx = mask.cx;
    uint32_t cy = mask.cy;
    if (hasColor) {
        if (color.cx != mask.cx || color.cy != mask.cy) return Frame::kUnfit;
    } else {
        if (cy % 2) return Frame::kUnfit;
        cy /= 2;  // AND rows over XOR rows
    }
    const uint32_t frameBytes = TIRVALE_FrameBytes(cx, cy, hasColor);
    if (!frameBytes) return Frame::kUnfit;
    if (frameBytes > room) return allRoom ? Frame::kUnfit : Frame::kNeedsRoom;
    const uint32_t maskBytes = TIRVALE_FrameMaskBytes(cx, cy, hasColor);
    const uint32_t colorBytes = TIRVALE_FrameColorBytes(cx, cy, hasColor);

    CursorFrameHeader header;
    std::memset(&header, 0, sizeof header);
    header.cbFrame = frameBytes;
    header.wFlags = static_cast<uint16_t>(hasColor ? CRF_MASK | CRF_COLOR : CRF_MASK);
    header.wRate = rate;
    header.xHotspot = static_cast<uint16_t>(info.xHotspot);
    header.yHotspot = static_cast<uint16_t>(info.yHotspot);
    header.cx = static_cast<uint16_t>(cx);
    header.cy = static_cast<uint16_t>(cy);
    header.cbMask = maskBytes;
    header.cbColor = colorBytes;
    std::memcpy(dest, &header, sizeof header);
    uint8_t *maskAt = dest + CURSOR_FRAME_HEADER_BYTES;
    if (src.maskBits && src.maskBytes == maskBytes) {
        std::memcpy(maskAt, src.maskBits, maskBytes);
    } else if (GetBitmapBits(info.hbmMask, static_cast<LONG>(maskBytes), maskAt) != static_cast<LONG>(maskBytes)) {
        return Frame::kFailed;
    }
    // The padding is part of what is compared: it must not keep old bytes.
    const uint32_t padded = (maskBytes + 3u) & ~3u;
    std::memset(maskAt + maskBytes, 0, padded - maskBytes);
    if (hasColor && !ReadColor(src, color, cx, cy, colorBytes, dc, maskAt + padded)) return Frame::kFailed;
    *written = frameBytes;
    return Frame::kRead;
}

void WriteHeader(uint8_t *dest, uint32_t cbShape, uint16_t flags, uint16_t frames, uint16_t steps) {
    CursorShapeHeader header;
    std::memset(&header, 0, sizeof header);
    header.dwMagic = CURSOR_SHAPE_MAGIC;
    header.cbShape = cbShape;
    header.wFlags = flags;
    header.cFrames = frames;
    header.cSteps = steps;
    std::memcpy(dest, &header, sizeof header);
}

}  // namespace
bool ReadBitmapSize(HBITMAP hbm, BitmapSize *size) {
    BITMAP bm;
    // sizeof, not 24: BITMAP is 32 bytes on 64-bit Windows and a shorter
    // request fails there.
    if (!GetObjectA(hbm, sizeof bm, &bm)) return false;
    *size = {static_cast<uint16_t>(bm.bmWidth), static_cast<uint16_t>(bm.bmHeight), bm.bmBitsPixel};
    return true;
}

bool ReadWholeShape(HCURSOR cursor, const CursorBitmaps &own, const ShapeRoom &rooms, uint32_t *bytes,
                    bool *inLarger) {
    const FrameSource still = {own.info,     &own.mask,     own.info->hbmColor ? &own.color : nullptr,
                               own.maskBits, own.maskBytes, own.colorBits,
                               own.colorBytes};
    uint8_t *dest = rooms.bytes;
    size_t room = std::min<size_t>(rooms.size, CURSOR_SHAPE_MAX_BYTES);
    bool allRoom = room == CURSOR_SHAPE_MAX_BYTES || !rooms.larger;
    *inLarger = false;
    // How many steps the cursor has, and the first one's frame. Where the
    // look-up or the call fails, the cursor is taken as still: frame 0.
    DWORD rate = 0, steps = 1;
    HCURSOR first = nullptr;
    const CursorFrameInfoProc frameInfo = LookUpCursorFrameInfo();
    if (frameInfo) first = frameInfo(cursor, 0, 0, &rate, &steps);
    if (!first || steps <= 1) {
        first = cursor;
        steps = 1;
        rate = 0;
    }
    const bool animated = steps > 1;
    const uint32_t carried = std::min<uint32_t>(steps, CURSOR_SHAPE_MAX_FRAMES);

    LazyScreenDC dc;
    size_t used = CURSOR_SHAPE_HEADER_BYTES;
    uint32_t frames = 0;
    for (uint32_t step = 0; step < carried; ++step) {
        HCURSOR handle = first;
        DWORD stepRate = rate, stepCount = steps;
        if (step > 0) {
            handle = frameInfo(cursor, 0, step, &stepRate, &stepCount);
            if (!handle) return false;
        }
        const uint16_t wRate = static_cast<uint16_t>(animated ? std::min<DWORD>(stepRate, 0xFFFF) : 0);
        size_t written = 0;
        Frame got;
        // A step other than the cursor itself: GetIconInfo's copies of its
        // bitmaps go on every path.
        ICONINFO info = {};
        const bool itself = handle == cursor;
        if (!itself && !GetIconInfo(handle, &info)) return false;
        const IconBitmaps copies(info);
        const FrameSource other = {&info, nullptr, nullptr, nullptr, 0, nullptr, 0};
        const FrameSource &from = itself ? still : other;
        got = ReadFrame(from, wRate, dc, dest + used, room - used, allRoom, &written);
        if (got == Frame::kNeedsRoom) {
            // The frames so far move to the larger room, and this one is
            // read there; nothing is read twice.
            uint8_t *larger = rooms.larger(rooms.context);
            if (!larger) return false;
            std::memcpy(larger, dest, used);
            dest = larger;
            room = CURSOR_SHAPE_MAX_BYTES;
            allRoom = true;
            *inLarger = true;
            got = ReadFrame(from, wRate, dc, dest + used, room - used, allRoom, &written);
        }
        if (got == Frame::kFailed) return false;
        if (got == Frame::kUnfit) break;
        used += written;
        ++frames;
    }
    uint16_t flags = animated ? CSF_ANIMATED : 0;
    if (frames < steps) flags |= CSF_FRAMES_CUT;
    WriteHeader(dest, static_cast<uint32_t>(used), flags, static_cast<uint16_t>(frames),
                static_cast<uint16_t>(std::min<DWORD>(steps, 0xFFFF)));
    *bytes = static_cast<uint32_t>(used);
    return true;
}

void WriteHiddenShape(uint8_t *dest) { WriteHeader(dest, CURSOR_SHAPE_HEADER_BYTES, 0, 0, 0); }
