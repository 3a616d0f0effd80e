// The look message: which window is asked to look at its cursor again, and
// how. The DLL's own looks (TIRVALE_Enable, the hook after a skipped
// message) and every controller's look timer (TIRVALE_RequestLook) come
// here, so the rule has one owner.
#include "look_request.h"

#include <cstring>
#include <initializer_list>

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
// there. A slot whose look has not been taken for kLookInFlightMs is claimed
// again, for the same thread or another. When every slot holds a look on
// its way to another thread, the one posted longest ago gives way: a thread
// that can never free its slot (one of a process the hook does not reach, or
// that cannot open the block, or a window UIPI keeps the look from) must not
// hold up the looks of every other window. That thread may then be asked
// once more before kLookInFlightMs, which only a pointer that keeps going
// back and forth over more than kLooksInFlight such threads can bring about,
// at one look per thread per visit.
LookInFlight *ClaimLook(SharedBlock &b, DWORD thread) {
    const DWORD now = GetTickCount() | 1u;
    LookInFlight *free = nullptr;
    LookInFlight *oldest = nullptr;
    DWORD oldestAge = 0;
    for (LookInFlight &slot : b.looksInFlight) {
        const uint32_t owner = LoadWord(slot.dwThread);
        const uint32_t posted = LoadWord(slot.dwPostedTick);
        const DWORD age = posted ? TickDistance(now, posted) : kLookInFlightMs;
        const bool expired = age >= kLookInFlightMs;
        if (owner == thread) {
            if (!expired) return nullptr;
            // Asked again: of several askers at this moment, one posts.
            return InterlockedCompareExchange(Interlocked(slot.dwPostedTick), static_cast<LONG>(now),
                                              static_cast<LONG>(posted)) == static_cast<LONG>(posted)
                       ? &slot
                       : nullptr;
        }
        if (!owner && !free) free = &slot;
        if (owner && (!oldest || age > oldestAge)) {
            oldest = &slot;
            oldestAge = age;
        }
    }
    LookInFlight *slot = free ? free : oldest;
    if (!slot) return nullptr;
    const uint32_t owner = LoadWord(slot->dwThread);
    // Lost to another asker (it took this slot a moment ago): this look is
    // one too few until the next ask, as the table's races allow.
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

void NoteMouseWindow(SharedBlock &b, const MSG &msg) {
    // Only messages in client coordinates carry the buttons held (in a
    // non-client one wParam is the hit-test code).
    if (msg.message < WM_MOUSEFIRST || msg.message > WM_MOUSELAST) return;
    const bool held = (msg.wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2)) != 0;
    // Read first: the messages of a drag go to one window, and those with no
    // button held find 0 there; a store would dirty the block's line in
    // every process.
    const uint32_t word = held ? HandleWord(msg.hwnd) : 0u;
    if (LoadWord(b.hwndMouse) != word) StoreWord(b.hwndMouse, word);
}

namespace {

// Whether a mouse button is down now, whichever window it went down in.
bool ButtonHeld() {
    for (const int button : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2})
        if (GetAsyncKeyState(button) & 0x8000) return true;
    return false;
}

// The window whose cursor the user sees. During a drag that is the window
// the mouse input goes to, whatever lies under the pointer: it gets the
// mouse messages and answers WM_SETCURSOR, and the window under the pointer
// would report its own cursor, which is not shown. That is the window
// holding the mouse capture where there is one (only the foreground thread
// can hold the capture of mouse input that comes from the user); else,
// while a button is held, the window that took the last mouse message. On
// Windows that is the window under the pointer once the pointer is over a
// window of a thread the hook runs in. Under Wine it is the window the
// button went down in, until the release, with or without a capture: so
// also when a drag takes the capture a moment after the press, or never.
// Asked again at each look, as a capture begins and ends at any time.
HWND LookTarget(SharedBlock &b) {
    GUITHREADINFO info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(0, &info) && info.hwndCapture) return info.hwndCapture;
    // The button's state is asked only after a drag the hook saw and whose
    // release it has not seen yet (a release over a window of a thread the
    // hook does not run in), not at every look at rest.
    const uint32_t word = LoadWord(b.hwndMouse);
    if (word) {
        const HWND mouse = WordHandle(word);
        if (ButtonHeld() && IsWindow(mouse)) return mouse;
        // The drag is over (its release went to a window the hook does not
        // run in) or its window is gone: forgotten now, so that a later
        // press the hook does not see never brings it back. Unless a hook
        // noted another window meanwhile.
        InterlockedCompareExchange(Interlocked(b.hwndMouse), 0, static_cast<LONG>(word));
    }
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
    const HWND hwnd = LookTarget(*b);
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
    // This post's own error, not one an earlier call left behind.
    SetLastError(0);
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
    const HWND hwnd = LookTarget(b);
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
