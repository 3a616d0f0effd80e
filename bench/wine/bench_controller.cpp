// The Wine benchmark's controlling process: it installs the hook, starts
// the target and window roles (itself again, with another first argument),
// takes the measurements and prints the tables.
#include "bench_common.h"
#include <tirvale/watch/cursor_watch.h>
#include <tirvale/watch/look_period.h>
#include "chain_hook.h"
#include <tirvale/tirvale.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {
namespace {

// Values from WM_APP up are left to applications, so this one cannot clash with a system message.
// RunController hands it to TIRVALE_Initialize together with the window, and ControllerProc tests
// for the same constant.
constexpr UINT kNotifyMsg = WM_APP + 0x42;

constexpr UINT_PTR kLookTimer = 7;

// State shared between the window procedure and the measuring code. A window procedure runs on the
// thread that owns the window, the same one that reads notifyUs, so the vector needs no lock.
// MoverThread reads lastNotifyUs from another thread, which is why that field is atomic.
struct Controller {
    HWND hwnd = nullptr;
    UINT lookMsg = 0;
    // When false, ControllerProc takes a notification without asking for the next one. RunCostOnce
    // uses this for the disarmed row and sets it back to true after the run, so that later
    // measurements are re-armed again.
    bool rearm = true;
    std::vector<double> notifyUs;       // when each notification arrived
    std::atomic<double> lastNotifyUs{0};
};
Controller g;

LRESULT CALLBACK ControllerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kNotifyMsg) {
        // The clock is read before anything else, so neither a growing vector nor the re-arming
        // call adds to the measured latency. Zero in lastNotifyUs means that nothing has arrived
        // yet, and readers compare it with their own start time.
        const double now = NowUs();
        g.notifyUs.push_back(now);
        g.lastNotifyUs.store(now);
        if (g.rearm) TIRVALE_Enable();
        return 0;
    }
    if (msg == WM_TIMER && wParam == kLookTimer) {
        // What tirvale::CursorWatch does at each tick.
        POINT p;
        HWND under = GetCursorPos(&p) ? WindowFromPoint(p) : nullptr;
        // The null test matters: PostMessage with a null window posts to the calling thread's own
        // queue instead of failing. A failed GetCursorPos ends up here as null too, so that tick
        // simply asks for no look.
        if (under && under != GetDesktopWindow()) PostMessageA(under, g.lookMsg, 0, 0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

std::string SelfPath() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // GetModuleFileNameA returns the buffer size when it had to cut the path, so n equal to 260 is
    // a failure as much as 0 is. The longest path accepted has 259 characters and the terminating
    // null.
    if (n == 0 || n >= sizeof path) Fail("GetModuleFileName failed");
    return path;
}

// With threadHook, the process starts suspended and its main thread gets
// a tirvale hook of its own (TIRVALE_InstallThread) before it runs.
HANDLE Spawn(const std::string &args, HHOOK *threadHook = nullptr) {
    // CreateProcessA gets no separate program name below, so it takes the program from the start
    // of this line. Without the quotes a path with a space in it could be split at the space.
    std::string cmd = "\"" + SelfPath() + "\" " + args;
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    // The command line is passed as &cmd[0] because the parameter is a writable buffer, not a
    // constant string. The process is suspended only when the caller wants a thread hook, which
    // has to be in place before the first message is taken.
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, threadHook ? CREATE_SUSPENDED : 0, nullptr, nullptr,
                        &si, &pi))
        Fail("CreateProcess failed (%lu): %s", GetLastError(), cmd.c_str());
    if (threadHook) {
        *threadHook = TIRVALE_InstallThread(pi.dwThreadId);
        if (!*threadHook) Fail("TIRVALE_InstallThread failed (%lu)", GetLastError());
        ResumeThread(pi.hThread);
    }
    // Closing the thread handle does not end the thread. The process handle goes to the caller,
    // who waits on it, may ask it for the exit code, and has to close it.
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// The order carries meaning: RunCostOnce takes the values after kNone and before kDisarmed as the
// chain-only set-ups and insists that their hook was installed. A new chain-only set-up belongs in
// that range, and a tirvale one after it.
enum class Setup { kNone, kChainMouse, kChain, kChainBoth, kDisarmed, kArmed, kArmedNoMemo, kArmedThread, kCounting };

// One row of the cost table, filled by repeated calls of RunCostOnce. Each run adds one entry to
// every vector, and the table prints the median of those entries, while the counters are sums over
// the runs.
struct CostRow {
    CostRow(const char *n, Setup s) : name(n), setup(s) {}
    const char *name;
    Setup setup;
    std::vector<double> peekMedians, peekP90s, tripMedians, postMedians, lookMedians;
    int messages = 0, moves = 0, notifiedWhileMeasured = 0;
    long mouseCalls = 0, retrievals = 0;
    int targets = 0, mouseFirstNull = 0, retrievalFirstNull = 0;
    // Starts true and is cleared by the first kArmedNoMemo run whose target reports anything but
    // "off". One such run is enough to mark the whole row in the table, since its median would
    // then mix two conditions.
    bool memoSwitched = true;
};

