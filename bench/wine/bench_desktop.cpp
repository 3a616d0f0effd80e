// tirvale_bench_desktop: what the watch costs on a crowded desktop, measured
// under Wine with the real controller (tirvale-watch.exe, which embeds the
// component) and its real 32-bit helper. Prints a table; it is a benchmark,
// never a test (scripts/bench-desktop.sh builds the layout and runs it).
//
//   tirvale_bench_desktop --layout DIR [--server-pid PID] [--seconds S] [--swaps K]
//                         [--new-windows W] [--events N] [--top T] [--children C]
//
// DIR holds tirvale-watch.exe, tirvale.dll and x86\ with the helper; the
// benchmark starts the watch from there with the default look period.
// For each desktop (nothing more; T top-level windows; T top-level and C
// child windows, all owned by one thread of another process):
//   - CPU at rest over S seconds of the controller, the helper and the
//     wineserver, from their /proc entries (through Wine's Z: drive; each
//     process is found by the layout folder in its command line);
//   - the latency of K cursor swaps at rest: a window under the still pointer
//     changes its cursor with no input, as a timer does, and the time runs
//     until the controller prints the change;
//   - the latency of W windows created under the resting pointer, each by a
//     new process, with a cursor of their own.
// Then, on the empty desktop, N item-creation events (NotifyWinEvent
// EVENT_OBJECT_CREATE for OBJID_CLIENT children, as a list view raises them)
// raised by an application, without the watch and with it: the
// application's CPU and time, and the controller's, helper's and
// wineserver's CPU meanwhile.
//
// The benchmark starts itself in its other roles:
//   tirvale_bench_desktop windows --top T --children C
//   tirvale_bench_desktop swapper
//   tirvale_bench_desktop newwin
//   tirvale_bench_desktop app --events N
// and, by hand, `calls`: what each call of a probe costs, with the pointer
// over another process's window.
#include "bench_common.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bench::NowUs;

constexpr int kRestX = 560, kRestY = 420;  // where the pointer rests
const char kShared[] = "tirvale-bench-desktop";
const char kQuit[] = "tirvale-bench-desktop-quit";        // the windows roles end
const char kSwap[] = "tirvale-bench-desktop-swap";        // the swapper swaps
const char kNewQuit[] = "tirvale-bench-desktop-new-quit";  // a new window's process ends

// What the roles tell the orchestrator, on the performance counter that all
// processes share.
struct Shared {
    volatile double swapUs;
    volatile double createdUs;
    volatile double appCpuMs;
    volatile double appWallMs;
};

Shared *MapShared() {
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Shared), kShared);
    if (!m) Fail("CreateFileMapping failed (%lu)", GetLastError());
    void *v = MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Shared));
    if (!v) Fail("MapViewOfFile failed (%lu)", GetLastError());
    return static_cast<Shared *>(v);
}

LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void RegisterPlain(const char *name, HCURSOR cursor) {
    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = cursor;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = name;
    if (!RegisterClassA(&wc)) Fail("RegisterClass failed");
}

void WaitQuit(const char *name) {
    HANDLE quit = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (!quit) Fail("cannot open %s", name);
    while (!bench::PumpFor(1000, quit)) {
    }
}

// T top-level windows, C children spread over them, all of one thread,
// away from where the pointer rests; then READY, and pumping until quit.
int RunWindows(const Options &opt) {
    const long top = opt.Number("--top", 200), children = opt.Number("--children", 0);
    RegisterPlain("tirvale_bench_crowd", LoadCursorA(nullptr, IDC_ARROW));
    std::vector<HWND> tops;
    for (long i = 0; i < top; ++i) {
        HWND w = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, "tirvale_bench_crowd", "crowd",
                                 WS_POPUP | WS_VISIBLE, static_cast<int>(4 * (i % 200)), 760 + static_cast<int>(i / 200),
                                 4, 4, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (!w) Fail("CreateWindowEx failed (%lu)", GetLastError());
        tops.push_back(w);
    }
    for (long i = 0; i < children; ++i) {
        if (!CreateWindowExA(0, "tirvale_bench_crowd", "", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1,
                             tops[static_cast<size_t>(i) % tops.size()], nullptr, GetModuleHandleA(nullptr), nullptr))
            Fail("CreateWindowEx (child) failed (%lu)", GetLastError());
    }
    bench::PumpFor(500);
    Line("READY %ld %ld", top, children);
    WaitQuit(kQuit);
    return 0;
}

