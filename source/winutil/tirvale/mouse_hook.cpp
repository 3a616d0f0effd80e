// The system-wide mouse hook and the capture of the cursor in force.
//
// MouseHookProc runs on the input path of every thread on the desktop that
// takes mouse input, in whatever process that thread lives. It never waits,
// never allocates, and always returns what the rest of the chain returned.
#include "platform/gdi_handles.h"
#include "shared_block.h"

#include <algorithm>

namespace {

// The capture lock is a word in the shared block, so it works across
// processes without a kernel object. Taking it never waits: a hook that finds
// a capture under way has nothing to add, since that capture sees the same
// desktop. The value is the tick count at which it was taken (bit 0 forced
// on, so it is never 0); the age is measured from the value with bit 0
// cleared, which is never later than the real moment it was taken.
LONG TryLockCapture() {
    const DWORD now = GetTickCount();
    const LONG mine = static_cast<LONG>(now | 1u);
    const LONG seen = LoadWord(g_shared.lCaptureLock);
    if (seen == 0) return InterlockedCompareExchange(&g_shared.lCaptureLock, mine, 0) == 0 ? mine : 0;
    const DWORD age = now - (static_cast<DWORD>(seen) & ~1u);
    if (age < kCaptureLockStaleMs) return 0;
    // The holder died or stalls inside a capture: take the lock over.
    return InterlockedCompareExchange(&g_shared.lCaptureLock, mine, seen) == seen ? mine : 0;
}

// Releases the lock only if it is still ours: a capture that stalled past the
// stale age may have lost it to another, whose lock it must not drop.
void UnlockCapture(LONG mine) { InterlockedCompareExchange(&g_shared.lCaptureLock, 0, mine); }

// On 64-bit Windows a 64-bit hook is not loaded into 32-bit processes; the
// system calls it on the installing thread instead, where GetCursor gives
// that thread's own cursor, not the one the user sees. Only an event for a
// window of this process says anything about this process's cursor.
bool EventIsForThisProcess(LPARAM lParam) {
    const MOUSEHOOKSTRUCT *event = reinterpret_cast<const MOUSEHOOKSTRUCT *>(lParam);
    if (!event || !event->hwnd) return false;
    DWORD pid = 0;
    if (!GetWindowThreadProcessId(event->hwnd, &pid)) return false;
    return pid == GetCurrentProcessId();
}

void SawCursor() {
    if (LoadWord(g_shared.dwNoCursorProcess)) StoreWord(g_shared.dwNoCursorProcess, DWORD{0});
}

// Same handle as this process's last full capture, and the shared checksum
// still the one that capture left: the shape is the one last counted, so the
// capture would find it unchanged. Costs no platform call and no write.
bool ShapeMemoHolds(HCURSOR cursor) {
    if (!g_process.fShapeMemo || !cursor || cursor != LoadWord(g_process.hLastCursor)) return false;
    if (LoadWord(g_shared.wLastChecksum) != LoadWord(g_process.wLastCursorChecksum)) return false;
    if (LoadWord(g_shared.fHiddenReported)) return false;
    SawCursor();
    return true;
}

void RememberShape(HCURSOR cursor, uint16_t checksum) {
    StoreWord(g_process.hLastCursor, cursor);
    StoreWord(g_process.wLastCursorChecksum, checksum);
}

void ForgetShape() { StoreWord(g_process.hLastCursor, HCURSOR{}); }

struct BitmapSize {
    uint16_t cx, cy, bitsPixel;
};

// A failed GetObjectA fills nothing; the sizes then read 0 rather than
// whatever the stack held.
BitmapSize ReadBitmapSize(HBITMAP hbm) {
    BITMAP bm;
    // sizeof, not 24: BITMAP is 32 bytes on 64-bit Windows and a shorter
    // request fails there.
    if (!GetObjectA(hbm, sizeof bm, &bm)) return {0, 0, 0};
    return {static_cast<uint16_t>(bm.bmWidth), static_cast<uint16_t>(bm.bmHeight), bm.bmBitsPixel};
}

// Copies at most limit bytes; the count comes back clamped to the limit so
// that no later bound rests on what the platform claimed.
size_t ReadBits(HBITMAP hbm, size_t limit, uint8_t *dest) {
    if (limit == 0) return 0;
    const LONG got = GetBitmapBits(hbm, static_cast<LONG>(limit), dest);
    if (got <= 0) return 0;
    return std::min(static_cast<size_t>(got), limit);
}

// No cursor in force, or one that cannot be read. The hook can run before a
// thread has answered WM_SETCURSOR for the message (seen on the first mouse
// event of a process), so one such capture proves nothing; the second in a
// row in the same process means the pointer really is hidden, and is reported
// once as a record with neither flag, compared as an empty mask.
int CaptureNoCursor() {
    ForgetShape();
    const DWORD self = GetCurrentProcessId();
    if (LoadWord(g_shared.dwNoCursorProcess) != self) {
        StoreWord(g_shared.dwNoCursorProcess, self);
        return 0;
    }
    // Reported already. An earlier cursor whose mask checksum happens to be
    // the empty mask's is no reason to stay silent: it was a shape, not this.
    if (LoadWord(g_shared.fHiddenReported)) return 0;
    CursorRecord &rec = g_shared.cursorRecord;
    rec.xHotspot = 0;
    rec.yHotspot = 0;
    rec.cbMask = 0;
    rec.wFlags = 0;
    StoreWord(g_shared.wLastChecksum, uint16_t{CURSOR_EMPTY_MASK_CHECKSUM});
    StoreWord(g_shared.fHiddenReported, BOOL{TRUE});
    rec.cbRecord = CURSOR_HEADER_BYTES;
    return 1;
}

}  // namespace

