// The fake desktop's user32 operations: hooks, cursors, messages and
// windows.
#include "host_state.h"

#include "platform/win_ops.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

using hostdesk::Desk;
using hostdesk::Enter;
using hostdesk::Op;

namespace {

// As on Windows, where each session has its own window stations and
// desktops: a handle names a window only for the processes of the session
// that made it, and is no window at all anywhere else. Called under the
// desktop's lock.
bool WindowHere(hostdesk::Desktop &desk, HWND hwnd) {
    auto it = desk.windows.find(hostdesk::Key(hwnd));
    if (it == desk.windows.end()) return false;
    return hostdesk::internal::SessionOfProcess(it->second) ==
           hostdesk::internal::SessionOfProcess(hostdesk::Me().pid);
}

}  // namespace

// ---- User-interface services ------------------------------------------------

HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::SetWindowsHookExA) || !lpfn) return nullptr;
    const DWORD pid = hostdesk::Me().pid;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    HHOOK handle = hostdesk::AsHandle<HHOOK>(desk.NewHandle());
    hostdesk::NoteThread(desk, hostdesk::ThreadId(), pid);
    desk.hooks.push_back({handle, idHook, lpfn, hmod, dwThreadId, pid, hostdesk::ThreadId()});
    return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::UnhookWindowsHookEx)) return FALSE;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    auto it = std::find_if(desk.hooks.begin(), desk.hooks.end(), [hhk](const hostdesk::Hook &h) { return h.handle == hhk; });
    if (it == desk.hooks.end()) return FALSE;
    desk.hooks.erase(it);
    return TRUE;
}

// Inside MouseEvent this runs the next hook of the chain, whatever handle it
// is given (the platform ignores it); past the last hook, or outside an
// event, the result is the configured one of the rest of the chain.
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
    {
        const hostdesk::InsideGuard inside;
        const bool fail = Enter(Op::CallNextHookEx);
        hostdesk::Me().lastChain = hostdesk::ChainCall{hhk, nCode, wParam, lParam};
        if (fail) return 0;
        if (hostdesk::t_chains.empty()) return hostdesk::g_chainResult.load();
    }
    // The next hook is the library's code again, not the desktop's.
    return hostdesk::CallNextInFrame(hostdesk::t_chains.back(), nCode, wParam, lParam);
}

HCURSOR GetCursor(void) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetCursor)) return nullptr;
    const hostdesk::ThreadState &me = hostdesk::Me();
    return me.hasCursor ? me.cursor : hostdesk::g_defaultCursor.load();
}

// Hands out fresh copies of the cursor's bitmaps, which the caller deletes.
// On failure the structure is left as it was.
BOOL GetIconInfo(HICON hIcon, ICONINFO *piconinfo) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetIconInfo) || !piconinfo) return FALSE;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    auto it = desk.cursors.find(hostdesk::Key(hIcon));
    if (it == desk.cursors.end()) return FALSE;
    const hostdesk::Cursor &c = it->second;
    ICONINFO info;
    info.fIcon = c.fIcon;
    info.xHotspot = c.xHotspot;
    info.yHotspot = c.yHotspot;
    info.hbmMask = c.mask ? hostdesk::AddBitmap(desk, *c.mask) : nullptr;
    info.hbmColor = c.color ? hostdesk::AddBitmap(desk, *c.color) : nullptr;
    *piconinfo = info;
    return TRUE;
}

// Needs a live mask; the colour bitmap is optional. Both are copied. (Wine 8
// does not check the mask and makes a cursor even of a deleted one; nothing
// relies on either answer.)
HICON CreateIconIndirect(ICONINFO *piconinfo) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::CreateIconIndirect) || !piconinfo) return nullptr;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    const hostdesk::Bitmap *mask = hostdesk::FindBitmap(desk, piconinfo->hbmMask);
    if (!mask) return nullptr;
    const hostdesk::Bitmap *color = nullptr;
    if (piconinfo->hbmColor) {
        color = hostdesk::FindBitmap(desk, piconinfo->hbmColor);
        if (!color) return nullptr;
    }
    hostdesk::Cursor c;
    c.fIcon = piconinfo->fIcon;
    c.xHotspot = piconinfo->xHotspot;
    c.yHotspot = piconinfo->yHotspot;
    c.mask = *mask;
    if (color) c.color = *color;
    return hostdesk::AddCursor(desk, std::move(c));
}

BOOL DestroyCursor(HCURSOR hCursor) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::DestroyCursor)) return FALSE;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.cursors.erase(hostdesk::Key(hCursor)) == 1 ? TRUE : FALSE;
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::PostMessageA)) return FALSE;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    if (!WindowHere(desk, hWnd)) return FALSE;
    if (desk.refusingPosts.count(hostdesk::Key(hWnd))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    desk.posted.push_back({hWnd, Msg, wParam, lParam});
    return TRUE;
}