// The window under the resting pointer: on each swap event it changes its
// cursor with no input, as a timer does.
int RunSwapper(const Options &) {
    Shared *shared = MapShared();
    RegisterPlain("tirvale_bench_swapper", nullptr);
    HWND w = CreateWindowExA(WS_EX_TOPMOST, "tirvale_bench_swapper", "tv-bench-swapper", WS_POPUP | WS_VISIBLE,
                             kRestX - 160, kRestY - 120, 320, 240, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!w) Fail("CreateWindowEx failed");
    const HCURSOR cursors[2] = {LoadCursorA(nullptr, IDC_ARROW), LoadCursorA(nullptr, IDC_CROSS)};
    int shown = 0;
    SetCursor(cursors[0]);
    HANDLE waits[2] = {OpenEventA(SYNCHRONIZE, FALSE, kQuit), OpenEventA(SYNCHRONIZE, FALSE, kSwap)};
    if (!waits[0] || !waits[1]) Fail("swapper: cannot open the events");
    Line("READY");
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(2, waits, FALSE, INFINITE, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) break;
        if (r == WAIT_OBJECT_0 + 1) {
            shown = 1 - shown;
            shared->swapUs = NowUs();
            SetCursor(cursors[shown]);
        }
        MSG m;
        // The class has no cursor, so WM_SETCURSOR puts nothing back: the
        // shape in force stays the one last swapped to.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    return 0;
}

// A cursor of its own, so that the change is one the watch must tell.
HCURSOR OwnCursor() {
    uint8_t andBits[32 * 4], xorBits[32 * 4];
    for (int i = 0; i < 32 * 4; ++i) {
        andBits[i] = static_cast<uint8_t>(i % 4 < 2 ? 0x00 : 0xFF);
        xorBits[i] = static_cast<uint8_t>((i / 4) % 2 ? 0xAA : 0x55);
    }
    return CreateCursor(GetModuleHandleA(nullptr), 3, 5, 32, 32, andBits, xorBits);
}

// A new thread's window under the resting pointer, with its own cursor.
int RunNewWindow(const Options &) {
    Shared *shared = MapShared();
    RegisterPlain("tirvale_bench_newwin", OwnCursor());
    // The process's first window loads the display driver, which takes
    // tens of ms: a hidden one first, so that the time runs from the window
    // under the pointer alone.
    CreateWindowExA(0, "tirvale_bench_newwin", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleA(nullptr),
                    nullptr);
    shared->createdUs = NowUs();
    HWND w = CreateWindowExA(WS_EX_TOPMOST | WS_EX_NOACTIVATE, "tirvale_bench_newwin", "tv-bench-new",
                             WS_POPUP | WS_VISIBLE, kRestX - 60, kRestY - 60, 120, 120, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    if (!w) Fail("CreateWindowEx failed");
    WaitQuit(kNewQuit);
    return 0;
}

// N item-creation events, as a list view raises them for its items.
int RunApp(const Options &opt) {
    Shared *shared = MapShared();
    const long events = opt.Number("--events", 20000);
    RegisterPlain("tirvale_bench_app", nullptr);
    HWND w = CreateWindowExA(WS_EX_TOOLWINDOW, "tirvale_bench_app", "app", WS_POPUP | WS_VISIBLE, 0, 700, 8, 8,
                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!w) Fail("CreateWindowEx failed");
    bench::PumpFor(200);
    const double cpu0 = bench::CpuMs(GetCurrentProcess()), t0 = NowUs();
    for (long i = 0; i < events; ++i) NotifyWinEvent(EVENT_OBJECT_CREATE, w, OBJID_CLIENT, static_cast<LONG>(i + 1));
    shared->appWallMs = (NowUs() - t0) / 1000;
    shared->appCpuMs = bench::CpuMs(GetCurrentProcess()) - cpu0;
    DestroyWindow(w);
    return 0;
}

// What each call of a probe costs here, in us of this process's CPU and of
// wall time, with a window of another process under the pointer.
int RunCalls(const Options &opt) {
    const int n = static_cast<int>(opt.Number("--calls", 2000));
    struct Row {
        const char *name;
        void (*call)();
    };
    static HWND other = nullptr;
    POINT p;
    GetCursorPos(&p);
    other = WindowFromPoint(p);
    const Row rows[] = {
        {"GetCursorPos", [] { POINT q; GetCursorPos(&q); }},
        {"WindowFromPoint", [] { WindowFromPoint(POINT{kRestX, kRestY}); }},
        {"GetForegroundWindow", [] { GetForegroundWindow(); }},
        {"GetGUIThreadInfo(0)", [] {
             GUITHREADINFO g;
             std::memset(&g, 0, sizeof g);
             g.cbSize = sizeof g;
             GetGUIThreadInfo(0, &g);
         }},
        {"GetWindowThreadProcessId", [] { DWORD pid; GetWindowThreadProcessId(other, &pid); }},
        {"GetCursorInfo", [] {
             CURSORINFO ci;
             std::memset(&ci, 0, sizeof ci);
             ci.cbSize = sizeof ci;
             GetCursorInfo(&ci);
         }},
    };
    for (const Row &r : rows) {
        const double cpu0 = bench::CpuMs(GetCurrentProcess()), t0 = NowUs();
        for (int i = 0; i < n; ++i) r.call();
        Line("  %-26s %8.2f us CPU %8.2f us wall", r.name, (bench::CpuMs(GetCurrentProcess()) - cpu0) * 1000 / n,
             (NowUs() - t0) / n);
    }
    return 0;
}

// --- the orchestrator ---------------------------------------------------------

std::string SelfPath() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) Fail("GetModuleFileName failed");
    return path;
}

