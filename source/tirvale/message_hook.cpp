// The hook that watches the cursor: a WH_GETMESSAGE hook on every thread of
// the desktop, which the platform calls as a thread retrieves a message.
//
// It looks at the retrieval of mouse messages and of the look message. By
// then the window has answered WM_SETCURSOR for that very event (the platform
// sends it while the message is taken from the queue, after WH_MOUSE would
// have run), so GetCursor gives the shape this event produced, not the one
// of the event before. It never waits, never allocates, and always returns
// what the rest of the chain returned.
#include "shape_memo.h"
#include "shared_block.h"

namespace {

// The capture lock is a word in the shared block, so it works across
// processes without a kernel object. Taking it never waits: a hook that finds
// a capture under way has nothing to add, since that capture sees the same
// desktop. The value is the tick count at which it was taken (bit 0 forced
// on, so it is never 0).
//
// The lock is read before the clock: its holder read its tick before it
// stored it, so this tick is not the earlier one. The age is still the
// distance between the two ticks either way round the clock, so that a lock
// that looks taken a little after now (a tick read elsewhere, a test's
// clock) counts as just taken, never as 49 days old.
LONG TryLockCapture(SharedBlock &b) {
    volatile LONG *word = reinterpret_cast<volatile LONG *>(&b.lCaptureLock);
    const LONG seen = LoadWord(b.lCaptureLock);
    const DWORD now = GetTickCount();
    const LONG mine = static_cast<LONG>(now | 1u);
    if (seen == 0) return InterlockedCompareExchange(word, mine, 0) == 0 ? mine : 0;
    if (TickDistance(now, static_cast<DWORD>(seen) & ~1u) < kCaptureLockStaleMs) return 0;
    // The holder died or stalls inside a capture: take the lock over.
    return InterlockedCompareExchange(word, mine, seen) == seen ? mine : 0;
}

// Releases the lock if it is still ours, and says whether it was: a capture
// that stalled past the stale age may have lost it to another, whose lock it
// must not drop and whose report it must not double.
bool UnlockCapture(SharedBlock &b, LONG mine) {
    return InterlockedCompareExchange(reinterpret_cast<volatile LONG *>(&b.lCaptureLock), 0, mine) == mine;
}

bool IsMouseMessage(UINT m) {
    return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCXBUTTONDBLCLK);
}

// On 64-bit Windows a 64-bit hook is not loaded into 32-bit processes; the
// system calls it on the installing thread instead, where GetCursor gives
// that thread's own cursor, not the one the user sees. Only a message for a
// window of this process says anything about this process's cursor.
bool WindowOfThisProcess(HWND hwnd) {
    if (!hwnd) return false;
    DWORD pid = 0;
    if (!GetWindowThreadProcessId(hwnd, &pid)) return false;
    return pid == GetCurrentProcessId();
}

// The hook posts only a message number that an application may own (WM_USER
// and above: its own ranges and registered messages). The block can be
// written by this user's processes alone, so this guards against a mistaken
// or hostile one of them using every other process as a relay for WM_CLOSE
// or WM_QUIT. Nothing is asked of the window's process: a window handle
// names a window only within its own session (the block is one per
// session, and so is the window it names), and a controller may well deny
// other processes the query access that asking would need.
bool MayPost(HWND hwnd, UINT msg) { return hwnd && msg >= WM_USER && msg <= 0xFFFF; }

// A message skipped while a capture was under way may have come with a
// change the capture does not see (it reads its own thread's cursor). The
// capture that held the lock makes up for it when it is done: the window
// under the pointer looks again now, or, after a report, at TIRVALE_Enable.
void MakeUpForSkipped(SharedBlock &b, bool reported) {
    if (!LoadWord(b.fContended)) return;
    StoreWord(b.fContended, uint32_t{0});
    if (reported) {
        InterlockedExchange(Interlocked(b.fLookOwed), 1);
    } else {
        AskForLook(&b);
    }
}

void NoteSkipped(SharedBlock &b) {
    if (!LoadWord(b.fContended)) StoreWord(b.fContended, uint32_t{1});
}

