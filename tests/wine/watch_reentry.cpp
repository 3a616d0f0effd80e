// watch_reentry: a user of the controller component whose callback runs a
// message loop of its own (a modal dialog, a progress pump), as a GUI
// application's callback may. A change told while that loop runs must not
// rewrite the record that the outer call is still reading: the copy is
// documented as valid for the whole call.
//
// It shows a window under the pointer with the arrow, starts the watch (its
// first look reports the arrow), and inside that first callback sets the
// I-beam, asks for a look and pumps for a while. The I-beam must be told,
// nested or after the outer call returns, and the outer call's bytes must
// stand. It prints RESULT calls=N nested=N outer_record_changed=0|1 and
// exits 0 only when both hold.
#include <tirvale/watch/cursor_watch.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

HCURSOR g_current = nullptr;
tirvale::CursorWatch *g_watch = nullptr;
int g_depth = 0;
int g_calls = 0;
int g_nested = 0;
bool g_changed = false;
bool g_outerDone = false;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT) {
        SetCursor(g_current);
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void Pump(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
}

void OnChange(void *, const uint8_t *record, size_t bytes) {
    ++g_calls;
    if (g_depth > 0) {
        ++g_nested;
        return;
    }
    if (g_outerDone) return;
    ++g_depth;
    const std::vector<uint8_t> before(record, record + bytes);
    // Another shape, and a look, then the application's own loop runs.
    g_current = LoadCursorA(nullptr, IDC_IBEAM);
    SetCursor(g_current);
    g_watch->LookNow();
    for (int i = 0; i < 100 && g_nested == 0; ++i) Pump(1);
    g_changed = std::memcmp(before.data(), record, bytes) != 0;
    --g_depth;
    g_outerDone = true;
}

}  // namespace

int main() {
    g_current = LoadCursorA(nullptr, IDC_ARROW);
    WNDCLASSW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"tv-reentry";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"tv-reentry", WS_POPUP | WS_VISIBLE, 100, 100, 300,
                             300, nullptr, nullptr, wc.hInstance, nullptr);
    if (!w) return 3;
    SetForegroundWindow(w);
    SetCursorPos(250, 250);
    SetCursor(g_current);
    Pump(25);
    SetCursor(g_current);

    tirvale::CursorWatch watch;
    g_watch = &watch;
    tirvale::CursorWatchConfig config;
    config.onChange = OnChange;
    config.lookPeriodMs = 0;
    if (!watch.Start(config)) {
        std::printf("START failed: %ls\n", watch.Error());
        return 3;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    for (int i = 0; i < 500 && (!g_outerDone || g_calls < 2); ++i) Pump(1);
    watch.Stop();
    std::printf("RESULT calls=%d nested=%d outer_record_changed=%d\n", g_calls, g_nested, g_changed ? 1 : 0);
    std::fflush(stdout);
    if (!g_outerDone || g_calls < 2) return 2;  // the change made in the callback was never told
    return g_changed ? 1 : 0;
}