HANDLE Start(const std::string &cmd, HANDLE out = nullptr) {
    std::string line = cmd;
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    if (out) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = out;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, out ? TRUE : FALSE, 0, nullptr, nullptr, &si, &pi))
        Fail("CreateProcess failed (%lu): %s", GetLastError(), cmd.c_str());
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

HANDLE StartRole(const std::string &args) { return Start("\"" + SelfPath() + "\" " + args); }

// A role that prints READY when set up, its output read through a pipe.
HANDLE StartReady(const std::string &args) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 0)) Fail("CreatePipe failed");
    SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
    HANDLE p = Start("\"" + SelfPath() + "\" " + args, w);
    CloseHandle(w);
    std::string text;
    char buf[256];
    DWORD got = 0;
    while (text.find("READY") == std::string::npos && ReadFile(r, buf, sizeof buf, &got, nullptr) && got)
        text.append(buf, got);
    CloseHandle(r);
    if (text.find("READY") == std::string::npos) Fail("role %s did not get ready", args.c_str());
    return p;
}

// The controller's output: the moment each line arrived.
struct WatchLines {
    CRITICAL_SECTION lock;
    std::vector<double> at;
    std::string text;  // all of it, for bench-desktop-watch.log
    HANDLE pipe = nullptr;
};
WatchLines g_lines;

DWORD WINAPI ReadLines(void *) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(g_lines.pipe, buf, sizeof buf, &got, nullptr) && got) {
        const double now = NowUs();
        EnterCriticalSection(&g_lines.lock);
        for (DWORD i = 0; i < got; ++i) {
            if (buf[i] == '\n') {
                char stamp[32];
                std::snprintf(stamp, sizeof stamp, "  @%.1f", now / 1000);
                g_lines.text += stamp;
                g_lines.at.push_back(now);
            }
            g_lines.text += buf[i];
        }
        LeaveCriticalSection(&g_lines.lock);
    }
    return 0;
}

// The first line after t, waiting up to ms; NAN when none came.
double LineAfter(double t, DWORD ms) {
    const double end = NowUs() + ms * 1000.0;
    while (NowUs() < end) {
        EnterCriticalSection(&g_lines.lock);
        double found = NAN;
        for (double a : g_lines.at)
            if (a > t) {
                found = a;
                break;
            }
        LeaveCriticalSection(&g_lines.lock);
        if (!std::isnan(found)) return found;
        bench::PumpFor(1);
    }
    return NAN;
}

// CPU time of a Unix process so far, in ms, from its /proc entry.
double UnixCpuMs(long pid) {
    if (pid <= 0) return NAN;
    const std::string text = bench::ReadText("Z:\\proc\\" + std::to_string(pid) + "\\stat");
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) return NAN;
    const char *p = text.c_str() + paren + 2;
    for (int field = 3; field < 14 && *p; ++field) {
        while (*p && *p != ' ') ++p;
        while (*p == ' ') ++p;
    }
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(p, "%llu %llu", &utime, &stime) != 2) return NAN;
    return static_cast<double>(utime + stime) * 10.0;
}