// A pointer hidden with ShowCursor(FALSE): GetCursor still gives the cursor,
// and only GetCursorInfo tells the display count. Under Wine it answers for
// the foreground thread's input, so the count is this thread's own only
// while this thread is the foreground window's; elsewhere nothing is known.
bool HiddenByDisplayCount() {
    const HWND foreground = GetForegroundWindow();
    if (!foreground || GetWindowThreadProcessId(foreground, nullptr) != GetCurrentThreadId()) return false;
    CURSORINFO info;
    info.cbSize = sizeof info;
    return GetCursorInfo(&info) && !(info.flags & CURSOR_SHOWING);
}

// Under the capture lock: capture, and on a change disarm and post.
// steering: the section the message was admitted with, read once, so that
// a change found is never spent without a window to post it to.
void Report(SharedBlock &b, const Steering &steering, HCURSOR cursor, bool hidden, LONG lock, bool fromAfar = false) {
    // Tested again under the lock: another capture may have reported a
    // change (and disarmed) since the first test, and the record must not be
    // rewritten between a notification and TIRVALE_Enable.
    ReportUndo undo;
    if (!LoadAcquire(b.fArmed) || !LoadWord(b.hwndNotify) ||
        !(hidden ? CaptureHiddenPointer(b, lock, &undo) : CaptureCursorShape(b, cursor, lock, &undo, fromAfar))) {
        const bool stillMine = UnlockCapture(b, lock);
        if (stillMine) MakeUpForSkipped(b, false);
        return;
    }
    // Where the steering section says, never where the block says: the
    // block is writable by processes below the controller's level.
    const HWND hwnd = WordHandle(LoadWord(steering.hwndNotify));
    const UINT msg = LoadAcquire(steering.uNotifyMsg);
    // Disarm before the post, so that a re-arm made in answer to the message
    // is never undone here, and before the unlock, so that no other capture
    // starts on a block that is about to report.
    StoreWord(b.fArmed, uint32_t{0});
    // The record was published while the lock was this capture's, so the
    // report is this capture's to make even if the lock was taken over since
    // (the capture that took it over finds the watch disarmed, or, had it
    // looked before the disarm, reports its own change too: at worst one
    // change is told twice, never not at all).
    if (UnlockCapture(b, lock)) MakeUpForSkipped(b, true);
    // Posted, never sent: the hook does not wait for the controlling window.
    if (MayPost(hwnd, msg) && PostMessageA(hwnd, msg, 0, 0)) {
        if (LoadWord(b.dwPostFailedTick)) StoreWord(b.dwPostFailedTick, uint32_t{0});
        return;
    }
    // Not delivered (a full queue, a window that filters it, any other
    // failure). While the window lives the change is put back, to be
    // reported at a later message after kPostRetryMs; a window that is gone,
    // or a message it may not be sent, leaves the watch disarmed until a
    // controller re-arms it.
    if (!MayPost(hwnd, msg) || !IsWindow(hwnd)) return;
    StoreWord(b.dwPostFailedTick, static_cast<uint32_t>(GetTickCount() | 1u));
    PutBackReport(b, undo);
    StoreRelease(b.fArmed, uint32_t{1});
}