// Runs only under the capture lock. Every bound below comes from local values
// (bytes actually copied, room left), never from a field just written to the
// shared record: any process can write that memory meanwhile.
int CaptureCursorShape(HCURSOR cursor) {
    ICONINFO info;
    if (!cursor || !GetIconInfo(cursor, &info)) return CaptureNoCursor();
    // GetIconInfo made copies of both bitmaps: they go on every path.
    const IconBitmaps copies(info);
    SawCursor();

    CursorRecord &rec = g_shared.cursorRecord;
    rec.xHotspot = static_cast<uint16_t>(info.xHotspot);
    rec.yHotspot = static_cast<uint16_t>(info.yHotspot);
    rec.cbMask = 0;
    rec.wFlags = 0;
    uint16_t flags = 0;
    size_t used = 0;  // bytes of abBits in place

    if (info.hbmMask) {
        flags |= CRF_MASK;
        rec.wFlags = flags;
        const BitmapSize size = ReadBitmapSize(info.hbmMask);
        rec.cxMask = size.cx;
        rec.cyMask = size.cy;
        rec.cBitsMask = size.bitsPixel;
        const size_t got = ReadBits(info.hbmMask, std::min<size_t>(MASK_READ_LIMIT, CURSOR_BITS_BYTES), rec.abBits);
        rec.cbMask = static_cast<uint16_t>(got);
        const uint16_t checksum = ShapeChecksum(rec.abBits, got);
        // A read that copied nothing says nothing about this cursor's shape;
        // remembered, it would hide the real shape at every later event.
        if (got) {
            RememberShape(cursor, checksum);
        } else {
            ForgetShape();
        }
        if (checksum == LoadWord(g_shared.wLastChecksum) && !LoadWord(g_shared.fHiddenReported)) {
            // Unchanged. The record stays half rewritten (flags, hot spot and
            // mask fresh; cbRecord and colour fields from the last complete
            // capture); nobody reads it until the next notification.
            return 0;
        }
        StoreWord(g_shared.wLastChecksum, checksum);
        used = got;
    } else {
        // Nothing to compare: a cursor without a mask counts as a change at
        // every capture, so the shortcut must not hide it.
        ForgetShape();
    }

    if (info.hbmColor) {
        flags |= CRF_COLOR;
        rec.wFlags = flags;
        const BitmapSize size = ReadBitmapSize(info.hbmColor);
        rec.cxColor = size.cx;
        rec.cyColor = size.cy;
        rec.cBitsColor = size.bitsPixel;
        const size_t room = CURSOR_BITS_BYTES - used;
        used += ReadBits(info.hbmColor, std::min<size_t>(COLOR_READ_LIMIT, room), rec.abBits + used);
    }

    if (LoadWord(g_shared.fHiddenReported)) StoreWord(g_shared.fHiddenReported, BOOL{FALSE});
    // Last write: the record is complete once cbRecord says so.
    rec.cbRecord = static_cast<uint16_t>(CURSOR_HEADER_BYTES + used);
    return 1;
}

namespace {

// Everything the hook does beyond chaining and one test of fArmed, kept out
// of line so that the disarmed path stays a chained call and one load.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void OnArmedEvent(LPARAM lParam, uint32_t returnsBefore) {
    // Every installing process adds the hook to the chain once more, and the
    // copies run nested, each chaining before it looks. A count of armed
    // returns that moved while this copy was chaining says that a copy
    // further down has already looked at this very event.
    const uint32_t returnsAfter = LoadWord(g_process.cHookReturns);
    const bool seenFurtherDown = returnsAfter != returnsBefore;
    StoreWord(g_process.cHookReturns, returnsAfter + 1);

    if (!LoadWord(g_shared.hwndNotify)) return;
    if (!EventIsForThisProcess(lParam)) return;

    const HCURSOR cursor = GetCursor();
    if (ShapeMemoHolds(cursor)) return;
    // No cursor counts only at the second event in a row that finds none (see
    // CaptureNoCursor); a second look at one event must not pass for that.
    if (!cursor && seenFurtherDown) return;

    const LONG lock = TryLockCapture();
    if (!lock) return;
    // Tested again under the lock: another capture may have reported a
    // change (and disarmed) since the test above, and the record must not be
    // rewritten between a notification and TIRVALE_Enable.
    if (!LoadAcquire(g_shared.fArmed) || !LoadWord(g_shared.hwndNotify) || !CaptureCursorShape(cursor)) {
        UnlockCapture(lock);
        return;
    }
    const HWND hwnd = LoadWord(g_shared.hwndNotify);
    const UINT msg = LoadWord(g_shared.uNotifyMsg);
    // Disarm before the post, so that a re-arm made in answer to the message
    // is never undone here.
    StoreWord(g_shared.fArmed, BOOL{FALSE});
    UnlockCapture(lock);
    // Posted, never sent: the hook does not wait for the controlling window.
    // A failed post goes unnoticed; the watch stays disarmed until Enable.
    if (hwnd) PostMessageA(hwnd, msg, 0, 0);
}

}  // namespace

LRESULT CALLBACK MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
    // Chain first, whatever the code: the event is never withheld or delayed
    // by what follows. The one read before it is this process's own count,
    // for telling nested copies of the hook apart (OnArmedEvent).
    const uint32_t returnsBefore = LoadWord(g_process.cHookReturns);
    const LRESULT result = CallNextHookEx(g_process.hMouseHook, nCode, wParam, lParam);
    // While disarmed this is the only shared word the hook reads.
    if (nCode == HC_ACTION && LoadWord(g_shared.fArmed)) OnArmedEvent(lParam, returnsBefore);
    return result;
}