// A null window is the screen; a live window gets a context too.
HDC GetDC(HWND hWnd) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetDC)) return nullptr;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    if (hWnd && !desk.windows.count(hostdesk::Key(hWnd))) return nullptr;
    const uintptr_t key = desk.NewHandle();
    desk.dcs.insert(key);
    return hostdesk::AsHandle<HDC>(key);
}

int ReleaseDC(HWND /*hWnd*/, HDC hDC) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::ReleaseDC)) return 0;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.dcs.erase(hostdesk::Key(hDC)) == 1 ? 1 : 0;
}

// The thread id is made up from the handle: only its being non-zero matters.
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD *lpdwProcessId) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetWindowThreadProcessId)) return 0;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    auto it = desk.windows.find(hostdesk::Key(hWnd));
    if (it == desk.windows.end()) return 0;
    if (lpdwProcessId) *lpdwProcessId = it->second;
    return desk.windowThreads.at(it->first);
}

// No desktop window and no hung thread on the fake desktop.
HWND GetDesktopWindow(void) { return nullptr; }
BOOL IsHungAppWindow(HWND) { return FALSE; }

HWND GetForegroundWindow(void) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetForegroundWindow)) return nullptr;
    return hostdesk::g_foreground.load();
}

BOOL GetCursorInfo(CURSORINFO *pci) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetCursorInfo) || !pci || pci->cbSize != sizeof(CURSORINFO)) return FALSE;
    const hostdesk::ThreadState &me = hostdesk::Me();
    pci->flags = hostdesk::g_hiddenByCount.load() ? 0 : CURSOR_SHOWING;
    const HCURSOR inForce = hostdesk::g_cursorInForce.load();
    pci->hCursor = inForce ? inForce : me.hasCursor ? me.cursor : hostdesk::g_defaultCursor.load();
    pci->ptScreenPos = {100, 100};
    return TRUE;
}

// Only the foreground thread (idThread 0) is modelled: the active window is
// the foreground window, as on Windows, the capture the one SetCaptureWindow
// set, the other fields are null.
BOOL GetGUIThreadInfo(DWORD idThread, GUITHREADINFO *pgui) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetGUIThreadInfo) || !pgui || pgui->cbSize != sizeof(GUITHREADINFO) || idThread != 0) return FALSE;
    const DWORD size = pgui->cbSize;
    *pgui = GUITHREADINFO{};
    pgui->cbSize = size;
    pgui->hwndActive = hostdesk::g_foreground.load();
    pgui->hwndCapture = hostdesk::g_capture.load();
    return TRUE;
}

// The mouse buttons only: the left one as SetButtonHeld says, the others up.
SHORT GetAsyncKeyState(int vKey) {
    return vKey == VK_LBUTTON && hostdesk::g_buttonHeld.load() ? static_cast<SHORT>(0x8000) : 0;
}

BOOL IsWindow(HWND hWnd) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::IsWindow)) return FALSE;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return WindowHere(desk, hWnd) ? TRUE : FALSE;
}

BOOL GetCursorPos(POINT *lpPoint) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetCursorPos) || !lpPoint) return FALSE;
    *lpPoint = {100, 100};
    return TRUE;
}

// The window set with SetWindowUnderPointer, wherever the point.
HWND WindowFromPoint(POINT) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::WindowFromPoint)) return nullptr;
    return hostdesk::g_underPointer.load();
}

// The same number for the same name in every process, from 0xC000 up.
UINT RegisterWindowMessageA(const char *lpString) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::RegisterWindowMessageA) || !lpString || !*lpString) return 0;
    static std::mutex mu;
    static std::map<std::string, UINT> names;
    std::lock_guard<std::mutex> lock(mu);
    auto it = names.emplace(lpString, static_cast<UINT>(0xC000 + names.size())).first;
    return it->second;
}

namespace {
BOOL Walk(const std::vector<HWND> &list, WNDENUMPROC proc, LPARAM lParam) {
    for (HWND hwnd : list)
        if (!proc(hwnd, lParam)) break;
    return TRUE;
}

void Descendants(const hostdesk::Desktop &desk, uintptr_t parent, std::vector<HWND> *out) {
    for (const auto &w : desk.windowParents)
        if (w.second == parent) {
            out->push_back(hostdesk::AsHandle<HWND>(w.first));
            Descendants(desk, w.first, out);
        }
}
}  // namespace

// Top-level windows in the order they were made; the callback runs outside
// the desktop's lock, on a list taken before the first call, and may stop
// the walk by returning FALSE.
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    std::vector<HWND> list;
    {
        const hostdesk::InsideGuard inside;
        if (Enter(Op::EnumWindows) || !lpEnumFunc) return FALSE;
        auto &desk = Desk();
        std::lock_guard<std::mutex> lock(desk.mu);
        for (const auto &w : desk.windowParents)
            if (!w.second) list.push_back(hostdesk::AsHandle<HWND>(w.first));
    }
    return Walk(list, lpEnumFunc, lParam);
}