// Everything the hook does beyond chaining and a few tests of its own words,
// kept out of line so that the path of a message it does not look at stays
// a chained call and a few loads.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void OnArmedMessage(SharedBlock &b, HWND hwnd, bool look, uint32_t returnsBefore) {
    // Every installing process adds the hook to the chain once more, and the
    // copies run nested, each chaining before it looks. A count of returns
    // that moved while this copy was chaining says that a copy further down
    // has already looked at this very message.
    const uint32_t returnsAfter = LoadWord(g_process.cHookReturns);
    const bool seenFurtherDown = returnsAfter != returnsBefore;
    StoreWord(g_process.cHookReturns, returnsAfter + 1);

    if (!LoadWord(b.hwndNotify)) return;
    if (!WindowOfThisProcess(hwnd)) return;
    // Nothing to post to without a steering section this process may trust:
    // no capture either, so no change is spent.
    const Steering *const steering = HookSteering(b);
    if (!steering) return;
    // A notification could not be posted a moment ago: wait a little before
    // the next attempt.
    if (const uint32_t failed = LoadWord(b.dwPostFailedTick)) {
        if (GetTickCount() - (failed & ~1u) < kPostRetryMs) return;
    }

    const HCURSOR cursor = GetCursor();
    // The display count is asked whenever a capture may follow: at looks, a
    // few a second, and when the memo does not hold; not at every mouse
    // message over a shape already reported, where it would cost each one.
    const bool memo = ShapeMemoHolds(b, cursor);
    if (memo && !look) return;
    const bool hidden = cursor && HiddenByDisplayCount();
    if (memo && !hidden) return;
    if (hidden && HiddenPointerReported(b)) return;
    // No cursor counts only at the second look in a row that finds none (see
    // CaptureNoCursor); a second look at one message must not pass for that.
    if (!cursor && seenFurtherDown) return;

    // One capture at a time in this process: it has one private record.
    if (InterlockedCompareExchange(&g_process.lStagingBusy, 1, 0) != 0) {
        NoteSkipped(b);
        return;
    }
    if (const LONG lock = TryLockCapture(b)) {
        Report(b, *steering, cursor, hidden, lock);
    } else {
        NoteSkipped(b);
    }
    InterlockedExchange(&g_process.lStagingBusy, 0);
}

// Mouse input while disarmed: a change may go by while the controller holds
// the record, and Enable will have a window look again. An Enable may come
// between this message's test of fArmed and its mark; it then took the mark
// before it was made, and found none. So the watch is tested again after
// the mark: armed by now, the message is this hook's to look at, once it has
// taken its mark back (if Enable took it after all, Enable's look covers it).
void OweLook(SharedBlock &b, HWND hwnd, uint32_t returnsBefore) {
    if (LoadWord(b.fLookOwed)) return;
    InterlockedExchange(Interlocked(b.fLookOwed), 1);
    if (!LoadSeqCst(b.fArmed)) return;
    if (InterlockedExchange(Interlocked(b.fLookOwed), 0)) OnArmedMessage(b, hwnd, false, returnsBefore);
}

}  // namespace

bool CaptureInForce(SharedBlock &b, const Steering &steering, HCURSOR cursor) {
    if (!cursor || !LoadAcquire(b.fArmed) || !LoadWord(b.hwndNotify)) return false;
    if (InterlockedCompareExchange(&g_process.lStagingBusy, 1, 0) != 0) return false;
    const LONG lock = TryLockCapture(b);
    if (lock) Report(b, steering, cursor, false, lock, true);
    InterlockedExchange(&g_process.lStagingBusy, 0);
    return lock != 0;
}

LRESULT CALLBACK MessageHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
    // Chain first, whatever the code: the message is never withheld or
    // delayed by what follows. The one read before it is this process's own
    // count, for telling nested copies of the hook apart (OnArmedMessage).
    const uint32_t returnsBefore = LoadWord(g_process.cHookReturns);
    const LRESULT result = CallNextHookEx(g_process.hHook, nCode, wParam, lParam);
    if (nCode != HC_ACTION || !lParam) return result;
    MSG *const msg = reinterpret_cast<MSG *>(lParam);
    const UINT m = msg->message;
    // The look message is the library's own: the application gets WM_NULL,
    // which every window ignores, also where there is no block. Registered
    // numbers start at 0xC000.
    const bool look = m >= 0xC000 && m == LookMessage();
    if (look) msg->message = WM_NULL;
    if (!look && !IsMouseMessage(m)) return result;
    // A message that is only peeked at is seen again when it is taken: one
    // event must be one look (the hidden-pointer rule counts them).
    if (!(wParam & PM_REMOVE)) return result;
    SharedBlock *const b = HookBlock();
    if (!b) return result;
    if (look) LookRetrieved(*b);
    else NoteMouseWindow(*b, *msg);
    if (LoadWord(b->fArmed)) {
        OnArmedMessage(*b, msg->hwnd, look, returnsBefore);
    } else if (!look) {
        OweLook(*b, msg->hwnd, returnsBefore);
    }
    return result;
}
