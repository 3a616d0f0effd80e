// The capture of the cursor in force, and the decision whether its shape
// changed.
//
// A capture reads the cursor twice over: into a record private to this
// process (the 32 KB CursorRecord, cut as controllers have always read it)
// and into the block's unpublished whole-shape slot (whole_shape.cpp). It is
// a change when either differs, byte for byte, from what was last reported:
// any difference the user could see, in mask, colour, hot spot, size or
// frames, and nothing else. Only a change is published, while the capture
// lock is still this capture's own: a capture that stalled so long that
// another took the lock over must not write what the controller will read.
#include "platform/gdi_handles.h"
#include "shape_memo.h"
#include "shared_block.h"
#include "whole_shape.h"

#include <algorithm>
#include <cstring>

namespace {

void SawCursor(SharedBlock &b) {
    if (LoadWord(b.dwNoCursorProcess)) StoreWord(b.dwNoCursorProcess, uint32_t{0});
}

// A capture that could not read the cursor it was given.
int Unread() {
    ForgetShape();
    return 0;
}

// Copies at most limit bytes; the count comes back clamped to the limit so
// that no later bound rests on what the platform claimed.
size_t ReadBits(HBITMAP hbm, size_t limit, uint8_t *dest) {
    if (limit == 0) return 0;
    const LONG got = GetBitmapBits(hbm, static_cast<LONG>(limit), dest);
    if (got <= 0) return 0;
    return std::min(static_cast<size_t>(got), limit);
}

// Whether the private record differs from the published one in anything
// Publish would write: the flags, the hot spot, the sizes of the bitmaps
// present, and the bits.
bool RecordDiffers(const CursorRecord &published, const CursorRecord &from, size_t used) {
    if (published.cbRecord != CURSOR_HEADER_BYTES + used || published.wFlags != from.wFlags ||
        published.xHotspot != from.xHotspot || published.yHotspot != from.yHotspot || published.cbMask != from.cbMask)
        return true;
    if ((from.wFlags & CRF_MASK) && (published.cxMask != from.cxMask || published.cyMask != from.cyMask ||
                                     published.cBitsMask != from.cBitsMask))
        return true;
    if ((from.wFlags & CRF_COLOR) && (published.cxColor != from.cxColor || published.cyColor != from.cyColor ||
                                      published.cBitsColor != from.cBitsColor))
        return true;
    return std::memcmp(published.abBits, from.abBits, used) != 0;
}

// Publishes the private record and the shape in the unpublished slot as the
// change to report: only while the lock is still the caller's, with
// cbRecord, the slot's name and the count last. The size fields of a bitmap
// the cursor lacks are left as an earlier capture wrote them.
int Publish(SharedBlock &b, size_t used, uint16_t checksum, bool hidden, LONG lock, ReportUndo *undo) {
    if (lock && LoadWord(b.lCaptureLock) != lock) return 0;
    if (undo) *undo = {LoadWord(b.wLastChecksum), LoadWord(b.fHiddenReported)};
    // Odd while the record is being written: a controller that is told of a
    // change (by anyone: the notify message can be posted by any process)
    // copies only an even, new sequence, and drops a copy it moved under.
    const uint32_t seq = LoadWord(b.dwPublishSeq);
    const uint32_t next = (seq | 1u) + 1u;
    StoreRelease(b.dwPublishSeq, (seq | 1u));
    CursorRecord &rec = b.cursorRecord;
    const CursorRecord &from = g_process.staging;
    rec.wFlags = from.wFlags;
    rec.xHotspot = from.xHotspot;
    rec.yHotspot = from.yHotspot;
    rec.cbMask = from.cbMask;
    if (from.wFlags & CRF_MASK) {
        rec.cxMask = from.cxMask;
        rec.cyMask = from.cyMask;
        rec.cBitsMask = from.cBitsMask;
    }
    if (from.wFlags & CRF_COLOR) {
        rec.cxColor = from.cxColor;
        rec.cyColor = from.cyColor;
        rec.cBitsColor = from.cBitsColor;
    }
    std::memcpy(rec.abBits, from.abBits, used);
    StoreWord(b.wLastChecksum, checksum);
    StoreWord(b.fHiddenReported, uint32_t{hidden});
    StoreWord(b.fReportNext, uint32_t{0});
    // Last writes: the record is complete once cbRecord says so, and the
    // shape once its slot is named.
    StoreWord(rec.cbRecord, static_cast<uint16_t>(CURSOR_HEADER_BYTES + used));
    const uint32_t slot = PublishedShapeSlot(b) ^ 1u;
    SetShapeSequence(ShapeSlot(b, slot), next);
    StoreRelease(b.iShapePublished, slot);
    StoreRelease(b.dwPublishSeq, next);
    return 1;
}

// No cursor in force, or one that cannot be read. The first capture without
// a cursor in a process proves nothing (a thread may not have set one yet);
// the second in a row in the same process means the pointer really is
// hidden, and is reported once as a record with neither flag and a shape
// with no frames.
int CaptureNoCursor(SharedBlock &b, LONG lock, ReportUndo *undo, bool certain) {
    ForgetShape();
    const DWORD self = GetCurrentProcessId();
    if (!certain && LoadWord(b.dwNoCursorProcess) != self) {
        StoreWord(b.dwNoCursorProcess, uint32_t{self});
        return 0;
    }
    // Reported already, unless a controller asks to be told.
    if (HiddenPointerReported(b)) return 0;
    g_process.staging.wFlags = 0;
    g_process.staging.xHotspot = 0;
    g_process.staging.yHotspot = 0;
    g_process.staging.cbMask = 0;
    WriteHiddenShape(ShapeSlot(b, PublishedShapeSlot(b) ^ 1u));
    return Publish(b, 0, uint16_t{CURSOR_EMPTY_MASK_CHECKSUM}, true, lock, undo);
}

}  // namespace

