// The Wine benchmark's target role, for the cost per message: a fresh
// process that moves the pointer over its own pair of windows with
// SendInput and times each PeekMessage that hands it the mouse message,
// then times the retrieval of posted and look messages; the hooks run
// inside those calls. It writes its figures to --out for the controller.
#include "bench_common.h"
#include "chain_hook.h"
#include <tirvale/tirvale.h>

#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

// The benchmark build of the DLL has a switch that turns the shape memo
// off, a bool with no export (the DLL exports only its list, exports.txt).
// Its place comes from the DLL's symbol table; it starts off.
bool SwitchMemoOff(uintptr_t rva) {
    HMODULE dll = GetModuleHandleA("tirvale.dll");
    if (!dll || !rva) return false;
    bool *memoOff = reinterpret_cast<bool *>(reinterpret_cast<uint8_t *>(dll) + rva);
    if (*memoOff) return false;
    *memoOff = true;
    return true;
}

struct Taken {
    std::vector<double> peekUs;  // each PeekMessage that returned a mouse message
    std::vector<double> tripUs;  // SendInput to the first message in hand
    int moves = 0, messages = 0;
};

// One move and the mouse messages it brings, with the time of each
// PeekMessage that handed one over. Waiting for input comes first, so that
// the timed call only takes what is already queued.
void MoveAndTake(POINT p, Taken *taken) {
    const double start = NowUs();
    MoveTo(p);
    ++taken->moves;
    bool first = true;
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjectsEx(0, nullptr, first ? 100 : 2, QS_MOUSEMOVE, MWMO_INPUTAVAILABLE);
        MSG m;
        const double t0 = NowUs();
        const BOOL got = PeekMessageA(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE);
        const double t1 = NowUs();
        if (got) {
            taken->peekUs.push_back(t1 - t0);
            if (first) taken->tripUs.push_back(t1 - start);
            first = false;
            ++taken->messages;
            DispatchMessageA(&m);
        }
        Pump();
        if (!got && (r == WAIT_TIMEOUT || NowUs() - start > 100000)) return;
    }
}

// What the calls the armed path makes before its memo test cost here, each
// timed over many calls in this process with no hook involved.
void TimePlatformCalls(HWND window) {
    constexpr int kCalls = 2000;
    volatile uintptr_t sink = 0;
    double t0 = NowUs();
    for (int k = 0; k < kCalls; ++k) sink = sink + reinterpret_cast<uintptr_t>(GetCursor());
    const double getCursor = (NowUs() - t0) / kCalls;
    t0 = NowUs();
    for (int k = 0; k < kCalls; ++k) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        sink = sink + pid + GetCurrentProcessId();
    }
    const double windowPid = (NowUs() - t0) / kCalls;
    Line("# calls on the armed path, each: GetCursor %.2f us, GetWindowThreadProcessId + GetCurrentProcessId %.2f us",
         getCursor, windowPid);
}

}  // namespace

int RunTarget(const Options &opt) {
    const std::string out = opt.Text("--out", "");
    const int moves = static_cast<int>(opt.Number("--moves", 400));
    const uintptr_t memoRva = static_cast<uintptr_t>(std::strtoull(opt.Text("--memo-rva", "0").c_str(), nullptr, 0));
    HWND left = MakePair();
    if (opt.Value("--time-calls")) TimePlatformCalls(left);

    // Warm-up: the DLL loads, the shape is reported, and the left window's
    // arrow is the shape last reported when the measured moves begin.
    Taken warm;
    int i = 0;
    for (int k = 0; k < 20; ++k) MoveAndTake(PointIn(false, i++), &warm);
    for (int k = 0; k < 20; ++k) MoveAndTake(PointIn(true, i++), &warm);
    for (int k = 0; k < 40; ++k) MoveAndTake(PointIn(false, i++), &warm);
    PumpFor(100);
    for (int k = 0; k < 20; ++k) MoveAndTake(PointIn(false, i++), &warm);
    const char *memo = "n/a";
    if (memoRva) memo = SwitchMemoOff(memoRva) ? "off" : "not-found";

    Taken taken;
    const double begin = NowUs();
    for (int k = 0; k < moves; ++k) MoveAndTake(PointIn(false, i++), &taken);
    // Posted messages that are not mouse input, and the look message, each
    // posted to the window and taken with PeekMessage at once: every hook at
    // retrieval runs inside that call.
    const UINT look = RegisterWindowMessageA(TIRVALE_LOOK_MESSAGE_NAME);
    std::vector<double> postUs, lookUs;
    for (int k = 0; k < 2 * moves; ++k) {
        const UINT msg = k % 2 ? look : WM_APP + 7;
        PostMessageA(left, msg, 0, 0);
        MSG m;
        const double t0 = NowUs();
        const BOOL got = PeekMessageA(&m, nullptr, msg, msg, PM_REMOVE);
        const double t1 = NowUs();
        if (got) (k % 2 ? lookUs : postUs).push_back(t1 - t0);
    }
    const double end = NowUs();
    ChainCounts counts;
    ChainHookCounts(&counts);

    FILE *f = std::fopen(out.c_str(), "w");
    if (!f) Fail("cannot write %s", out.c_str());
    std::fprintf(f, "RESULT peek_med=%.2f peek_p90=%.2f trip_med=%.2f moves=%d messages=%d begin=%.1f end=%.1f memo=%s\n",
                 Percentile(taken.peekUs, 0.5), Percentile(taken.peekUs, 0.9), Percentile(taken.tripUs, 0.5),
                 taken.moves, taken.messages, begin, end, memo);
    std::fprintf(f, "POSTED post_med=%.2f look_med=%.2f\n", Percentile(postUs, 0.5), Percentile(lookUs, 0.5));
    std::fprintf(f, "COUNTS mouse=%ld retrievals=%ld mouse_first_null=%d retrieval_first_null=%d\n", counts.mouseCalls,
                 counts.retrievals, counts.mouseFirstNoCursor, counts.retrievalFirstNoCursor);
    std::fclose(f);
    return 0;
}

}  // namespace bench
