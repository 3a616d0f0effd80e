// look_bound: a controller's look timer at 50 ms (TIRVALE_RequestLook) and
// a window under the resting pointer whose thread is busy without being
// hung, so that IsHungAppWindow never stops the looks:
//
//   look_bound peek    the thread keeps calling PeekMessage(PM_NOREMOVE)
//   look_bound modal   the thread runs a modal loop that takes only WM_TIMER
//
// For 10 s the thread takes no look out of its queue; then it counts the
// looks that waited there (the hook hands each over as WM_NULL). At most one
// look is on its way to a thread, asked again every kLookInFlightMs (3 s),
// so about four wait; without that bound 200 would. Prints RESULT mode=M
// looks=N and exits 0 when N <= 8, 1 when more waited, 2 when the set-up
// failed.
#include <tirvale/tirvale.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr UINT kNotify = WM_APP + 0x42;
constexpr DWORD kBusyMs = 10000;
constexpr LONG kBound = 8;

bool g_modal = false;
volatile LONG g_ready = 0;
volatile LONG g_done = 0;
volatile LONG g_looks = -1;

LRESULT CALLBACK TargetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

DWORD WINAPI TargetThread(void *) {
    WNDCLASSW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = TargetProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"tv-look-bound";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"tv-look-bound", WS_POPUP | WS_VISIBLE, 100, 100, 300,
                             300, nullptr, nullptr, wc.hInstance, nullptr);
    if (!w) {
        InterlockedExchange(&g_done, 1);
        return 1;
    }
    SetCursorPos(250, 250);
    MSG m;
    // Settle: take what comes for a moment, so the first report is made.
    for (int i = 0; i < 25; ++i) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    InterlockedExchange(&g_ready, 1);
    const DWORD start = GetTickCount();
    if (g_modal) {
        SetTimer(w, 1, 20, nullptr);
        while (GetTickCount() - start < kBusyMs && GetMessageW(&m, nullptr, WM_TIMER, WM_TIMER) > 0)
            DispatchMessageW(&m);
        KillTimer(w, 1);
    } else {
        while (GetTickCount() - start < kBusyMs) {
            PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
            Sleep(5);
        }
    }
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

LRESULT CALLBACK ControllerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kNotify) {
        TIRVALE_Enable();
        return 0;
    }
    if (msg == WM_TIMER) {
        TIRVALE_RequestLook();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 || (std::strcmp(argv[1], "peek") && std::strcmp(argv[1], "modal"))) {
        std::fprintf(stderr, "usage: look_bound peek|modal\n");
        return 2;
    }
    g_modal = std::strcmp(argv[1], "modal") == 0;
    WNDCLASSW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = ControllerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"tv-look-bound-ctl";
    RegisterClassW(&wc);
    HWND ctl = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!ctl) return 2;
    TIRVALE_Initialize(ctl, kNotify);
    if (!TIRVALE_Install()) {
        std::printf("RESULT mode=%s install failed %lu\n", argv[1], GetLastError());
        return 2;
    }
    TIRVALE_Enable();
    HANDLE thread = CreateThread(nullptr, 0, TargetThread, nullptr, 0, nullptr);
    if (!thread) return 2;
    SetTimer(ctl, 1, 50, nullptr);
    MSG m;
    while (!g_done) {
        MsgWaitForMultipleObjects(1, &thread, FALSE, 20, QS_ALLINPUT);
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    KillTimer(ctl, 1);
    TIRVALE_Uninstall();
    WaitForSingleObject(thread, INFINITE);
    std::printf("RESULT mode=%s looks=%ld\n", argv[1], static_cast<long>(g_looks));
    std::fflush(stdout);
    if (!g_ready) return 2;
    return g_looks <= kBound ? 0 : 1;
}
