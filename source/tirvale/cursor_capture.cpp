// The capture of one cursor: its record (the 32 KB CursorRecord, with the
// colour cut of the record form) and its whole shape (whole_shape.cpp).
//
// It writes every byte that a reader copies, from the cursor alone: the
// header's fields of a bitmap the cursor lacks are 0, and nothing of an
// earlier capture shows through. Whether it is a change, and publishing it,
// are publication.cpp's.
#include "cursor_capture.h"

#include "platform/gdi_handles.h"

#include <algorithm>
#include <cstring>

namespace {

// Copies at most limit bytes; the count comes back clamped to the limit so
// that no later bound rests on what the platform claimed.
size_t ReadBits(HBITMAP hbm, size_t limit, uint8_t *dest) {
    if (limit == 0) return 0;
    const LONG got = GetBitmapBits(hbm, static_cast<LONG>(limit), dest);
    if (got <= 0) return 0;
    return std::min(static_cast<size_t>(got), limit);
}

}  // namespace

// Every bound below comes from local values (bytes actually copied, room
// left), never from what the destination held before.
Capture CaptureCursor(HCURSOR cursor, CursorRecord &rec, const ShapeRoom &shape, Captured *out) {
    ICONINFO info;
    if (!cursor || !GetIconInfo(cursor, &info)) return Capture::kNoCursor;
    // GetIconInfo made copies of both bitmaps: they go on every path.
    const IconBitmaps copies(info);

    // The slot is this capture's alone: the header is written in place.
    CursorRecord &header = rec;
    std::memset(&header, 0, CURSOR_HEADER_BYTES);
    header.xHotspot = static_cast<uint16_t>(info.xHotspot);
    header.yHotspot = static_cast<uint16_t>(info.yHotspot);
    size_t used = 0;  // bytes of abBits in place
    *out = {CURSOR_HEADER_BYTES, false, uint16_t{CURSOR_EMPTY_MASK_CHECKSUM}, 0, false};
    CursorBitmaps own = {&info, {0, 0, 0}, {0, 0, 0}, nullptr, 0, nullptr, 0};

    // A size or bits that could not be read make a record nobody can rebuild
    // (or an invisible cursor).
    if (info.hbmMask) {
        header.wFlags |= CRF_MASK;
        if (!ReadBitmapSize(info.hbmMask, &own.mask)) return Capture::kUnreadable;
        header.cxMask = own.mask.cx;
        header.cyMask = own.mask.cy;
        header.cBitsMask = own.mask.bitsPixel;
        const size_t got = ReadBits(info.hbmMask, std::min<size_t>(MASK_READ_LIMIT, CURSOR_BITS_BYTES), rec.abBits);
        if (!got) return Capture::kUnreadable;
        header.cbMask = static_cast<uint16_t>(got);
        out->hasMask = true;
        out->checksum = ShapeChecksum(rec.abBits, got);
        own.maskBits = rec.abBits;
        own.maskBytes = got;
        used = got;
    }
    if (info.hbmColor) {
        header.wFlags |= CRF_COLOR;
        if (!ReadBitmapSize(info.hbmColor, &own.color)) return Capture::kUnreadable;
        header.cxColor = own.color.cx;
        header.cyColor = own.color.cy;
        header.cBitsColor = own.color.bitsPixel;
        // No room left (the mask filled the record) is the capture's cut, not
        // a failed read.
        const size_t limit = std::min<size_t>(COLOR_READ_LIMIT, CURSOR_BITS_BYTES - used);
        const size_t got = ReadBits(info.hbmColor, limit, rec.abBits + used);
        if (limit && !got) return Capture::kUnreadable;
        own.colorBits = rec.abBits + used;
        own.colorBytes = got;
        used += got;
    }
    header.cbRecord = static_cast<uint16_t>(CURSOR_HEADER_BYTES + used);
    out->cbRecord = header.cbRecord;

    return ReadWholeShape(cursor, own, shape, &out->cbShape, &out->shapeInLarger) ? Capture::kRead
                                                                                  : Capture::kUnreadable;
}

void CaptureHidden(CursorRecord &rec, uint8_t *shape, Captured *out) {
    std::memset(&rec, 0, CURSOR_HEADER_BYTES);
    rec.cbRecord = CURSOR_HEADER_BYTES;
    WriteHiddenShape(shape);
    *out = {CURSOR_HEADER_BYTES, false, uint16_t{CURSOR_EMPTY_MASK_CHECKSUM}, CURSOR_SHAPE_HEADER_BYTES, false};
}