// Runs under the capture lock and with this process's private record. Every
// bound below comes from local values (bytes actually copied, room left),
// never from a field of a shared record.
// fromAfar: a cursor of another process, read by the controller. Under Wine
// that read fails (error 1402) for every cursor of another process, so a
// failure there says nothing about the pointer being hidden.
int CaptureCursorShape(SharedBlock &b, HCURSOR cursor, LONG lock, ReportUndo *undo, bool fromAfar) {
    ICONINFO info;
    if (!cursor || !GetIconInfo(cursor, &info)) return fromAfar ? Unread() : CaptureNoCursor(b, lock, undo, false);
    // GetIconInfo made copies of both bitmaps: they go on every path.
    const IconBitmaps copies(info);
    SawCursor(b);

    CursorRecord &rec = g_process.staging;
    // The sizes of a bitmap whose flag is clear are left as an earlier
    // capture wrote them; readers test the flags first.
    rec.xHotspot = static_cast<uint16_t>(info.xHotspot);
    rec.yHotspot = static_cast<uint16_t>(info.yHotspot);
    rec.cbMask = 0;
    uint16_t flags = 0;
    size_t used = 0;  // bytes of abBits in place
    // A cursor without a mask keeps the checksum in force.
    uint16_t checksum = LoadWord(b.wLastChecksum);
    CursorBitmaps own = {&info, {0, 0, 0}, {0, 0, 0}, nullptr, 0, nullptr, 0};

    // A size or bits that could not be read make a record nobody can rebuild
    // (or an invisible cursor); reported, it would stand until the shape
    // changes again. Such a capture counts as no change, and the next
    // message tries again.
    if (info.hbmMask) {
        flags |= CRF_MASK;
        if (!ReadBitmapSize(info.hbmMask, &own.mask)) return Unread();
        rec.cxMask = own.mask.cx;
        rec.cyMask = own.mask.cy;
        rec.cBitsMask = own.mask.bitsPixel;
        const size_t got = ReadBits(info.hbmMask, std::min<size_t>(MASK_READ_LIMIT, CURSOR_BITS_BYTES), rec.abBits);
        if (!got) return Unread();
        rec.cbMask = static_cast<uint16_t>(got);
        checksum = ShapeChecksum(rec.abBits, got);
        own.maskBits = rec.abBits;
        own.maskBytes = got;
        used = got;
    }
    if (info.hbmColor) {
        flags |= CRF_COLOR;
        if (!ReadBitmapSize(info.hbmColor, &own.colour)) return Unread();
        rec.cxColor = own.colour.cx;
        rec.cyColor = own.colour.cy;
        rec.cBitsColor = own.colour.bitsPixel;
        // No room left (the mask filled the record) is the capture's cut, not
        // a failed read.
        const size_t limit = std::min<size_t>(COLOR_READ_LIMIT, CURSOR_BITS_BYTES - used);
        const size_t got = ReadBits(info.hbmColor, limit, rec.abBits + used);
        if (limit && !got) return Unread();
        own.colourBits = rec.abBits + used;
        own.colourBytes = got;
        used += got;
    }
    rec.wFlags = flags;

    const uint32_t published = PublishedShapeSlot(b);
    uint8_t *const scratch = ShapeSlot(b, published ^ 1u);
    if (!ReadWholeShape(b, lock, cursor, own, scratch)) return Unread();
    if (!ReportForced(b) && !RecordDiffers(b.cursorRecord, rec, used) &&
        !ShapesDiffer(scratch, ShapeSlot(b, published))) {
        // Unchanged: nothing a reader sees is written.
        RememberShape(b, cursor);
        return 0;
    }
    if (!Publish(b, used, checksum, false, lock, undo)) return Unread();
    RememberShape(b, cursor);
    return 1;
}

int CaptureHiddenPointer(SharedBlock &b, LONG lock, ReportUndo *undo) { return CaptureNoCursor(b, lock, undo, true); }

void PutBackReport(SharedBlock &b, const ReportUndo &undo) {
    StoreWord(b.wLastChecksum, undo.wLastChecksum);
    StoreWord(b.fHiddenReported, undo.fHiddenReported);
    StoreWord(b.fReportNext, uint32_t{1});
}