// The Unix process whose program (its first argument) is in the layout
// folder and ends with exe; 0 when there is none.
long FindUnixPid(const std::string &folderTag, const char *exe) {
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA("Z:\\proc\\*", &fd);
    if (f == INVALID_HANDLE_VALUE) return 0;
    long found = 0;
    do {
        const char *n = fd.cFileName;
        if (!*n || std::strspn(n, "0123456789") != std::strlen(n)) continue;
        FILE *c = std::fopen((std::string("Z:\\proc\\") + n + "\\cmdline").c_str(), "rb");
        if (!c) continue;
        char buf[2048];
        const size_t got = std::fread(buf, 1, sizeof buf - 1, c);
        std::fclose(c);
        buf[got] = 0;
        const std::string first(buf);  // up to the first NUL
        if (first.find(folderTag) == std::string::npos) continue;
        if (first.size() < std::strlen(exe) || first.compare(first.size() - std::strlen(exe), std::string::npos, exe))
            continue;
        found = std::strtol(n, nullptr, 10);
    } while (!found && FindNextFileA(f, &fd));
    FindClose(f);
    return found;
}

struct Cpu {
    double controller, helper, server;
};

struct Pids {
    long controller = 0, helper = 0, server = 0;
    Cpu Now() const { return Cpu{UnixCpuMs(controller), UnixCpuMs(helper), UnixCpuMs(server)}; }
};

struct DeskRow {
    std::string name;
    double seconds = 0;
    Cpu rest = {NAN, NAN, NAN};  // ms per s
    std::vector<double> swapMs, newMs;
    int swapMissed = 0, newMissed = 0;
};

double Sum(const Cpu &c) { return c.controller + c.helper + c.server; }

DeskRow MeasureDesk(const std::string &name, const Pids &pids, int seconds, int swaps, int newWindows, Shared *shared,
                    HANDLE swapEvent, HANDLE newQuit) {
    DeskRow row;
    row.name = name;
    row.seconds = seconds;
    bench::MoveTo(POINT{kRestX, kRestY});
    bench::PumpFor(1500);
    const Cpu a = pids.Now();
    bench::PumpFor(static_cast<DWORD>(seconds) * 1000);
    const Cpu b = pids.Now();
    row.rest = Cpu{(b.controller - a.controller) / seconds, (b.helper - a.helper) / seconds,
                   (b.server - a.server) / seconds};

    unsigned seed = 4242;
    for (int k = 0; k < swaps; ++k) {
        seed = seed * 1103515245u + 12345u;
        bench::PumpFor(150 + (seed >> 8) % 200);
        const double before = NowUs();
        SetEvent(swapEvent);
        bench::PumpFor(2);
        const double t0 = shared->swapUs > before ? shared->swapUs : before;
        const double told = LineAfter(t0, 1500);
        if (std::isnan(told)) ++row.swapMissed;
        else row.swapMs.push_back((told - t0) / 1000);
    }
    for (int k = 0; k < newWindows; ++k) {
        bench::PumpFor(400);
        ResetEvent(newQuit);
        shared->createdUs = 0;
        HANDLE p = StartRole("newwin");
        const double startUs = NowUs();
        while (shared->createdUs == 0 && NowUs() - startUs < 10e6) bench::PumpFor(1);
        const double t0 = shared->createdUs;
        const double told = LineAfter(t0, 1500);
        EnterCriticalSection(&g_lines.lock);
        char mark[64];
        std::snprintf(mark, sizeof mark, "new window @%.1f\n", t0 / 1000);
        g_lines.text += mark;
        LeaveCriticalSection(&g_lines.lock);
        if (std::isnan(told)) ++row.newMissed;
        else row.newMs.push_back((told - t0) / 1000);
        SetEvent(newQuit);
        WaitForSingleObject(p, 10000);
        CloseHandle(p);
        // The swapper's window has no class cursor: it shows the new
        // window's until it swaps, and the next new window would be no change.
        bench::PumpFor(200);
        const double before = NowUs();
        SetEvent(swapEvent);
        LineAfter(before, 1500);
    }
    return row;
}

struct AppRow {
    double cpuMs = NAN, wallMs = NAN;
    Cpu others = {NAN, NAN, NAN};  // over the run, less what the same time at rest costs
};

