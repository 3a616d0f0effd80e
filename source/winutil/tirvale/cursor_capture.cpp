// The capture of the cursor in force, and the decision whether its shape
// changed.
//
// A capture reads the cursor into a record private to this process and
// compares a checksum of its mask with the one last reported. Only a change
// is published into the shared record, in one copy made while the capture
// lock is still this capture's own: a capture that stalled so long that
// another took the lock over must not write what the controller will read.
#include "platform/gdi_handles.h"
#include "shared_block.h"

#include <algorithm>
#include <cstring>

namespace {

void SawCursor(SharedBlock &b) {
    if (LoadWord(b.dwNoCursorProcess)) StoreWord(b.dwNoCursorProcess, uint32_t{0});
}

void RememberShape(HCURSOR cursor, uint16_t checksum) {
    StoreWord(g_process.hLastCursor, cursor);
    StoreWord(g_process.wLastCursorChecksum, checksum);
}

void ForgetShape() { StoreWord(g_process.hLastCursor, HCURSOR{}); }

// A capture that could not read the cursor it was given.
int Unread() {
    ForgetShape();
    return 0;
}

struct BitmapSize {
    uint16_t cx, cy, bitsPixel;
};

// False when GetObjectA fails: it then fills nothing, and no size is taken
// from what the stack held.
bool ReadBitmapSize(HBITMAP hbm, BitmapSize *size) {
    BITMAP bm;
    // sizeof, not 24: BITMAP is 32 bytes on 64-bit Windows and a shorter
    // request fails there.
    if (!GetObjectA(hbm, sizeof bm, &bm)) return false;
    *size = {static_cast<uint16_t>(bm.bmWidth), static_cast<uint16_t>(bm.bmHeight), bm.bmBitsPixel};
    return true;
}

// Copies at most limit bytes; the count comes back clamped to the limit so
// that no later bound rests on what the platform claimed.
size_t ReadBits(HBITMAP hbm, size_t limit, uint8_t *dest) {
    if (limit == 0) return 0;
    const LONG got = GetBitmapBits(hbm, static_cast<LONG>(limit), dest);
    if (got <= 0) return 0;
    return std::min(static_cast<size_t>(got), limit);
}

// Publishes the private record as the change to report: only while the lock
// is still the caller's, with cbRecord last. The size fields of a bitmap the
// cursor lacks are left as an earlier capture wrote them.
int Publish(SharedBlock &b, size_t used, uint16_t checksum, bool hidden, LONG lock, ReportUndo *undo) {
    if (lock && LoadWord(b.lCaptureLock) != lock) return 0;
    if (undo) *undo = {LoadWord(b.wLastChecksum), LoadWord(b.fHiddenReported), LoadWord(b.fReportNext)};
    // Odd while the record is being written: a controller that is told of a
    // change (by anyone: the notify message can be posted by any process)
    // copies only an even, new sequence, and drops a copy it moved under.
    const uint32_t seq = LoadWord(b.dwPublishSeq);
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
    // Last write: the record is complete once cbRecord says so.
    StoreWord(rec.cbRecord, static_cast<uint16_t>(CURSOR_HEADER_BYTES + used));
    StoreRelease(b.dwPublishSeq, (seq | 1u) + 1u);
    return 1;
}

// No cursor in force, or one that cannot be read. The first capture without
// a cursor in a process proves nothing (a thread may not have set one yet);
// the second in a row in the same process means the pointer really is
// hidden, and is reported once as a record with neither flag, compared as an
// empty mask.
int CaptureNoCursor(SharedBlock &b, LONG lock, ReportUndo *undo, bool certain) {
    ForgetShape();
    const DWORD self = GetCurrentProcessId();
    if (!certain && LoadWord(b.dwNoCursorProcess) != self) {
        StoreWord(b.dwNoCursorProcess, uint32_t{self});
        return 0;
    }
    // Reported already, unless a new controller asks to be told. An earlier
    // cursor whose mask checksum happens to be the empty mask's is no reason
    // to stay silent: it was a shape, not this.
    if (LoadWord(b.fHiddenReported) && !LoadWord(b.fReportNext)) return 0;
    g_process.staging.wFlags = 0;
    g_process.staging.xHotspot = 0;
    g_process.staging.yHotspot = 0;
    g_process.staging.cbMask = 0;
    return Publish(b, 0, uint16_t{CURSOR_EMPTY_MASK_CHECKSUM}, true, lock, undo);
}

}  // namespace

// Runs under the capture lock and with this process's private record. Every
// bound below comes from local values (bytes actually copied, room left),
// never from a field of a shared record.
int CaptureCursorShape(SharedBlock &b, HCURSOR cursor, LONG lock, ReportUndo *undo) {
    ICONINFO info;
    if (!cursor || !GetIconInfo(cursor, &info)) return CaptureNoCursor(b, lock, undo, false);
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
    uint16_t checksum = LoadWord(b.wLastChecksum);

    // A size or bits that could not be read make a record nobody can rebuild
    // (or an invisible cursor); reported, it would stand until the shape
    // changes again, since its checksum and handle are the real ones. Such a
    // capture counts as no change, and the next message tries again.
    BitmapSize size;
    if (info.hbmMask) {
        flags |= CRF_MASK;
        if (!ReadBitmapSize(info.hbmMask, &size)) return Unread();
        rec.cxMask = size.cx;
        rec.cyMask = size.cy;
        rec.cBitsMask = size.bitsPixel;
        const size_t got = ReadBits(info.hbmMask, std::min<size_t>(MASK_READ_LIMIT, CURSOR_BITS_BYTES), rec.abBits);
        if (!got) return Unread();
        rec.cbMask = static_cast<uint16_t>(got);
        checksum = ShapeChecksum(rec.abBits, got);
        RememberShape(cursor, checksum);
        const bool forced = LoadWord(b.fHiddenReported) || LoadWord(b.fReportNext);
        // Unchanged: nothing of the shared block is written, and colour bits
        // are not even read.
        if (checksum == LoadWord(b.wLastChecksum) && !forced) return 0;
        used = got;
    } else {
        // Nothing to compare: a cursor without a mask counts as a change at
        // every capture, so the shortcut must not hide it.
        ForgetShape();
    }

    if (info.hbmColor) {
        flags |= CRF_COLOR;
        if (!ReadBitmapSize(info.hbmColor, &size)) return Unread();
        rec.cxColor = size.cx;
        rec.cyColor = size.cy;
        rec.cBitsColor = size.bitsPixel;
        // No room left (the mask filled the record) is the capture's cut, not
        // a failed read.
        const size_t limit = std::min<size_t>(COLOR_READ_LIMIT, CURSOR_BITS_BYTES - used);
        const size_t got = ReadBits(info.hbmColor, limit, rec.abBits + used);
        if (limit && !got) return Unread();
        used += got;
    }
    rec.wFlags = flags;
    return Publish(b, used, checksum, false, lock, undo);
}

int CaptureHiddenPointer(SharedBlock &b, LONG lock, ReportUndo *undo) { return CaptureNoCursor(b, lock, undo, true); }
