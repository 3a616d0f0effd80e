// watch_hung_target: the look timer and a window under the resting pointer
// whose thread stops taking messages for a while (busy, "not responding").
// A look that is still queued there asks nothing a second one would not,
// yet the timer posts one at every tick: the thread then finds a pile of
// looks, each a capture, and on Windows a queue that stays stuck long
// enough fills its posted-message quota with them.
//
// The window's thread sleeps 12 s with the watch at 50 ms, then counts the
// looks it retrieves (the hook hands them over as WM_NULL). A thread that
// has taken no message for 5 s counts as hung, and a hung window gets no
// more looks, so at most 5 s worth may wait (100, and a little slack);
// without that bound 240 would. Prints RESULT looks=N and exits 0 when the
// bound holds.
#include <tirvale/watch/cursor_watch.h>

#include <cstdio>
#include <cstring>

namespace {

volatile LONG g_windowReady = 0;
volatile LONG g_done = 0;
volatile LONG g_looks = 0;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

DWORD WINAPI WindowThread(void *) {
    WNDCLASSW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"tv-hung";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"tv-hung", WS_POPUP | WS_VISIBLE, 100, 100, 300, 300,
                             nullptr, nullptr, wc.hInstance, nullptr);
    if (!w) return 1;
    SetCursorPos(250, 250);
    MSG m;
    // Settle: take what comes for a moment, so the first report is made.
    for (int i = 0; i < 25; ++i) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    InterlockedExchange(&g_windowReady, 1);
    Sleep(12000);  // busy: no message is taken
    LONG looks = 0;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_NULL && m.hwnd == w) ++looks;
        DispatchMessageW(&m);
    }
    InterlockedExchange(&g_looks, looks);
    InterlockedExchange(&g_done, 1);
    DestroyWindow(w);
    return 0;
}

void OnChange(void *, const uint8_t *, size_t) {}

}  // namespace

int main() {
    HANDLE thread = CreateThread(nullptr, 0, WindowThread, nullptr, 0, nullptr);
    if (!thread) return 3;
    tirvale::CursorWatch watch;
    tirvale::CursorWatchConfig config;
    config.onChange = OnChange;
    config.lookPeriodMs = 50;
    if (!watch.Start(config)) {
        std::printf("START failed: %ls\n", watch.Error());
        return 3;
    }
    MSG m;
    while (!g_done) {
        MsgWaitForMultipleObjects(1, &thread, FALSE, 20, QS_ALLINPUT);
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    watch.Stop();
    WaitForSingleObject(thread, INFINITE);
    std::printf("RESULT looks=%ld\n", static_cast<long>(g_looks));
    std::fflush(stdout);
    if (!g_windowReady) return 2;
    return g_looks <= 5000 / 50 + 20 ? 0 : 1;
}
