// tirvale_bench_wine: what the hook costs on the input path and how soon it
// reports, measured under Wine with the real pointer. Prints tables; it is a
// benchmark, never a test (scripts/bench-wine.sh builds and runs it). Targets
// are printed beside the figures, never asserted.
//
//   tirvale_bench_wine [--moves N] [--rounds R] [--crossings C]
//                      [--idle-seconds S] [--rest-swaps K] [--look-ms P]
//                      [--input-trials T] [--name-events E]
//                      [--memo-rva RVA] [--server-pid PID]
//
// Cost: a target process moves the pointer over its own window with
// SendInput and times each PeekMessage that hands it the mouse message, then
// posts N ordinary messages and N look messages to itself and times their
// retrieval; the hooks run inside those calls. Set-ups, each in a fresh
// target, taken in turn R times: no hook, hooks that only chain (WH_MOUSE,
// WH_GETMESSAGE, both), tirvale disarmed, armed over an unchanged shape, the
// same with the shape memo switched off; and, untimed, counting hooks of both
// kinds, which tell whether WH_GETMESSAGE sees every mouse event WH_MOUSE
// sees and whether the thread has a cursor at the first of them.
//
// Idle: CPU time of the target, of this process and of the wineserver over
// S seconds with the pointer still: no hook, a 60 Hz GetCursorInfo poller,
// tirvale armed without looks and with looks at several periods.
//
// Rest: the target swaps its cursor with no input K times; latency to the
// notification with looks every P ms, against the poller.
//
// After input, through tirvale::watch (the component, its thread hooks and
// its look timer): the target changes its cursor 0 to 120 ms after a click
// or a key and takes no more input; latency from that change to the
// component's callback, with the looks as they were (every P ms) and with
// the looks after input, against the poller; and the latency of a change at
// rest while eight busy threads each hold a look that they never take.
//
// Names: an application raises N name changes (NotifyWinEvent), timed with
// no watch, with tirvale::watch as it starts by default, and with its
// listener for the cursor's name change (cursorNameEvents).
//
// Motion: from one SendInput crossing between two windows with different
// cursors to the notification in this process, against a thread that polls
// GetCursorInfo at 60 Hz and compares handles in the same run. Under Wine
// GetCursorInfo answers for the foreground thread only, so both windows
// belong to one thread of the target and one of them is in the foreground.
// The pointer keeps moving after each crossing, one event a millisecond, as
// a moving mouse does.
//
// RVA is where the benchmark build's memo switch (g_shapeMemoOff) lies in tirvale.dll (from its symbol table); with
// it the shape memo can be switched off in a target without an export.
// Without it that row is left out. PID is the wineserver's Unix pid.
//
// The benchmark starts itself as its target process:
//   tirvale_bench_wine target --out FILE --moves N [--memo-rva RVA] [--time-calls 1]
#include "bench_common.h"

int main(int argc, char **argv) {
    const Options opt(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "target") return bench::RunTarget(opt);
    if (mode == "window") return bench::RunWindow(opt);
    if (mode == "holders") return bench::RunHolders(opt);
    if (mode == "namer") return bench::RunNamer(opt);
    return bench::RunController(opt);
}