// Puts the row's hooks in place, runs one fresh target to its end, takes the hooks away and adds
// the target's figures to the row. Hooks come before the process so that they cover its first
// messages. The runIndex starts at 1 and names the result file, so each run has its own.
void RunCostOnce(CostRow &row, int moves, uintptr_t memoRva, int runIndex) {
    HHOOK chain = nullptr, chain2 = nullptr;
    switch (row.setup) {
        case Setup::kNone:
            break;
        case Setup::kChainMouse:
            chain = ChainHookInstall(WH_MOUSE, 0);
            break;
        case Setup::kChain:
            chain = ChainHookInstall(WH_GETMESSAGE, 0);
            break;
        case Setup::kChainBoth:
        case Setup::kCounting:
            // Both set-ups install the same two kinds of hook. The second argument alone tells
            // them apart: it is nonzero for kCounting and zero for kChainBoth.
            chain = ChainHookInstall(WH_MOUSE, row.setup == Setup::kCounting);
            chain2 = ChainHookInstall(WH_GETMESSAGE, row.setup == Setup::kCounting);
            break;
        case Setup::kDisarmed:
        case Setup::kArmed:
        case Setup::kArmedNoMemo:
            // Disarmed: the warm-up's first change is reported and left
            // without a re-arm, so the watch is disarmed for the measured moves.
            g.rearm = row.setup != Setup::kDisarmed;
            TIRVALE_Enable();
            if (!TIRVALE_Install()) Fail("TIRVALE_Install failed");
            break;
        case Setup::kArmedThread:
            // The hook set's kind: a hook on the target's thread alone.
            g.rearm = true;
            // TIRVALE_Install is not called for this set-up. The hook comes from Spawn further
            // down, which gets the address of threadHook for kArmedThread and a null pointer for
            // the other set-ups.
            TIRVALE_Enable();
            break;
    }
    HHOOK threadHook = nullptr;
    char file[64];
    std::snprintf(file, sizeof file, "bench-target-%d.txt", runIndex);
    // A file left by an earlier benchmark would have the same name. With it gone, a target that
    // writes nothing is caught below as a missing result and not read as an old one.
    DeleteFileA(file);
    char args[256];
    // With the default of 400 moves, run 1 gets "target --out bench-target-1.txt --moves 400
    // --memo-rva 0 --time-calls 1". Later runs lack the last option, and only the kArmedNoMemo row
    // passes a nonzero memo value, written in decimal.
    std::snprintf(args, sizeof args, "target --out %s --moves %d --memo-rva %s%s", file, moves,
                  row.setup == Setup::kArmedNoMemo ? std::to_string(memoRva).c_str() : "0",
                  runIndex == 1 ? " --time-calls 1" : "");
    HANDLE child = Spawn(args, row.setup == Setup::kArmedThread ? &threadHook : nullptr);
    // The wait has to pump messages. Notifications reach ControllerProc through this thread's
    // queue, so a plain wait on the process would leave them untimed and the watch without its
    // re-arm for the whole run.
    if (!PumpFor(120000, child)) Fail("the target process did not finish");
    // Starting from 1 means that an exit code that could not be read counts as a failed target,
    // not as a successful one.
    DWORD code = 1;
    GetExitCodeProcess(child, &code);
    CloseHandle(child);
    if (row.setup != Setup::kNone && row.setup < Setup::kDisarmed && !chain) Fail("the chain-only hook was refused");
    if (chain) UnhookWindowsHookEx(chain);
    if (chain2) UnhookWindowsHookEx(chain2);
    if (threadHook) UnhookWindowsHookEx(threadHook);  // fails harmlessly: it went with its thread
    TIRVALE_Uninstall();
    g.rearm = true;
    if (code != 0) Fail("the target process exited with %lu", code);

    const std::string text = ReadText(file);
    double med = NAN, p90 = NAN, trip = NAN, begin = 0, end = 0;
    int movesDone = 0, messages = 0;
    char memo[32] = "";
    // sscanf returns 8 only when every field was found, so a cut or reordered line is refused as a
    // whole. The width 31 in the format leaves room for the terminating null in memo.
    if (std::sscanf(text.c_str(), "RESULT peek_med=%lf peek_p90=%lf trip_med=%lf moves=%d messages=%d begin=%lf end=%lf memo=%31s",
                    &med, &p90, &trip, &movesDone, &messages, &begin, &end, memo) != 8)
        Fail("no result from the target: %s", text.c_str());
    double postMed = NAN, lookMed = NAN;
    const char *posted = std::strstr(text.c_str(), "POSTED ");
    if (posted) std::sscanf(posted, "POSTED post_med=%lf look_med=%lf", &postMed, &lookMed);
    long mouseCalls = 0, retrievals = 0;
    // The value -1 stands for a target that wrote no COUNTS line. The tests for 1 further down
    // then add nothing, so such a target is counted in targets but not among those that had no
    // cursor at the first call.
    int mouseNull = -1, retrievalNull = -1;
    if (const char *c = std::strstr(text.c_str(), "COUNTS "))
        std::sscanf(c, "COUNTS mouse=%ld retrievals=%ld mouse_first_null=%d retrieval_first_null=%d", &mouseCalls,
                    &retrievals, &mouseNull, &retrievalNull);
    row.postMedians.push_back(postMed);
    row.lookMedians.push_back(lookMed);
    ++row.targets;
    row.mouseCalls += mouseCalls;
    row.retrievals += retrievals;
    row.mouseFirstNull += mouseNull == 1;
    row.retrievalFirstNull += retrievalNull == 1;
    row.peekMedians.push_back(med);
    row.peekP90s.push_back(p90);
    row.tripMedians.push_back(trip);
    row.moves += movesDone;
    row.messages += messages;
    // The vector holds all notifications since the program started, so each run picks out its own
    // by time. The target reports begin and end itself, which requires its clock to share a time
    // base with NowUs here. Notifications from the warm-up fall before begin and are left out.
    for (double t : g.notifyUs)
        if (t >= begin && t <= end) ++row.notifiedWhileMeasured;
    if (row.setup == Setup::kArmedNoMemo && std::strcmp(memo, "off") != 0) row.memoSwitched = false;
    Line("# %-28s run %d: PeekMessage median %.1f us, p90 %.1f us; posted %.1f us, look %.1f us; SendInput to message %.1f us; %d messages / %d moves",
         row.name, runIndex, med, p90, postMed, lookMed, trip, messages, movesDone);
}

// MoverThread fills this while it runs, and RunController reads it after waiting for that thread,
// so it has no lock. Each measured crossing adds one entry to crossedUs and, for each watcher,
// either a time or a miss.
struct Latency {
    std::vector<double> crossedUs;  // when each measured crossing was sent
    std::vector<double> hookMs, pollMs;
    int hookMissed = 0, pollMissed = 0;
    double eventGapUs = 0;  // mean time between the events that follow a crossing
};

// Whoever starts a poller must first set this to false, or the thread leaves its loop at once. To
// stop it, set it to true and then wait for the thread: the vector of changes below has no lock
// and may be touched by others only while no poller runs.
std::atomic<bool> g_stopPolling{false};
std::atomic<double> g_lastPollChangeUs{0};
// Every change the latency poller saw, read once it has stopped.
std::vector<double> g_pollChangesUs;

