// The helpers bench_common.h declares.
#include "bench_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace bench {

double NowUs() {
    static const double perUs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1e6;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / perUs;
}

// Sleeps to within a millisecond of the moment, then yields until it: Sleep
// alone overshoots by a varying fraction of a millisecond.
void WaitUntil(double us) {
    for (;;) {
        const double left = us - NowUs();
        if (left <= 0) return;
        Sleep(left > 1500 ? static_cast<DWORD>(left / 1000) - 1 : 0);
    }
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[at];
}

double CpuMs(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return NAN;
    auto ticks = [](const FILETIME &f) {
        return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 1e4;
}

double Median(const std::vector<double> &v) { return Percentile(v, 0.5); }

std::string ReadText(const std::string &path) {
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, f)) text += buffer;
        std::fclose(f);
    }
    return text;
}

void MoveTo(POINT p) { SendPointerTo(p.x, p.y); }

POINT PointIn(bool right, int i) {
    return {kPairX + (right ? kSide : 0) + 40 + i % 120, kPairY + 40 + (i / 120) % 120};
}

std::vector<double> g_shapeChanges;

LRESULT CALLBACK PairProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT) {
        static HCURSOR shown = nullptr;
        HCURSOR cursor = reinterpret_cast<HCURSOR>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        SetCursor(cursor);
        if (cursor != shown) {
            g_shapeChanges.push_back(NowUs());
            shown = cursor;
        }
        return TRUE;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void Pump() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// Handles messages until `ms` have passed or, with a handle, until it is
// signalled; true when it was.
bool PumpFor(DWORD ms, HANDLE until) {
    const double end = NowUs() + ms * 1000.0;
    for (;;) {
        const double left = end - NowUs();
        if (left <= 0) return false;
        const DWORD r = MsgWaitForMultipleObjects(until ? 1 : 0, until ? &until : nullptr, FALSE,
                                                  static_cast<DWORD>(left / 1000) + 1, QS_ALLINPUT);
        if (until && r == WAIT_OBJECT_0) return true;
        Pump();
    }
}

// Returns the left window, in the foreground.
HWND MakePair() {
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = PairProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = "tirvale_bench_pair";
    if (!RegisterClassA(&wc)) Fail("RegisterClass failed");
    HWND windows[2];
    const LPCSTR cursors[2] = {IDC_ARROW, IDC_IBEAM};
    for (int i = 0; i < 2; ++i) {
        windows[i] = CreateWindowExA(WS_EX_TOPMOST, wc.lpszClassName, i ? "tv-bench-right" : "tv-bench-left",
                                     WS_POPUP, kPairX + i * kSide, kPairY, kSide, kSide, nullptr, nullptr,
                                     wc.hInstance, nullptr);
        if (!windows[i]) Fail("CreateWindowEx failed");
        SetWindowLongPtrA(windows[i], GWLP_USERDATA, reinterpret_cast<LONG_PTR>(LoadCursorA(nullptr, cursors[i])));
        ShowWindow(windows[i], SW_SHOW);
        UpdateWindow(windows[i]);
    }
    SetForegroundWindow(windows[0]);
    PumpFor(300);  // until X has mapped them
    return windows[0];
}

}  // namespace bench
