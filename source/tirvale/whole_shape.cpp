// The capture of the whole shape: each frame's mask as GetBitmapBits gives
// it and its colour as 32-bpp BGRA rows, top row first, whatever the
// screen's depth (ReadColour), every step of an animated cursor through
// GetCursorFrameInfo.
// It writes straight into the block's unpublished slot, so that nothing is
// allocated in the hook and a published shape is never copied; every size is
// checked against the slot's room before anything is read into it.
#include "whole_shape.h"

#include "platform/gdi_handles.h"

#include <algorithm>
#include <cstring>

namespace {

// What the controller gets where the block cannot be had: the hidden pointer.
const CursorShapeHeader kNoShape = {CURSOR_SHAPE_MAGIC, CURSOR_SHAPE_HEADER_BYTES, 0, 0, 0, 0, 0, {0, 0, 0}};

void Put16(uint8_t *at, uint32_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(at, &w, 2);
}
void Put32(uint8_t *at, uint32_t v) { std::memcpy(at, &v, 4); }
uint32_t Get32(const uint8_t *at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

enum class Frame { kRead, kUnfit, kFailed };

// One frame's bitmaps and what is already known of them.
struct FrameSource {
    const ICONINFO *info;
    const BitmapSize *mask;    // null: read with GetObjectA
    const BitmapSize *colour;
    const uint8_t *maskBits;   // null: read with GetBitmapBits
    size_t maskBytes;
    const uint8_t *colourBits; // null: read
    size_t colourBytes;
};

// Reads the colour of a cx x cy frame as 32-bpp BGRA rows, top row first. At
// 32 bpp a bitmap's own rows (GetBitmapBits) are already that, byte for byte:
// B, G, R, A, 4 bytes a pixel, no padding; so they are taken from what the
// record's capture read, when it holds them all, or read the same way, which
// under Wine costs a third of a screen DC and GetDIBits. Any other depth is
// converted by GetDIBits, so that no reader has to know the screen's format.
bool ReadColour(const FrameSource &src, const BitmapSize &colour, uint32_t cx, uint32_t cy, uint32_t bytes,
                LazyScreenDC &dc, uint8_t *dest) {
    const HBITMAP hbm = src.info->hbmColor;
    if (colour.bitsPixel == 32) {
        if (src.colourBits && src.colourBytes == bytes) {
            std::memcpy(dest, src.colourBits, bytes);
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
// carry it (its size, its mask's depth, or no room left), and nothing is
// read. The sizes come from GetObjectA, the byte counts from them through
// the form's own arithmetic, and the copies are bounded by those counts.
Frame ReadFrame(const FrameSource &src, uint16_t rate, LazyScreenDC &dc, uint8_t *dest, size_t room, size_t *written) {
    const ICONINFO &info = *src.info;
    if (!info.hbmMask) return Frame::kUnfit;
    BitmapSize mask, colour = {0, 0, 0};
    if (src.mask) {
        mask = *src.mask;
    } else if (!ReadBitmapSize(info.hbmMask, &mask)) {
        return Frame::kFailed;
    }
    const bool hasColour = info.hbmColor != nullptr;
    if (hasColour) {
        if (src.colour) {
            colour = *src.colour;
        } else if (!ReadBitmapSize(info.hbmColor, &colour)) {
            return Frame::kFailed;
        }
    }
    if (mask.bitsPixel != 1) return Frame::kUnfit;
    const uint32_t cx = mask.cx;
    uint32_t cy = mask.cy;
    if (hasColour) {
        if (colour.cx != mask.cx || colour.cy != mask.cy) return Frame::kUnfit;
    } else {
        if (cy % 2) return Frame::kUnfit;
        cy /= 2;  // AND rows over XOR rows
    }
    const uint32_t frameBytes = TIRVALE_FrameBytes(cx, cy, hasColour);
    if (!frameBytes || frameBytes > room) return Frame::kUnfit;
    const uint32_t maskBytes = TIRVALE_FrameMaskBytes(cx, cy, hasColour);
    const uint32_t colourBytes = TIRVALE_FrameColorBytes(cx, cy, hasColour);

    std::memset(dest, 0, CURSOR_FRAME_HEADER_BYTES);
    Put32(dest, frameBytes);
    Put16(dest + 4, hasColour ? CRF_MASK | CRF_COLOR : CRF_MASK);
    Put16(dest + 6, rate);
    Put16(dest + 8, info.xHotspot);
    Put16(dest + 10, info.yHotspot);
    Put16(dest + 12, cx);
    Put16(dest + 14, cy);
    Put32(dest + 16, maskBytes);
    Put32(dest + 20, colourBytes);
    uint8_t *maskAt = dest + CURSOR_FRAME_HEADER_BYTES;
    if (src.maskBits && src.maskBytes == maskBytes) {
        std::memcpy(maskAt, src.maskBits, maskBytes);
    } else if (GetBitmapBits(info.hbmMask, static_cast<LONG>(maskBytes), maskAt) != static_cast<LONG>(maskBytes)) {
        return Frame::kFailed;
    }
    // The padding is part of what is compared: it must not keep old bytes.
    const uint32_t padded = (maskBytes + 3u) & ~3u;
    std::memset(maskAt + maskBytes, 0, padded - maskBytes);
    if (hasColour && !ReadColour(src, colour, cx, cy, colourBytes, dc, maskAt + padded)) return Frame::kFailed;
    *written = frameBytes;
    return Frame::kRead;
}

bool LockLost(const SharedBlock &b, LONG lock) { return lock && LoadWord(b.lCaptureLock) != lock; }

void WriteHeader(uint8_t *dest, uint32_t cbShape, uint16_t flags, uint16_t frames, uint16_t steps) {
    std::memset(dest, 0, CURSOR_SHAPE_HEADER_BYTES);
    Put32(dest, CURSOR_SHAPE_MAGIC);
    Put32(dest + 4, cbShape);
    Put16(dest + 12, flags);
    Put16(dest + 14, frames);
    Put16(dest + 16, steps);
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

bool ReadWholeShape(SharedBlock &b, LONG lock, HCURSOR cursor, const CursorBitmaps &own, uint8_t *dest) {
    const FrameSource still = {own.info,      &own.mask,      own.info->hbmColor ? &own.colour : nullptr,
                               own.maskBits,  own.maskBytes,  own.colourBits,
                               own.colourBytes};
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
        if (LockLost(b, lock)) return false;
        HCURSOR handle = first;
        DWORD stepRate = rate, stepCount = steps;
        if (step > 0) {
            handle = frameInfo(cursor, 0, step, &stepRate, &stepCount);
            if (!handle) return false;
        }
        const uint16_t wRate = static_cast<uint16_t>(animated ? std::min<DWORD>(stepRate, 0xFFFF) : 0);
        size_t written = 0;
        Frame got;
        if (handle == cursor) {
            got = ReadFrame(still, wRate, dc, dest + used, CURSOR_SHAPE_MAX_BYTES - used, &written);
        } else {
            ICONINFO info;
            if (!GetIconInfo(handle, &info)) return false;
            const IconBitmaps copies(info);
            const FrameSource src = {&info, nullptr, nullptr, nullptr, 0, nullptr, 0};
            got = ReadFrame(src, wRate, dc, dest + used, CURSOR_SHAPE_MAX_BYTES - used, &written);
        }
        if (got == Frame::kFailed) return false;
        if (got == Frame::kUnfit) break;
        used += written;
        ++frames;
    }
    if (LockLost(b, lock)) return false;
    uint16_t flags = animated ? CSF_ANIMATED : 0;
    if (frames < steps) flags |= CSF_FRAMES_CUT;
    WriteHeader(dest, static_cast<uint32_t>(used), flags, static_cast<uint16_t>(frames),
                static_cast<uint16_t>(std::min<DWORD>(steps, 0xFFFF)));
    return true;
}

void WriteHiddenShape(uint8_t *dest) { WriteHeader(dest, CURSOR_SHAPE_HEADER_BYTES, 0, 0, 0); }

bool ShapesDiffer(const uint8_t *captured, const uint8_t *published) {
    const uint32_t size = Get32(captured + 4);
    if (Get32(published + 4) != size || Get32(published) != Get32(captured)) return true;
    if (size > CURSOR_SHAPE_MAX_BYTES) return true;
    // The sequence (bytes 8 to 11) says when, not what.
    return std::memcmp(captured + 12, published + 12, size - 12) != 0;
}

void SetShapeSequence(uint8_t *dest, uint32_t sequence) { Put32(dest + 8, sequence); }

void InitialiseShapes(SharedBlock &b) {
    WriteHiddenShape(ShapeSlot(b, 0));
    WriteHiddenShape(ShapeSlot(b, 1));
    b.iShapePublished = 0;
}

extern "C" const CursorShapeHeader *TIRVALE_CALL TIRVALE_ShapeCapture(void) {
    SharedBlock *b = ControllerBlock();
    if (!b) return &kNoShape;
    return reinterpret_cast<const CursorShapeHeader *>(ShapeSlot(*b, PublishedShapeSlot(*b)));
}