// A polling watcher as screen-sharing programs have them: GetCursorInfo at
// 60 Hz on a fixed schedule, a change of handle counted as a change of shape.
// For latency it keeps its schedule to the microsecond (WaitUntil yields
// near each deadline); for CPU (a non-null argument) it only sleeps, as a
// real poller does, so that the spinning is not counted against it.
DWORD WINAPI PollThread(void *plain) {
    // One period is about 16,667 us. Each deadline is the previous one plus this amount, not the
    // current time plus it, so a late wake-up does not shift the rest of the schedule.
    const double period = 1e6 / 60;
    double next = NowUs();
    // Starting from null makes the first successful read of a non-null cursor count as a change.
    // Callers therefore let some time or a few warm-up crossings pass after starting a poller
    // before they measure.
    HCURSOR last = nullptr;
    while (!g_stopPolling.load()) {
        if (plain) {
            CURSORINFO ci;
            std::memset(&ci, 0, sizeof ci);
            ci.cbSize = sizeof ci;
            if (GetCursorInfo(&ci) && ci.hCursor != last) last = ci.hCursor;
            next += period;
            const double left = next - NowUs();
            // The time left is cut down to whole milliseconds: with 15,900 us to go the thread
            // sleeps 15 ms. With 1 ms or less left, or when already late, it still sleeps 1 ms, so
            // catching up cannot turn into a busy loop.
            Sleep(left > 1000 ? static_cast<DWORD>(left / 1000) : 1);
            continue;
        }
        CURSORINFO ci;
        std::memset(&ci, 0, sizeof ci);
        ci.cbSize = sizeof ci;
        if (GetCursorInfo(&ci) && ci.hCursor != last) {
            const double now = NowUs();
            g_lastPollChangeUs.store(now);
            g_pollChangesUs.push_back(now);
            last = ci.hCursor;
        }
        next += period;
        WaitUntil(next);
    }
    return 0;
}

struct MoverArgs {
    int crossings;
    Latency *result;
};

// Crosses between the two windows, then keeps the pointer moving inside the
// new one at one event a millisecond until both watchers have seen the
// change. Then it rests for 10 ms plus a random part spread evenly over two
// polling periods, so that crossings fall at every phase of the polling
// schedule.
DWORD WINAPI MoverThread(void *p) {
    const MoverArgs *args = static_cast<const MoverArgs *>(p);
    Latency &out = *args->result;
    unsigned seed = 12345;
    int step = 0, gaps = 0;
    double gapSum = 0;
    constexpr int kWarm = 4;
    constexpr double kEventUs = 1000, kPeriodUs = 1e6 / 60;
    // The first four crossings are made but not recorded, so the poller's first reading and a
    // freshly armed watch do not count. With 300 crossings, i runs to 303 and the trips from 4 on
    // are kept.
    for (int i = 0; i < args->crossings + kWarm; ++i) {
        const bool right = i % 2 == 0;
        const double t0 = NowUs();
        MoveTo(PointIn(right, step++));
        double last = t0;
        for (int k = 1;; ++k) {
            WaitUntil(t0 + k * kEventUs);
            // Both values are the times of the latest change, whichever crossing caused it. Only a
            // time after t0 can belong to this crossing, so an older value means that the watcher
            // has not seen it yet.
            const bool hook = g.lastNotifyUs.load() > t0, poll = g_lastPollChangeUs.load() > t0;
            // After 200 ms the crossing is given up. A watcher whose time is still not past t0 is
            // then counted as missed below, so a lost notification costs one sample and does not
            // hang the tour.
            if ((hook && poll) || NowUs() - t0 > 200000) break;
            const double now = NowUs();
            MoveTo(PointIn(right, step++));
            gapSum += now - last;
            ++gaps;
            last = now;
        }
        if (i >= kWarm) {
            const double hook = g.lastNotifyUs.load(), poll = g_lastPollChangeUs.load();
            out.crossedUs.push_back(t0);
            if (hook > t0) out.hookMs.push_back((hook - t0) / 1000);
            else ++out.hookMissed;
            if (poll > t0) out.pollMs.push_back((poll - t0) / 1000);
            else ++out.pollMissed;
        }
        // Unsigned arithmetic wraps around, which is defined and is what the generator relies on.
        // The fixed seed gives the same sequence of rests in every run.
        seed = seed * 1103515245u + 12345u;
        // The 16 bits taken from the seed, divided by 65536, give a fraction from 0 to just under
        // 1. The rest is thus 10,000 us to just under 43,333 us; bits of 0x8000 give one half and
        // so about 26,667 us.
        const double rest = 10000 + 2 * kPeriodUs * static_cast<double>((seed >> 8) & 0xFFFF) / 65536.0;
        WaitUntil(NowUs() + rest);
    }
    out.eventGapUs = gaps ? gapSum / gaps : 0;
    return 0;
}

// For each crossing, the first change of shape in the target after it.
std::vector<double> ShapeChangeMs(const std::vector<double> &crossed, const std::string &changesFile) {
    std::vector<double> changes;
    const std::string text = ReadText(changesFile);
    // strtod skips the white space between numbers by itself. When no number is left, as at a
    // trailing newline, it leaves end at p, and without the break below the loop would go on for
    // ever.
    for (const char *p = text.c_str(); *p;) {
        char *end;
        const double t = std::strtod(p, &end);
        if (end == p) break;
        changes.push_back(t);
        p = end;
    }
    std::vector<double> ms;
    for (size_t i = 0; i < crossed.size(); ++i) {
        // A change counts for a crossing only if it comes before the next crossing; after the last
        // one there is no limit. With crossings at 1,000 and 50,000 us and a change at 3,000, the
        // first yields 2 ms. A crossing without a change yields no entry, and the table takes the
        // difference in size as the misses.
        const double next = i + 1 < crossed.size() ? crossed[i + 1] : 1e300;
        // The search needs the times in ascending order. They are used as they stand in the file
        // and not sorted here, so the target has to write them in the order in which they
        // happened.
        auto it = std::upper_bound(changes.begin(), changes.end(), crossed[i]);
        if (it != changes.end() && *it < next) ms.push_back((*it - crossed[i]) / 1000);
    }
    return ms;
}

// What tirvale::watch tells, as the moments its callback ran (on its own
// delivering thread).
struct WatchTimes {
    // The lock is set up in the constructor of a global object, so it is ready before any watch
    // can start and call OnWatchChange from its own thread.
    WatchTimes() { InitializeCriticalSection(&lock); }
    CRITICAL_SECTION lock;
    std::vector<double> us;
};
WatchTimes g_watchTimes;

void OnWatchChange(void *, const uint8_t *, size_t) {
    // The time is taken before the lock is asked for, so waiting for a reader that is copying the
    // list does not show up as latency.
    const double now = NowUs();
    EnterCriticalSection(&g_watchTimes.lock);
    g_watchTimes.us.push_back(now);
    LeaveCriticalSection(&g_watchTimes.lock);
}

// Returns a copy so that callers can search or sort the times without holding the lock, while the
// watch's thread may go on adding to the list.
std::vector<double> WatchTimesSoFar() {
    EnterCriticalSection(&g_watchTimes.lock);
    std::vector<double> copy = g_watchTimes.us;
    LeaveCriticalSection(&g_watchTimes.lock);
    return copy;
}

