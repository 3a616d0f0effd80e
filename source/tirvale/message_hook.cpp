// The hook that watches the cursor: a WH_GETMESSAGE hook on every thread of
// the desktop, which the platform calls as a thread retrieves a message.
//
// It looks at the retrieval of mouse messages and of the look message. By
// then the window has answered WM_SETCURSOR for that very event (the platform
// sends it while the message is taken from the queue, after WH_MOUSE would
// have run), so GetCursor gives the shape this event produced, not the one
// of the event before. It never waits, never allocates, and always returns
// what the rest of the chain returned.
#include "message_hook.h"

#include "look_request.h"
#include "shape_memo.h"
#include "steering.h"

namespace {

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
    const bool memo = look ? ShapeMemoHoldsAtLook(b, cursor) : ShapeMemoHolds(b, cursor);
    if (memo && !look) return;
    const bool hidden = cursor && HiddenByDisplayCount();
    if (memo && !hidden) return;
    if (hidden && HiddenPointerReported(b)) return;
    // No cursor counts only at the second look in a row that finds none (see
    // CaptureNoCursor); a second look at one message must not pass for that.
    if (!cursor && seenFurtherDown) return;

    LookAndReport(b, *steering, cursor, hidden, false);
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
    // The cursor this process read last, and nothing published since: the
    // look timer asks again while the look stays unanswered, and a whole
    // cursor, every frame included, is not read for an answer already had
    // (until the memo is old, as at any look).
    if (ShapeMemoHoldsAtLook(b, cursor)) return true;
    return LookAndReport(b, steering, cursor, false, true);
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
