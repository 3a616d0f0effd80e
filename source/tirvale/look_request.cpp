// The look message: which window is asked to look at its cursor again, and
// how. The DLL's own looks (TIRVALE_Enable, the hook after a skipped
// message) and every controller's look timer (TIRVALE_RequestLook) come
// here, so the rule has one owner.
#include "look_request.h"

#include <cstring>

UINT LookMessage() {
    UINT look = LoadWord(g_process.uLookMsg);
    if (!look) {
        look = RegisterWindowMessageA(TIRVALE_LOOK_MESSAGE_NAME);
        StoreWord(g_process.uLookMsg, look);
    }
    return look;
}

namespace {

// Claims the right to post a look to thread: false while one is on its way
// there, or while every slot holds a look on its way to another thread (one
// frees within kLookInFlightMs). A slot whose look has not been taken for
// that long is claimed again, for the same thread or another.
LookInFlight *ClaimLook(SharedBlock &b, DWORD thread) {
    const DWORD now = GetTickCount() | 1u;
    LookInFlight *free = nullptr;
    LookInFlight *stale = nullptr;
    for (LookInFlight &slot : b.looksInFlight) {
        const uint32_t owner = LoadWord(slot.dwThread);
        const uint32_t posted = LoadWord(slot.dwPostedTick);
        const bool expired = !posted || TickDistance(now, posted) >= kLookInFlightMs;
        if (owner == thread) {
            if (!expired) return nullptr;
            // Asked again: of several askers at this moment, one posts.
            return InterlockedCompareExchange(Interlocked(slot.dwPostedTick), static_cast<LONG>(now),
                                              static_cast<LONG>(posted)) == static_cast<LONG>(posted)
                       ? &slot
                       : nullptr;
        }
        if (!owner && !free) free = &slot;
        if (owner && expired && !stale) stale = &slot;
    }
    LookInFlight *slot = free ? free : stale;
    if (!slot) return nullptr;
    const uint32_t owner = LoadWord(slot->dwThread);
    if (InterlockedCompareExchange(Interlocked(slot->dwThread), static_cast<LONG>(thread), static_cast<LONG>(owner)) !=
        static_cast<LONG>(owner))
        return nullptr;
    StoreWord(slot->dwPostedTick, uint32_t{now});
    return slot;
}

bool LookOnItsWay(SharedBlock &b, DWORD thread) {
    for (const LookInFlight &slot : b.looksInFlight)
        if (LoadWord(slot.dwThread) == thread) return true;
    return false;
}

}  // namespace

void LookRetrieved(SharedBlock &b) {
    const DWORD self = GetCurrentThreadId();
    for (LookInFlight &slot : b.looksInFlight) {
        if (LoadWord(slot.dwThread) != self) continue;
        InterlockedCompareExchange(Interlocked(slot.dwThread), 0, static_cast<LONG>(self));
    }
}

namespace {

// The window whose cursor the user sees. During a drag that is the window
// holding the mouse capture, whatever lies under the pointer: the capture
// owner gets the mouse messages and answers WM_SETCURSOR, and the window
// under the pointer would report its own cursor, which is not shown. Only
// the foreground thread can hold the capture of mouse input that comes
// from the user (a button went down in one of its windows).
HWND LookTarget() {
    GUITHREADINFO info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(0, &info) && info.hwndCapture) return info.hwndCapture;
    POINT pt;
    return GetCursorPos(&pt) ? WindowFromPoint(pt) : nullptr;
}

}  // namespace

// The window the user's cursor belongs to looks at the cursor again: its
// thread captures when it retrieves the look message, as at a mouse message.
bool AskForLook(SharedBlock *b) {
    // Without the block there is no table of looks on their way, so a
    // controller's timer would pile looks up in a busy thread; and a
    // controller without the block is told of no change, so a look would
    // serve nobody.
    if (!b) return false;
    const UINT look = LookMessage();
    if (!look) return false;
    const HWND hwnd = LookTarget();
    // Not the desktop window (its thread never set a cursor: a look there
    // reports the pointer hidden), nor a thread that takes no messages (the
    // looks would only pile up in its queue).
    if (!hwnd || hwnd == GetDesktopWindow() || IsHungAppWindow(hwnd)) return false;
    // One look on its way per thread. A thread that is busy without being
    // hung (it keeps peeking without removing, or runs a modal loop that
    // takes only its timer) would otherwise collect one at every tick of a
    // controller's timer, until its posted-message quota is full and the
    // application's own posts fail.
    const DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    if (!thread) return false;
    LookInFlight *slot = ClaimLook(*b, thread);
    if (!slot) return LookOnItsWay(*b, thread);
    if (PostMessageA(hwnd, look, 0, 0)) return true;
    // Refused (UIPI: a window above this process's integrity): no post will
    // get through, so the slot stays claimed, as by a look never taken,
    // until it expires; the controller's fallback reads it so.
    if (GetLastError() == ERROR_ACCESS_DENIED) return false;
    // Not posted: nothing is on its way, and the next ask may try again.
    InterlockedCompareExchange(Interlocked(slot->dwThread), 0, static_cast<LONG>(thread));
    return false;
}

// Whether the window the user's cursor belongs to cannot answer a look: its
// thread is hung, or the look on its way there has gone unanswered for
// unansweredMs (a process the hook cannot reach or that cannot open the
// block takes the look without freeing its slot, and a thread busy after
// setting its cursor does not take it). A window of the asking process, or
// the desktop window, is never one.
bool LookUnanswered(SharedBlock &b, DWORD unansweredMs) {
    const HWND hwnd = LookTarget();
    if (!hwnd || hwnd == GetDesktopWindow()) return false;
    DWORD pid = 0;
    const DWORD thread = GetWindowThreadProcessId(hwnd, &pid);
    if (!thread || pid == GetCurrentProcessId()) return false;
    if (IsHungAppWindow(hwnd)) return true;
    // A look untaken for kLookInFlightMs is posted again, and its age starts
    // over: a bound that long would never be reached.
    const DWORD bound = unansweredMs < kLookInFlightMs / 2 ? unansweredMs : kLookInFlightMs / 2;
    const DWORD now = GetTickCount() | 1u;
    for (const LookInFlight &slot : b.looksInFlight) {
        if (LoadWord(slot.dwThread) != thread) continue;
        const uint32_t posted = LoadWord(slot.dwPostedTick);
        return posted && TickDistance(now, posted) >= bound;
    }
    return false;
}