void StartWatch(tirvale::CursorWatch &watch, unsigned periodMs, bool afterInput, bool nameEvents = false) {
    // All watches share one list, so it is emptied before Start. This works because callers stop
    // one watch before starting the next; two running together would mix their times.
    EnterCriticalSection(&g_watchTimes.lock);
    g_watchTimes.us.clear();
    LeaveCriticalSection(&g_watchTimes.lock);
    tirvale::CursorWatchConfig config;
    config.onChange = OnWatchChange;
    // With a thread of its own for the callback, the recorded moment does not depend on when this
    // thread next pumps its messages.
    config.delivery = tirvale::CallbackThread::kOwnThread;
    config.startBridge = false;
    config.lookPeriodMs = periodMs;
    config.looksAfterInput = afterInput;
    config.cursorNameEvents = nameEvents;
    if (!watch.Start(config)) Fail("tirvale::watch did not start: %ls", watch.Error());
}

// For each change, how long until the first moment seen after it (within
// a second), ms; the others count as missed.
std::vector<double> FirstSeenMs(const std::vector<double> &changes, std::vector<double> seen, int *missed) {
    // The list is taken by value, so the sorting leaves the caller's copy alone. The binary search
    // below depends on it.
    std::sort(seen.begin(), seen.end());
    std::vector<double> ms;
    // Each change is matched by itself, so two changes may share one sighting: changes at 1,000
    // and 5,000 us with a sighting at 9,000 give 8 ms and 4 ms. The missed counter is only added
    // to, so the caller must start it at zero.
    for (double c : changes) {
        auto it = std::upper_bound(seen.begin(), seen.end(), c);
        if (it != seen.end() && *it - c < 1e6) ms.push_back((*it - c) / 1000);
        else ++*missed;
    }
    return ms;
}

void SendClickOrKey(bool key) {
    // Press and release go out in one SendInput call, so no other input can come between them. The
    // zeroed structures carry no movement, which makes a click land wherever the pointer already
    // is.
    INPUT in[2];
    std::memset(in, 0, sizeof in);
    for (INPUT &i : in) {
        i.type = key ? INPUT_KEYBOARD : INPUT_MOUSE;
        if (key) i.ki.wVk = 'A';
    }
    if (key) in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    else {
        in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    }
    SendInput(2, in, sizeof in[0]);
}

// Moves the pointer inside the left window, one event a millisecond, for
// the given number of ms.
DWORD WINAPI WiggleThread(void *ms) {
    // The duration is read once at the start, and each deadline is reckoned from t0. A move that
    // takes too long therefore does not delay the ones after it, and the rate stays near one event
    // a millisecond.
    const double t0 = NowUs(), end = t0 + *static_cast<int *>(ms) * 1000.0;
    for (int i = 0; NowUs() < end; ++i) {
        MoveTo(PointIn(false, i));
        WaitUntil(t0 + (i + 1) * 1000.0);
    }
    return 0;
}

struct AfterInputRow {
    std::string name;
    std::vector<double> watchMs, pollMs;
    int watchMissed = 0, pollMissed = 0;
};

struct Idle {
    double seconds = 0, targetMs = NAN, selfMs = NAN, serverMs = NAN;
    double targetBeforeMs = NAN;  // all the target had used when it began
    int notifications = 0;
};

// CPU of the target (as it reports it on a mark) and of this process over
// `seconds` with the pointer still.
// The wineserver's CPU time, from its /proc entry through Wine's Z: drive:
// every call into the server costs there, and neither side counts it.
double ServerCpuMs(long pid) {
    if (pid <= 0) return NAN;
    const std::string text = ReadText("Z:\\proc\\" + std::to_string(pid) + "\\stat");
    // The process name stands in parentheses and may itself contain spaces or a closing
    // parenthesis. Searching for the last one finds the true end of the name, after which the
    // fields can be split at spaces.
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) return NAN;
    // Fields after the name: state is the 3rd; utime and stime the 14th and
    // 15th, in clock ticks of 10 ms.
    const char *p = text.c_str() + paren + 2;
    unsigned long long utime = 0, stime = 0;
    // The pointer starts at the 3rd field, and each turn steps over one field and the spaces
    // behind it. Eleven turns bring it to the 14th. A text that ends early stops the loop, and the
    // sscanf below then finds no two numbers and the result is NaN.
    for (int field = 3; field < 14 && *p; ++field) {
        while (*p && *p != ' ') ++p;
        while (*p == ' ') ++p;
    }
    if (std::sscanf(p, "%llu %llu", &utime, &stime) != 2) return NAN;
    // With a utime of 12 and an stime of 8 ticks this gives 200 ms. The counter only moves in
    // whole ticks, so short idle periods show up in coarse steps.
    return static_cast<double>(utime + stime) * 10.0;
}

Idle MeasureIdle(const std::string &events, const std::string &cpuFile, int seconds, long serverPid) {
    HANDLE mark = OpenEventA(EVENT_MODIFY_STATE, FALSE, (events + "-mark").c_str());
    HANDLE marked = OpenEventA(SYNCHRONIZE, FALSE, (events + "-marked").c_str());
    // One exchange with the target: it is woken by the mark, writes its CPU time to the file and
    // signals back. The file is read only after that signal, otherwise it could still hold the
    // previous figure. The wait pumps, so notifications are still handled meanwhile.
    auto targetCpu = [&] {
        SetEvent(mark);
        if (!PumpFor(5000, marked)) Fail("the target did not answer a mark");
        return std::strtod(ReadText(cpuFile).c_str(), nullptr);
    };
    PumpFor(500);
    Idle idle;
    idle.seconds = seconds;
    const size_t notesBefore = g.notifyUs.size();
    // The three readings are taken from left to right, so the first exchange with the target is
    // already over when the controller's and the server's starting values are read.
    const double target0 = targetCpu(), self0 = CpuMs(GetCurrentProcess()), server0 = ServerCpuMs(serverPid);
    PumpFor(static_cast<DWORD>(seconds) * 1000);
    // The server is read before the second exchange with the target, so its interval contains
    // neither of the two. The controller's own figure is read last and does include the second
    // one.
    idle.serverMs = ServerCpuMs(serverPid) - server0;
    idle.targetMs = targetCpu() - target0;
    idle.targetBeforeMs = target0;
    idle.selfMs = CpuMs(GetCurrentProcess()) - self0;
    idle.notifications = static_cast<int>(g.notifyUs.size() - notesBefore);
    CloseHandle(mark);
    CloseHandle(marked);
    return idle;
}

}  // namespace