Cpu Delta(const Cpu &a, const Cpu &b) { return Cpu{b.controller - a.controller, b.helper - a.helper, b.server - a.server}; }

// The application's run and a second after it (what the listeners still had
// queued), against the same time at rest just before.
AppRow MeasureApp(long events, Shared *shared, const Pids *pids) {
    AppRow row;
    shared->appCpuMs = NAN;
    Cpu restRate = {0, 0, 0};
    if (pids) {
        const Cpu r0 = pids->Now();
        const double t0 = NowUs();
        bench::PumpFor(3000);
        const double s = (NowUs() - t0) / 1e6;
        const Cpu d = Delta(r0, pids->Now());
        restRate = Cpu{d.controller / s, d.helper / s, d.server / s};
    }
    const Cpu a = pids ? pids->Now() : Cpu{NAN, NAN, NAN};
    const double t0 = NowUs();
    HANDLE p = StartRole("app --events " + std::to_string(events));
    WaitForSingleObject(p, 120000);
    CloseHandle(p);
    bench::PumpFor(1000);
    if (pids) {
        const double s = (NowUs() - t0) / 1e6;
        const Cpu d = Delta(a, pids->Now());
        row.others = Cpu{d.controller - restRate.controller * s, d.helper - restRate.helper * s,
                         d.server - restRate.server * s};
    }
    row.cpuMs = shared->appCpuMs;
    row.wallMs = shared->appWallMs;
    return row;
}

