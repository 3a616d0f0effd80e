// The Wine benchmark's window role, for the latency and idle measurements:
// the pair in the foreground until told to quit. On each mark it writes its
// own CPU time so far; on each swap event it changes its cursor with no
// input, as a timer or a key does; at the end it writes the moments its
// shape changed.
#include "bench_common.h"

#include <cstdio>

namespace bench {

int RunWindow(const Options &opt) {
    const std::string out = opt.Text("--out", "");
    const std::string events = opt.Text("--events", "");
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, (events + "-ready").c_str());
    HANDLE waits[2] = {OpenEventA(SYNCHRONIZE, FALSE, (events + "-quit").c_str()),
                       OpenEventA(SYNCHRONIZE, FALSE, (events + "-mark").c_str())};
    HANDLE marked = OpenEventA(EVENT_MODIFY_STATE, FALSE, (events + "-marked").c_str());
    HANDLE swap = OpenEventA(SYNCHRONIZE, FALSE, (events + "-swap").c_str());
    if (!ready || !waits[0] || !waits[1] || !marked || !swap) Fail("window: cannot open the events %s-*", events.c_str());
    HWND left = MakePair();
    const HCURSOR restCursors[2] = {LoadCursorA(nullptr, IDC_ARROW), LoadCursorA(nullptr, IDC_HAND)};
    int restShown = 0;
    Line("# target window in the foreground: %s", GetForegroundWindow() == left ? "yes" : "no");
    SetEvent(ready);
    HANDLE all[3] = {waits[0], waits[1], swap};
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(3, all, FALSE, INFINITE, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0 + 2) {
            // A change with the pointer at rest, as a timer or a key makes
            // one: the window's cursor and the one in force, no input at all.
            restShown = 1 - restShown;
            SetWindowLongPtrA(left, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(restCursors[restShown]));
            SetCursor(restCursors[restShown]);
        }
        if (r == WAIT_OBJECT_0) {
            if (FILE *f = std::fopen(opt.Text("--changes", "").c_str(), "w")) {
                for (double t : g_shapeChanges) std::fprintf(f, "%.1f\n", t);
                std::fclose(f);
            }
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

}  // namespace bench