int RunController(const Options &opt) {
    const int moves = static_cast<int>(opt.Number("--moves", 400));
    const int rounds = static_cast<int>(opt.Number("--rounds", 5));
    const int crossings = static_cast<int>(opt.Number("--crossings", 300));
    const int idleSeconds = static_cast<int>(opt.Number("--idle-seconds", 3));
    const int restSwaps = static_cast<int>(opt.Number("--rest-swaps", 30));
    const int inputTrials = static_cast<int>(opt.Number("--input-trials", 40));
    const long server = opt.Number("--server-pid", 0);
    // Base 0 lets the value be given in decimal or with a 0x prefix. Zero, also the default,
    // leaves the row with the memo off out of the table.
    const uintptr_t memoRva = static_cast<uintptr_t>(std::strtoull(opt.Text("--memo-rva", "0").c_str(), nullptr, 0));

    g.hwnd = MakeMessageWindow("tirvale_bench_controller", ControllerProc);
    // The window has to exist first, since its handle is passed here as the receiver of the
    // notifications.
    TIRVALE_Initialize(g.hwnd, kNotifyMsg);

    // A registered message name gives the same number in every process of the session. That is how
    // a message posted from here to a window of another process can be recognised there.
    g.lookMsg = RegisterWindowMessageA(TIRVALE_LOOK_MESSAGE_NAME);

    // Cost per message.
    std::vector<CostRow> rows = {
        {"no hook", Setup::kNone},
        {"chain only, WH_MOUSE", Setup::kChainMouse},
        {"chain only, WH_GETMESSAGE", Setup::kChain},
        {"chain only, both kinds", Setup::kChainBoth},
        {"tirvale, disarmed", Setup::kDisarmed},
        {"tirvale, armed, unchanged", Setup::kArmed},
        {"  the same, a thread hook", Setup::kArmedThread},
    };
    if (memoRva) rows.push_back({"  the same, shape memo off", Setup::kArmedNoMemo});
    rows.push_back({"(counting hooks of both kinds)", Setup::kCounting});
    int run = 0;
    // Each round goes through all the set-ups once instead of repeating one set-up several times
    // in a row. A slow drift in the machine's load is thus spread over all rows. With 5 rounds and
    // 8 rows, run ends at 40.
    for (int r = 0; r < rounds; ++r)
        for (CostRow &row : rows) RunCostOnce(row, moves, memoRva, ++run);

    // Latency and idle CPU, against one target in the foreground.
    char events[64];
    // The process id keeps the event names of two controllers running at the same time apart. The
    // child processes get this prefix on their command line and build the same names from it.
    std::snprintf(events, sizeof events, "tirvale_bench_%lu", GetCurrentProcessId());
    const std::string ev = events;
    HANDLE ready = CreateEventA(nullptr, FALSE, FALSE, (ev + "-ready").c_str());
    // This is the one event with manual reset. Once set it stays set, so both the target window
    // and the holders can see it, whereas an event with automatic reset would release a single
    // waiter.
    HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, (ev + "-quit").c_str());
    // The handles of this event and the next are not stored, and they stay open until the process
    // ends. That keeps the names alive between calls of MeasureIdle, which opens both by name and
    // closes its own handles each time.
    CreateEventA(nullptr, FALSE, FALSE, (ev + "-mark").c_str());
    CreateEventA(nullptr, FALSE, FALSE, (ev + "-marked").c_str());
    HANDLE swap = CreateEventA(nullptr, FALSE, FALSE, (ev + "-swap").c_str());
    HANDLE dump = CreateEventA(nullptr, FALSE, FALSE, (ev + "-dump").c_str());
    HANDLE holdersReady = CreateEventA(nullptr, FALSE, FALSE, (ev + "-holders-ready").c_str());
    const std::string cpuFile = "bench-window-cpu.txt", changesFile = "bench-window-changes.txt";
    const std::string inputFile = "bench-window-input-changes.txt";
    DeleteFileA(changesFile.c_str());
    HANDLE window = Spawn("window --out " + cpuFile + " --changes " + changesFile + " --input-changes " + inputFile +
                          " --events " + ev);
    if (!PumpFor(20000, ready)) Fail("the target window did not start");
    MoveTo(PointIn(false, 0));
    struct IdleRow {
        std::string name;
        Idle idle;
        unsigned periodMs;  // of the looks; 0 for none
    };
    std::vector<IdleRow> idleRows;
    idleRows.push_back({"no hook", MeasureIdle(ev, cpuFile, idleSeconds, server), 0});
    g_stopPolling.store(false);
    // Only the address matters: PollThread takes any non-null argument as the request for plain
    // sleeping. The value is not read.
    static int plain = 1;
    HANDLE idlePoller = CreateThread(nullptr, 0, PollThread, &plain, 0, nullptr);
    idleRows.push_back({"GetCursorInfo poller, 60 Hz, no hook", MeasureIdle(ev, cpuFile, idleSeconds, server), 0});
    g_stopPolling.store(true);
    // The poller has to be gone before the next state is measured, or its CPU time would be added
    // to the controller's figure there.
    WaitForSingleObject(idlePoller, 5000);
    CloseHandle(idlePoller);

    g.rearm = true;
    TIRVALE_Enable();
    if (!TIRVALE_Install()) Fail("TIRVALE_Install failed");
    // The moves give the target mouse messages with the hook in place, and the pumping takes in
    // the notifications and re-arms. Without this the first changes could fall into the idle
    // measurement that follows.
    MoveTo(PointIn(false, 1));
    PumpFor(100);
    MoveTo(PointIn(false, 2));
    PumpFor(200);
    idleRows.push_back({"tirvale armed, no looks", MeasureIdle(ev, cpuFile, idleSeconds, server), 0});
    for (unsigned period : {16u, 33u, 50u, 100u, 250u}) {
        // Setting a timer with the same window and id replaces the running one, so each period
        // takes over from the last without a KillTimer. The ticks are handled while MeasureIdle
        // pumps.
        SetTimer(g.hwnd, kLookTimer, period, nullptr);
        char name[64];
        std::snprintf(name, sizeof name, "tirvale armed, looks every %u ms", period);
        idleRows.push_back({name, MeasureIdle(ev, cpuFile, idleSeconds, server), period});
    }

    // A change with the pointer at rest: the target swaps its cursor on a
    // mark, with no input; looks at the chosen period, the poller beside.
    const unsigned restPeriod = static_cast<unsigned>(opt.Number("--look-ms", tirvale::kDefaultLookPeriodMs));
    SetTimer(g.hwnd, kLookTimer, restPeriod, nullptr);
    g_stopPolling.store(false);
    HANDLE poller = CreateThread(nullptr, 0, PollThread, nullptr, 0, nullptr);
    PumpFor(300);
    std::vector<double> restHookMs, restPollMs;
    int restHookMissed = 0, restPollMissed = 0;
    unsigned seed = 777;
    for (int k = 0; k < restSwaps; ++k) {
        seed = seed * 1103515245u + 12345u;
        // The pause lies between 60 and 259 ms, so that the swaps fall at different points of the
        // look period and the poller's period. At a fixed distance they could keep hitting the
        // same phase.
        PumpFor(60 + (seed >> 8) % 200);
        const double t0 = NowUs();
        SetEvent(swap);
        while (NowUs() - t0 < 1e6 && !(g.lastNotifyUs.load() > t0 && g_lastPollChangeUs.load() > t0)) PumpFor(1);
        const double hook = g.lastNotifyUs.load(), poll = g_lastPollChangeUs.load();
        if (hook > t0) restHookMs.push_back((hook - t0) / 1000);
        else ++restHookMissed;
        if (poll > t0) restPollMs.push_back((poll - t0) / 1000);
        else ++restPollMissed;
    }
    g_stopPolling.store(true);
    WaitForSingleObject(poller, 5000);
    CloseHandle(poller);
    // The looks must end here, because the crossings that follow are to be noticed through the
    // moving pointer alone.
    KillTimer(g.hwnd, kLookTimer);

    // Crossings in motion, no looks.
    Latency latency;
    g_stopPolling.store(false);
    poller = CreateThread(nullptr, 0, PollThread, nullptr, 0, nullptr);
    // The thread gets pointers to two local variables of this function. They stay valid because
    // the function waits for the mover before it goes on.
    MoverArgs moverArgs = {crossings, &latency};
    HANDLE mover = CreateThread(nullptr, 0, MoverThread, &moverArgs, 0, nullptr);
    if (!poller || !mover) Fail("CreateThread failed");
    // MoverThread waits for lastNotifyUs, which ControllerProc writes on this thread. Without the
    // pumping here no notification would be timed, and each crossing would run into its 200 ms
    // limit.
    if (!PumpFor(600000, mover)) Fail("the pointer tour did not finish");
    g_stopPolling.store(true);
    WaitForSingleObject(poller, 5000);

    // The hook used so far goes before the watches start, so that the sections below measure what
    // a watch installs for itself.
    TIRVALE_Uninstall();

    // Changes at rest that follow input, through tirvale::watch: its own
    // window, its thread hooks and its look timer, as an application has
    // them. With the looks as they were (the period alone) and with the
    // looks after input; the poller beside both.
    HANDLE marked = OpenEventA(SYNCHRONIZE, FALSE, (ev + "-marked").c_str());
    auto afterInput = [&](const char *name, bool looksAfterInput, bool key) {
        AfterInputRow row;
        row.name = name;
        tirvale::CursorWatch watch;
        StartWatch(watch, restPeriod, looksAfterInput);
        // No poller is running at this point, so the list can be cleared without a lock. It then
        // holds only the changes seen beside this watch.
        g_pollChangesUs.clear();
        g_stopPolling.store(false);
        HANDLE p = CreateThread(nullptr, 0, PollThread, nullptr, 0, nullptr);
        MoveTo(PointIn(false, 5));
        PumpFor(600);
        unsigned inputSeed = key ? 991 : 313;
        for (int k = 0; k < inputTrials; ++k) {
            // The rest before each input lasts 450 to 699 ms. After the input another 250 ms pass,
            // which leaves time for a change up to 120 ms later and for both watchers to notice
            // it.
            inputSeed = inputSeed * 1103515245u + 12345u;
            // Deep rest first: no burst left over, the period at any phase.
            PumpFor(450 + (inputSeed >> 8) % 250);
            SendClickOrKey(key);
            PumpFor(250);
        }
        PumpFor(300);
        g_stopPolling.store(true);
        WaitForSingleObject(p, 5000);
        CloseHandle(p);
        watch.Stop();
        // The target keeps the times of its own changes and writes them to the input file when
        // asked. They are the reference for both watchers, so the file is read only after the
        // target has signalled that it is written.
        SetEvent(dump);
        if (!PumpFor(5000, marked)) Fail("the target window did not write its changes");
        std::vector<double> changes;
        const std::string text = ReadText(inputFile);
        for (const char *c = text.c_str(); *c;) {
            char *end;
            const double t = std::strtod(c, &end);
            if (end == c) break;
            changes.push_back(t);
            c = end;
        }
        row.watchMs = FirstSeenMs(changes, WatchTimesSoFar(), &row.watchMissed);
        row.pollMs = FirstSeenMs(changes, g_pollChangesUs, &row.pollMissed);
        return row;
    };
    std::vector<AfterInputRow> inputRows;
    inputRows.push_back(afterInput("a click, looks every period only", false, false));
    inputRows.push_back(afterInput("a click, looks after input", true, false));
    inputRows.push_back(afterInput("a key, looks every period only", false, true));
    inputRows.push_back(afterInput("a key, looks after input", true, true));

    // CPU at deep rest with the component as an application has it, and
    // with its period's looks alone: the looks after input cost nothing
    // without input.
    for (const bool looksAfterInput : {false, true}) {
        tirvale::CursorWatch watch;
        StartWatch(watch, restPeriod, looksAfterInput);
        MoveTo(PointIn(false, 6));
        PumpFor(500);
        char name[64];
        std::snprintf(name, sizeof name, "tirvale::watch, %s (%u ms)", looksAfterInput ? "default" : "period only",
                      restPeriod);
        // The period is given as 0 although this watch does look. That keeps the row out of the
        // search for the cheapest look period, which compares only the plain timer rows.
        idleRows.push_back({name, MeasureIdle(ev, cpuFile, idleSeconds, server), 0});
        watch.Stop();
    }

    // A change at rest while eight busy threads each hold a look they never
    // take: the pointer passes over their windows and a look is asked at
    // each, then it rests over the target, which swaps its cursor.
    HANDLE holders = Spawn("holders --events " + ev);
    if (!PumpFor(20000, holdersReady)) Fail("the holders did not start");
    struct HeldRow {
        const char *name;
        bool holders;
        std::vector<double> ms;
        int missed = 0;
    };
    HeldRow heldRows[2] = {{"tirvale::watch, no holders", false, {}, 0},
                           {"tirvale::watch, 8 threads holding looks", true, {}, 0}};
    for (HeldRow &row : heldRows) {
        tirvale::CursorWatch watch;
        StartWatch(watch, restPeriod, true);
        PumpFor(500);
        unsigned heldSeed = 555;
        for (int k = 0; k < restSwaps; ++k) {
            if (row.holders) {
                // For each holder window the pointer moves onto it, gets 15 ms to arrive, and then
                // a look is asked for. Afterwards the pointer returns to the target, so the timed
                // swap happens with those looks still outstanding.
                for (int i = 0; i < kHolders; ++i) {
                    MoveTo(HolderPoint(i));
                    PumpFor(15);
                    watch.LookNow();
                }
            }
            MoveTo(PointIn(false, 7 + k));
            heldSeed = heldSeed * 1103515245u + 12345u;
            PumpFor(150 + (heldSeed >> 8) % 200);
            const double t0 = NowUs();
            SetEvent(swap);
            double seen = 0;
            // Zero in seen means that nothing has been noticed yet. The limit is 4 s here, against
            // 1 s in the earlier swaps at rest, so that a long delay caused by the holders is
            // measured and not just counted as missed.
            while (NowUs() - t0 < 4e6 && !seen) {
                PumpFor(1);
                for (double t : WatchTimesSoFar())
                    if (t > t0) seen = t;
            }
            if (seen) row.ms.push_back((seen - t0) / 1000);
            else ++row.missed;
        }
        watch.Stop();
    }

    // What the looks after input cost the controller while the pointer
    // moves: raw input brings it every move, which starts no burst.
    static int wiggleMs = 3000;
    double movingMs[2] = {NAN, NAN};
    for (const bool looksAfterInput : {false, true}) {
        tirvale::CursorWatch watch;
        StartWatch(watch, restPeriod, looksAfterInput);
        PumpFor(300);
        const double cpu0 = CpuMs(GetCurrentProcess());
        HANDLE wiggle = CreateThread(nullptr, 0, WiggleThread, &wiggleMs, 0, nullptr);
        if (!wiggle || !PumpFor(60000, wiggle)) Fail("the pointer did not stop moving");
        CloseHandle(wiggle);
        // The flag serves as the index: false is 0 and true is 1. The table prints the two in that
        // order and divides the second by the first. Sending the moves is part of both figures,
        // since WiggleThread runs in this process.
        movingMs[looksAfterInput] = CpuMs(GetCurrentProcess()) - cpu0;
        watch.Stop();
    }

    // What the cursor's name-change listener costs an application that
    // raises many name changes (a list view renaming its items): under Wine
    // the raiser pays for every out-of-context listener.
    const int names = static_cast<int>(opt.Number("--name-events", 20000));
    struct NameRow {
        const char *name;
        bool watch, listen;
        double raiserMs = NAN, controllerMs = NAN;
    };
    NameRow nameRows[3] = {{"no watch", false, false},
                           {"tirvale::watch, default", true, false},
                           {"tirvale::watch, cursorNameEvents", true, true}};
    for (NameRow &row : nameRows) {
        tirvale::CursorWatch watch;
        if (row.watch) StartWatch(watch, restPeriod, true, row.listen);
        PumpFor(300);
        const double cpu0 = CpuMs(GetCurrentProcess());
        const std::string file = "bench-namer.txt";
        DeleteFileA(file.c_str());
        HANDLE namer = Spawn("namer --count " + std::to_string(names) + " --out " + file);
        if (!PumpFor(120000, namer)) Fail("the namer did not finish");
        CloseHandle(namer);
        PumpFor(500);  // the events still queued to the listener
        // Read after the extra half second, so that the work for events that were still queued
        // when the namer ended is charged to this row and not to the next.
        row.controllerMs = CpuMs(GetCurrentProcess()) - cpu0;
        row.raiserMs = std::strtod(ReadText(file).c_str(), nullptr);
        watch.Stop();
    }

    SetEvent(quit);
    WaitForSingleObject(window, 10000);
    WaitForSingleObject(holders, 10000);
    CloseHandle(holders);

    // The tables.
    auto medianOf = [&](Setup setup, std::vector<double> CostRow::*field) {
        for (const CostRow &row : rows)
            if (row.setup == setup) return Median(row.*field);
        // The cast is needed because the NAN macro is a float and all returns of a lambda without
        // a stated type must have the same type.
        return static_cast<double>(NAN);
    };
    const double noneMouse = medianOf(Setup::kNone, &CostRow::peekMedians);
    const double nonePost = medianOf(Setup::kNone, &CostRow::postMedians);
    const double chainMouse = medianOf(Setup::kChain, &CostRow::peekMedians);
    const double chainPost = medianOf(Setup::kChain, &CostRow::postMedians);
    Line("");
    Line("Cost per message in a target process (the PeekMessage that takes it, hooks inside), us");
    Line("%d moves and %d posted messages x %d rounds; median over the rounds of each run's median;", moves, moves,
         rounds);
    Line("ratios against the chain-only WH_GETMESSAGE hook (the kind tirvale is) and against no hook");
    Line("  %-32s %8s %7s %7s  %8s %7s %7s  %8s", "set-up", "mouse", "/chain", "/none", "posted", "/chain", "/none",
         "look");
    for (const CostRow &row : rows) {
        if (row.setup == Setup::kCounting) continue;
        const double med = Median(row.peekMedians), post = Median(row.postMedians), look = Median(row.lookMedians);
        char note[96] = "";
        if (row.setup == Setup::kDisarmed) std::snprintf(note, sizeof note, "  (targets <= 1.05)");
        if (row.setup == Setup::kArmed || row.setup == Setup::kArmedThread)
            std::snprintf(note, sizeof note, "  (targets <= 1.10)");
        if (row.setup == Setup::kArmedNoMemo && !row.memoSwitched) std::snprintf(note, sizeof note, "  (memo NOT switched)");
        // This note is appended at the end of what is already there, so a target or memo remark
        // stays visible beside it. It warns that the row's figures include the cost of changes
        // that were reported during the measured moves.
        if (row.notifiedWhileMeasured)
            std::snprintf(note + std::strlen(note), sizeof note - std::strlen(note), "  (%d notifications while measured!)",
                          row.notifiedWhileMeasured);
        Line("  %-32s %8.1f %7.2f %7.2f  %8.1f %7.2f %7.2f  %8.1f%s", row.name, med, med / chainMouse, med / noneMouse,
             post, post / chainPost, post / nonePost, look, note);
    }
    if (!memoRva) Line("  (shape memo always on: no --memo-rva, so it could not be switched off)");
    for (const CostRow &row : rows) {
        if (row.setup != Setup::kCounting) continue;
        Line("What each kind sees of the mouse in %d fresh targets (counting hooks of both kinds installed):",
             row.targets);
        Line("  WH_MOUSE calls %ld, WH_GETMESSAGE mouse retrievals %ld; no cursor yet at the first call:"
             " WH_MOUSE in %d of %d targets, WH_GETMESSAGE in %d of %d",
             row.mouseCalls, row.retrievals, row.mouseFirstNull, row.targets, row.retrievalFirstNull, row.targets);
    }

    Line("");
    Line("CPU while the pointer is still (%d s each), ms", idleSeconds);
    Line("  %-40s %8s %11s %11s %8s %6s", "state", "target", "controller", "wineserver", "total", "notes");
    double pollerTotal = NAN;
    unsigned cheapest = 0;
    for (const IdleRow &r : idleRows) {
        const double total = r.idle.targetMs + r.idle.selfMs + (std::isnan(r.idle.serverMs) ? 0 : r.idle.serverMs);
        if (r.name.rfind("GetCursorInfo", 0) == 0) pollerTotal = total;
        // pollerTotal is NaN until the poller's row has been reached, and comparisons with NaN are
        // false, so that row must come before the timed ones. If the poller costs 50 ms and looks
        // every 16, 33 and 50 ms cost 60, 40 and 30, the answer is 33: the first is too dear and
        // the last is not shorter.
        if (r.periodMs && total < pollerTotal && (!cheapest || r.periodMs < cheapest)) cheapest = r.periodMs;
        Line("  %-40s %8.1f %11.1f %11.1f %8.1f %6d", r.name.c_str(), r.idle.targetMs, r.idle.selfMs, r.idle.serverMs,
             total, r.idle.notifications);
    }
    Line("  (counters move in steps of 10 ms under Wine; wineserver's is read from /proc, n/a without --server-pid)");
    if (cheapest) Line("  shortest look period costing less than the 60 Hz poller in this run: %u ms", cheapest);
    else Line("  no look period measured here cost less than the 60 Hz poller in this run");

    Line("");
    Line("Latency of a change with the pointer at rest (%d swaps by the target, no input), ms", restSwaps);
    Line("  %-34s %10s %10s %10s %8s", "watcher", "median", "p90", "max", "missed");
    Line("  %-34s %10.2f %10.2f %10.2f %8d   (target <= %u + 5)", "tirvale, looks every", Median(restHookMs),
         Percentile(restHookMs, 0.9), Percentile(restHookMs, 1.0), restHookMissed, restPeriod);
    Line("  %-34s %10.2f %10.2f %10.2f %8d", "GetCursorInfo polled at 60 Hz", Median(restPollMs),
         Percentile(restPollMs, 0.9), Percentile(restPollMs, 1.0), restPollMissed);

    Line("");
    Line("Latency of a change at rest that follows input (%d trials each: the target changes its cursor 0-120 ms",
         inputTrials);
    Line("after a click or a key, then no input), ms, tirvale::watch with looks every %u ms", restPeriod);
    Line("  %-44s %8s %8s %8s %8s %7s", "input, watcher", "median", "p90", "p95", "max", "missed");
    for (const AfterInputRow &r : inputRows) {
        Line("  %-44s %8.2f %8.2f %8.2f %8.2f %7d", r.name.c_str(), Median(r.watchMs), Percentile(r.watchMs, 0.9),
             Percentile(r.watchMs, 0.95), Percentile(r.watchMs, 1.0), r.watchMissed);
        const std::string poll = "  the same: GetCursorInfo polled at 60 Hz";
        Line("  %-44s %8.2f %8.2f %8.2f %8.2f %7d", poll.c_str(), Median(r.pollMs), Percentile(r.pollMs, 0.9),
             Percentile(r.pollMs, 0.95), Percentile(r.pollMs, 1.0), r.pollMissed);
    }
    Line("  (targets with looks after input: median <= the poller's, p95 <= 20)");

    Line("");
    Line("Latency of a change at rest while eight busy threads hold looks they never take (%d swaps), ms", restSwaps);
    Line("  %-44s %8s %8s %8s %7s", "watcher", "median", "p90", "max", "missed");
    for (const HeldRow &r : heldRows)
        Line("  %-44s %8.2f %8.2f %8.2f %7d", r.name, Median(r.ms), Percentile(r.ms, 0.9), Percentile(r.ms, 1.0),
             r.missed);
    // Row 0 is the run without holders and row 1 the one with them, so a ratio near 1 means that
    // the held looks do not delay the news.
    Line("  ratio of medians %.2f (target <= 1.10)", Median(heldRows[1].ms) / Median(heldRows[0].ms));

    Line("");
    Line("CPU of the controller while the pointer moves (%d ms, an event a millisecond, moved from this process), ms",
         wiggleMs);
    Line("  tirvale::watch, period only %.1f; default (looks after input) %.1f; ratio %.2f", movingMs[0], movingMs[1],
         movingMs[1] / movingMs[0]);

    Line("");
    Line("%d EVENT_OBJECT_NAMECHANGE raised by an application (NotifyWinEvent, OBJID_CLIENT), ms", names);
    Line("  %-44s %12s %12s %8s", "controller", "raiser time", "controller", "/none");
    for (const NameRow &r : nameRows)
        Line("  %-44s %12.1f %12.1f %8.2f", r.name, r.raiserMs, r.controllerMs, r.raiserMs / nameRows[0].raiserMs);
    Line("  (controller: its CPU while the namer ran, its watch included; steps of 10 ms under Wine)");

    const double hookMed = Median(latency.hookMs), pollMed = Median(latency.pollMs);
    const std::vector<double> shapeMs = ShapeChangeMs(latency.crossedUs, changesFile);
    Line("");
    Line("Latency from a pointer crossing to the news of the new shape (%d crossings, then an event every %.2f ms)",
         crossings, latency.eventGapUs / 1000);
    Line("  %-34s %10s %10s %8s", "watcher", "median ms", "p99 ms", "missed");
    Line("  %-34s %10.2f %10.2f %8d", "(target shows it: WM_SETCURSOR)", Median(shapeMs), Percentile(shapeMs, 0.99),
         static_cast<int>(latency.crossedUs.size() - shapeMs.size()));
    Line("  %-34s %10.2f %10.2f %8d", "tirvale notification", hookMed, Percentile(latency.hookMs, 0.99),
         latency.hookMissed);
    Line("  %-34s %10.2f %10.2f %8d", "GetCursorInfo polled at 60 Hz", pollMed, Percentile(latency.pollMs, 0.99),
         latency.pollMissed);
    Line("  ratio of medians %.2f (target <= 0.20)", hookMed / pollMed);
    CloseHandle(window);
    CloseHandle(ready);
    CloseHandle(quit);
    CloseHandle(swap);
    CloseHandle(dump);
    CloseHandle(holdersReady);
    if (marked) CloseHandle(marked);
    return 0;
}


}  // namespace bench