int RunOrchestrator(const Options &opt) {
    const std::string layout = opt.Text("--layout", "");
    if (layout.empty()) Fail("--layout DIR is needed");
    const int seconds = static_cast<int>(opt.Number("--seconds", 5));
    const int swaps = static_cast<int>(opt.Number("--swaps", 20));
    const int newWindows = static_cast<int>(opt.Number("--new-windows", 5));
    const long events = opt.Number("--events", 20000);
    const long top = opt.Number("--top", 200), children = opt.Number("--children", 4000);
    Shared *shared = MapShared();
    HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, kQuit);
    HANDLE swapEvent = CreateEventA(nullptr, FALSE, FALSE, kSwap);
    HANDLE newQuit = CreateEventA(nullptr, TRUE, FALSE, kNewQuit);
    InitializeCriticalSection(&g_lines.lock);

    HANDLE swapper = StartReady("swapper");
    bench::MoveTo(POINT{kRestX, kRestY});
    bench::PumpFor(500);
    // Without the watch: the application alone, and the wineserver's share
    // (a process's start costs it too).
    Pids serverOnly;
    serverOnly.server = opt.Number("--server-pid", 0);
    const AppRow appAlone = MeasureApp(events, shared, &serverOnly);

    // The controller, from the layout, its output to this process.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE w = nullptr;
    if (!CreatePipe(&g_lines.pipe, &w, &sa, 0)) Fail("CreatePipe failed");
    SetHandleInformation(g_lines.pipe, HANDLE_FLAG_INHERIT, 0);
    std::string folder = layout;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    HANDLE watch = Start("\"" + folder + "tirvale-watch.exe\"", w);
    CloseHandle(w);
    HANDLE reader = CreateThread(nullptr, 0, ReadLines, nullptr, 0, nullptr);
    Pids pids;
    pids.server = opt.Number("--server-pid", 0);
    std::string tag = layout;
    const size_t cut = tag.find_last_of("\\/");
    if (cut != std::string::npos) tag = tag.substr(cut + 1);
    const double findStart = NowUs();
    while ((!pids.controller || !pids.helper) && NowUs() - findStart < 15e6) {
        bench::PumpFor(200);
        if (!pids.controller) pids.controller = FindUnixPid(tag, "tirvale-watch.exe");
        if (!pids.helper) pids.helper = FindUnixPid(tag, "tirvale-bridge.exe");
    }
    Line("# controller unix pid %ld, helper %ld, wineserver %ld", pids.controller, pids.helper, pids.server);
    bench::PumpFor(2000);

    const AppRow appWatched = MeasureApp(events, shared, &pids);

    std::vector<DeskRow> rows;
    rows.push_back(MeasureDesk("nothing", pids, seconds, swaps, newWindows, shared, swapEvent, newQuit));
    HANDLE crowd = nullptr;
    if (opt.Number("--desks", 3) > 1) {
    crowd = StartReady("windows --top " + std::to_string(top) + " --children 0");
    rows.push_back(MeasureDesk(std::to_string(top) + " top-level", pids, seconds, swaps, newWindows, shared, swapEvent,
                               newQuit));
    TerminateProcess(crowd, 0);
    WaitForSingleObject(crowd, 10000);
    CloseHandle(crowd);
    bench::PumpFor(1000);
    crowd = StartReady("windows --top " + std::to_string(top) + " --children " + std::to_string(children));
    rows.push_back(MeasureDesk(std::to_string(top) + " top-level + " + std::to_string(children) + " child", pids,
                               seconds, swaps, newWindows, shared, swapEvent, newQuit));
    }
    SetEvent(quit);
    if (crowd) WaitForSingleObject(crowd, 10000);
    WaitForSingleObject(swapper, 10000);
    TerminateProcess(watch, 0);
    WaitForSingleObject(watch, 10000);
    WaitForSingleObject(reader, 5000);
    if (FILE *f = std::fopen("bench-desktop-watch.log", "wb")) {
        std::fwrite(g_lines.text.data(), 1, g_lines.text.size(), f);
        std::fclose(f);
    }

    Line("");
    Line("CPU at rest (ms of CPU per s, %d s each), another process owns the windows; ratio of the sum to the first row",
         seconds);
    Line("  %-34s %10s %8s %10s %8s %7s", "desktop", "controller", "helper", "wineserver", "sum", "ratio");
    const double base = Sum(rows[0].rest);
    for (const DeskRow &r : rows)
        Line("  %-34s %10.1f %8.1f %10.1f %8.1f %7.2f%s", r.name.c_str(), r.rest.controller, r.rest.helper,
             r.rest.server, Sum(r.rest), Sum(r.rest) / base, &r == &rows.back() ? "  (target <= 1.20)" : "");
    Line("  (/proc counters move in steps of 10 ms)");
    Line("");
    Line("Latency at rest, ms: a cursor swapped with no input (%d swaps), a new process's window with its own cursor", swaps);
    Line("made under the still pointer (%d windows); median, p90, max, missed; ratio of the swap median to the first row",
         newWindows);
    Line("  %-34s %8s %8s %8s %6s %7s  %8s %8s %8s %6s", "desktop", "swap", "p90", "max", "miss", "ratio", "new win",
         "p90", "max", "miss");
    const double swapBase = bench::Median(rows[0].swapMs);
    for (const DeskRow &r : rows)
        Line("  %-34s %8.1f %8.1f %8.1f %6d %7.2f  %8.1f %8.1f %8.1f %6d%s", r.name.c_str(), bench::Median(r.swapMs),
             bench::Percentile(r.swapMs, 0.9), bench::Percentile(r.swapMs, 1.0), r.swapMissed,
             bench::Median(r.swapMs) / swapBase, bench::Median(r.newMs), bench::Percentile(r.newMs, 0.9),
             bench::Percentile(r.newMs, 1.0), r.newMissed, &r == &rows[0] ? "  (new window target <= 50)" : "");
    Line("");
    Line("%ld item-creation events (NotifyWinEvent, OBJID_CLIENT children) raised by an application, ms", events);
    Line("  %-34s %8s %8s %10s %8s %10s", "", "app CPU", "app time", "controller", "helper", "wineserver");
    Line("  %-34s %8.1f %8.1f %10s %8s %10.1f", "without the watch", appAlone.cpuMs, appAlone.wallMs, "-", "-",
         appAlone.others.server);
    Line("  %-34s %8.1f %8.1f %10.1f %8.1f %10.1f", "with the watch", appWatched.cpuMs, appWatched.wallMs,
         appWatched.others.controller, appWatched.others.helper, appWatched.others.server);
    Line("  ratio of the application's time with/without %.2f (target <= 1.10); controller + helper %.1f ms (target <= 20)",
         appWatched.wallMs / appAlone.wallMs, appWatched.others.controller + appWatched.others.helper);
    Line("  (the app's CPU is Wine's GetProcessTimes; its time is wall time on the performance counter; the others'");
    Line("   CPU is over the app's run and 1 s after, less the same time at rest, so within about +-10 ms)");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const Options opt(argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "windows") return RunWindows(opt);
    if (mode == "swapper") return RunSwapper(opt);
    if (mode == "newwin") return RunNewWindow(opt);
    if (mode == "app") return RunApp(opt);
    if (mode == "calls") return RunCalls(opt);
    return RunOrchestrator(opt);
}
