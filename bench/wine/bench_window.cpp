// The Wine benchmark's window role, for the latency and idle measurements:
// the pair in the foreground until told to quit. On each mark it writes its
// own CPU time so far; on each swap event it changes its cursor with no
// input, as a timer or a key does; after each click or key in the left
// window it changes its cursor a moment later (0 to 120 ms, as work that
// a click starts), with no more input; at the end it writes the moments its
// shape changed, and on a dump event the moments of the changes after input.
#include "bench_common.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

namespace {

constexpr UINT_PTR kInputSwapTimer = 11;
WNDPROC g_pairProc = nullptr;
HCURSOR g_restCursors[2] = {};
int g_restShown = 0;
unsigned g_inputSeed = 4242;
std::vector<double> g_inputSwaps;

void SwapCursor(HWND left) {
    g_restShown = 1 - g_restShown;
    SetWindowLongPtrA(left, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(g_restCursors[g_restShown]));
    SetCursor(g_restCursors[g_restShown]);
}

// A click (at its release) or a key starts work whose cursor shows a moment
// later; a short delay is the handler's own.
LRESULT CALLBACK InputProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_LBUTTONUP || msg == WM_KEYDOWN) {
        g_inputSeed = g_inputSeed * 1103515245u + 12345u;
        const UINT delay = (g_inputSeed >> 8) % 121;
        if (delay < 10) {
            SwapCursor(hwnd);
            g_inputSwaps.push_back(NowUs());
        } else {
            SetTimer(hwnd, kInputSwapTimer, delay, nullptr);
        }
        return 0;
    }
    if (msg == WM_TIMER && wParam == kInputSwapTimer) {
        KillTimer(hwnd, kInputSwapTimer);
        SwapCursor(hwnd);
        g_inputSwaps.push_back(NowUs());
        return 0;
    }
    return CallWindowProcA(g_pairProc, hwnd, msg, wParam, lParam);
}

void WriteTimes(const std::string &file, const std::vector<double> &times) {
    if (FILE *f = std::fopen(file.c_str(), "w")) {
        for (double t : times) std::fprintf(f, "%.1f\n", t);
        std::fclose(f);
    }
}

}  // namespace

int RunWindow(const Options &opt) {
    const std::string out = opt.Text("--out", "");
    const std::string events = opt.Text("--events", "");
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, (events + "-ready").c_str());
    HANDLE waits[2] = {OpenEventA(SYNCHRONIZE, FALSE, (events + "-quit").c_str()),
                       OpenEventA(SYNCHRONIZE, FALSE, (events + "-mark").c_str())};
    HANDLE marked = OpenEventA(EVENT_MODIFY_STATE, FALSE, (events + "-marked").c_str());
    HANDLE swap = OpenEventA(SYNCHRONIZE, FALSE, (events + "-swap").c_str());
    HANDLE dump = OpenEventA(SYNCHRONIZE, FALSE, (events + "-dump").c_str());
    if (!ready || !waits[0] || !waits[1] || !marked || !swap || !dump)
        Fail("window: cannot open the events %s-*", events.c_str());
    HWND left = MakePair();
    g_restCursors[0] = LoadCursorA(nullptr, IDC_ARROW);
    g_restCursors[1] = LoadCursorA(nullptr, IDC_HAND);
    g_pairProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(left, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(InputProc)));
    Line("# target window in the foreground: %s", GetForegroundWindow() == left ? "yes" : "no");
    SetEvent(ready);
    HANDLE all[4] = {waits[0], waits[1], swap, dump};
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(4, all, FALSE, INFINITE, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0 + 2) {
            // A change with the pointer at rest, as a timer or a key makes
            // one: the window's cursor and the one in force, no input at all.
            SwapCursor(left);
        }
        if (r == WAIT_OBJECT_0 + 3) {
            WriteTimes(opt.Text("--input-changes", ""), g_inputSwaps);
            g_inputSwaps.clear();
            SetEvent(marked);
        }
        if (r == WAIT_OBJECT_0) {
            WriteTimes(opt.Text("--changes", ""), g_shapeChanges);
            break;
        }
        if (r == WAIT_OBJECT_0 + 1) {
            FILE *f = std::fopen(out.c_str(), "w");
            if (f) {
                std::fprintf(f, "%.3f\n", CpuMs(GetCurrentProcess()));
                std::fclose(f);
            }
            SetEvent(marked);
        }
        Pump();
    }
    return 0;
}

POINT HolderPoint(int i) { return {kPairX + 20 + i * 45, kPairY + kSide + 60}; }

namespace {

HANDLE g_holdersQuit = nullptr;

DWORD WINAPI HolderThread(void *ready) {
    const POINT p = HolderPoint(0);
    static LONG next = 0;
    const int i = static_cast<int>(InterlockedIncrement(&next)) - 1;
    HWND w = CreateWindowExA(WS_EX_TOPMOST, "tirvale_bench_pair", "tv-bench-holder", WS_POPUP, p.x - 20 + i * 45,
                             p.y - 20, 40, 40, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!w) Fail("holder: CreateWindowEx failed");
    SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(LoadCursorA(nullptr, IDC_CROSS)));
    ShowWindow(w, SW_SHOWNOACTIVATE);
    ReleaseSemaphore(static_cast<HANDLE>(ready), 1, nullptr);
    // Busy without being hung: it peeks, so IsHungAppWindow never says so,
    // and takes nothing, so no look it is sent is ever taken.
    MSG m;
    while (WaitForSingleObject(g_holdersQuit, 5) == WAIT_TIMEOUT) PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
    return 0;
}

}  // namespace

int RunHolders(const Options &opt) {
    const std::string events = opt.Text("--events", "");
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, (events + "-holders-ready").c_str());
    g_holdersQuit = OpenEventA(SYNCHRONIZE, FALSE, (events + "-quit").c_str());
    if (!ready || !g_holdersQuit) Fail("holders: cannot open the events %s-*", events.c_str());
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.hCursor = LoadCursorA(nullptr, IDC_CROSS);
    wc.lpszClassName = "tirvale_bench_pair";
    RegisterClassA(&wc);
    HANDLE made = CreateSemaphoreA(nullptr, 0, kHolders, nullptr);
    HANDLE threads[kHolders];
    for (HANDLE &t : threads) t = CreateThread(nullptr, 0, HolderThread, made, 0, nullptr);
    for (int i = 0; i < kHolders; ++i) WaitForSingleObject(made, 10000);
    PumpFor(300);  // until X has mapped them
    SetEvent(ready);
    WaitForMultipleObjects(kHolders, threads, TRUE, INFINITE);
    return 0;
}

int RunNamer(const Options &opt) {
    const long count = opt.Number("--count", 20000);
    HWND w = CreateWindowExA(0, "STATIC", "tv-bench-namer", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    if (!w) Fail("namer: CreateWindowEx failed");
    const double t0 = NowUs();
    for (long i = 0; i < count; ++i) NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, w, OBJID_CLIENT, static_cast<LONG>(i + 1));
    const double ms = (NowUs() - t0) / 1000;
    if (FILE *f = std::fopen(opt.Text("--out", "").c_str(), "w")) {
        std::fprintf(f, "%.3f\n", ms);
        std::fclose(f);
    }
    DestroyWindow(w);
    return 0;
}

}  // namespace bench