// Every descendant, children of children included.
BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    std::vector<HWND> list;
    {
        const hostdesk::InsideGuard inside;
        if (Enter(Op::EnumChildWindows) || !lpEnumFunc) return FALSE;
        auto &desk = Desk();
        std::lock_guard<std::mutex> lock(desk.mu);
        if (!desk.windows.count(hostdesk::Key(hWndParent))) return FALSE;
        Descendants(desk, hostdesk::Key(hWndParent), &list);
    }
    return Walk(list, lpEnumFunc, lParam);
}

// Out of context only (the library sets no other kind): the events are
// queued to the thread that sets the hook and delivered when it pumps
// (PumpMessages), so the thread that made the event never waits.
HWINEVENTHOOK SetWinEventHook(DWORD eventMin, DWORD eventMax, HMODULE /*hmodWinEventProc*/,
                              WINEVENTPROC pfnWinEventProc, DWORD idProcess, DWORD idThread, DWORD dwFlags) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::SetWinEventHook) || !pfnWinEventProc || eventMin > eventMax || (dwFlags & WINEVENT_INCONTEXT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    const HWINEVENTHOOK handle = hostdesk::AsHandle<HWINEVENTHOOK>(desk.NewHandle());
    desk.winEventHooks.push_back({handle, eventMin, eventMax, pfnWinEventProc, idProcess, idThread, dwFlags,
                                  hostdesk::ThreadId(), hostdesk::Me().pid});
    return handle;
}

// Events already queued for the hook are not delivered after it goes.
BOOL UnhookWinEvent(HWINEVENTHOOK hWinEventHook) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::UnhookWinEvent)) return FALSE;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    auto &hooks = desk.winEventHooks;
    auto it = std::find_if(hooks.begin(), hooks.end(),
                           [hWinEventHook](const hostdesk::WinEventHook &h) { return h.handle == hWinEventHook; });
    if (it == hooks.end()) return FALSE;
    hooks.erase(it);
    for (auto &queue : desk.winEventQueues) {
        auto &q = queue.second;
        q.erase(std::remove_if(q.begin(), q.end(),
                               [hWinEventHook](const hostdesk::QueuedEvent &e) { return e.hook == hWinEventHook; }),
                q.end());
    }
    return TRUE;
}

// Thread timers only (a null window): the id is made here, unless it names
// a timer of this thread, which is then set anew.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::SetTimer) || hWnd || !lpTimerFunc) return 0;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    const DWORD me = hostdesk::ThreadId();
    const DWORD due = hostdesk::g_clock.load() + uElapse;
    for (hostdesk::Timer &t : desk.timers)
        if (t.owner == me && t.id == nIDEvent) {
            t = {me, nIDEvent, uElapse, lpTimerFunc, due};
            return nIDEvent;
        }
    const UINT_PTR id = ++desk.nextTimerId;
    desk.timers.push_back({me, id, uElapse, lpTimerFunc, due});
    return id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::KillTimer) || hWnd) return FALSE;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    const DWORD me = hostdesk::ThreadId();
    auto it = std::find_if(desk.timers.begin(), desk.timers.end(),
                           [&](const hostdesk::Timer &t) { return t.owner == me && t.id == uIDEvent; });
    if (it == desk.timers.end()) return FALSE;
    desk.timers.erase(it);
    return TRUE;
}

// ---- Animated cursors --------------------------------------------------------

namespace {

// As user32 answers: a still cursor is its own only step, rate 0; an
// animated one gives each step's frame cursor and rate, and null for a step
// past its last. Null for a handle that is no cursor or a missing output.
HCURSOR WINAPI FakeGetCursorFrameInfo(HCURSOR cursor, DWORD, DWORD step, DWORD *rate, DWORD *steps) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetCursorFrameInfo) || !rate || !steps) return nullptr;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    auto it = desk.cursors.find(hostdesk::Key(cursor));
    if (it == desk.cursors.end()) return nullptr;
    const hostdesk::Cursor &c = it->second;
    if (c.steps.empty()) {
        *rate = 0;
        *steps = 1;
        return cursor;
    }
    if (step >= c.steps.size()) return nullptr;
    *rate = c.rates[step];
    *steps = static_cast<DWORD>(c.steps.size());
    return c.steps[step];
}

}  // namespace

// Failing, the look-up finds nothing, as in a user32 without the export.
CursorFrameInfoProc LookUpCursorFrameInfo() {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::CursorFrameInfo) || !hostdesk::g_frameInfoExported.load()) return nullptr;
    return FakeGetCursorFrameInfo;
}
