// self_tour: a scenario that needs nothing from outside Windows. It starts
// windows with chosen cursors (cursor_window.exe, beside it), is itself the
// controlling application, moves the real pointer across them with
// SendInput, and checks that each crossing into another shape brings one
// notification whose record is that window's cursor (record_probe.exe match
// against the window's own dump). It runs as it stands on a real Windows
// machine, and under Wine from the harness.
//
//   self_tour [--dir DIR]
//
// DIR (the working folder by default) receives the dumps and the records.
// Prints a RESULT line; exits 0 when every check held, 1 when one failed,
// 2 when the set-up did not happen.
#include "test_util.h"

#include <tirvale/tirvale.h>

namespace {

constexpr UINT kNotifyMsg = WM_APP + 0x42;

struct Target {
    const char *name;
    const char *cursor;
    int column, row;
    HANDLE process = nullptr;
};

std::string g_dir = ".";
std::string g_bin;
int g_notes = 0;
std::vector<std::string> g_records;  // one file per notification
CursorRecord *g_record = nullptr;

std::string At(const std::string &leaf) { return g_dir + "\\" + leaf; }

LRESULT CALLBACK ControllerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kNotifyMsg) {
        ++g_notes;
        const uint8_t *shared = reinterpret_cast<const uint8_t *>(g_record);
        std::vector<uint8_t> copy(shared, shared + TIRVALE_RecordCopyBytes(g_record));
        char leaf[32];
        std::snprintf(leaf, sizeof leaf, "self-%03d.bin", g_notes);
        if (!WriteFileBytes(At(leaf), copy.data(), copy.size())) Fail("cannot write %s", At(leaf).c_str());
        g_records.push_back(At(leaf));
        TIRVALE_Enable();
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void PumpFor(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    for (;;) {
        const DWORD now = GetTickCount();
        if (static_cast<LONG>(end - now) <= 0) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, end - now, QS_ALLINPUT);
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
}

void MoveTo(int x, int y) {
    if (!SendPointerTo(x, y)) Fail("SendInput refused a move (error %lu)", GetLastError());
}

// Runs a program of this folder and waits for it; its exit code, or -1.
long Run(const std::string &args, DWORD waitMs, HANDLE *keep = nullptr) {
    std::string cmd = args;
    STARTUPINFOA si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    CloseHandle(pi.hThread);
    if (keep) {
        *keep = pi.hProcess;
        return 0;
    }
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(pi.hProcess, waitMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return static_cast<long>(code);
}

std::string Quoted(const std::string &s) { return "\"" + s + "\""; }

POINT Middle(const Target &t, int k) { return {t.column * 160 + 70 + k * 3, t.row * 160 + 70 + k * 2}; }

}  // namespace

int main(int argc, char **argv) {
    const Options opt(argc, argv);
    g_dir = opt.Text("--dir", ".");
    CreateDirectoryA(g_dir.c_str(), nullptr);  // made by a test's first run
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self) Fail("GetModuleFileName failed");
    g_bin = self;
    g_bin.erase(g_bin.find_last_of("\\/") + 1);

    Target targets[] = {{"arrow", "arrow", 0, 0}, {"ibeam", "ibeam", 1, 0},   {"mono32", "mono32", 2, 0},
                        {"color32", "color32", 3, 0}, {"color96", "color96", 4, 0}, {"arrow2", "arrow", 0, 1}};
    for (Target &t : targets) {
        const std::string args = Quoted(g_bin + "cursor_window.exe") + " --cursor " + t.cursor + " --pos " +
                                 std::to_string(t.column * 160) + "," + std::to_string(t.row * 160) +
                                 " --size 160,160 --title tv-self-" + t.name + " --dump " +
                                 Quoted(At(std::string(t.name) + ".ref")) + " --quit-file " + Quoted(At("self.quit"));
        if (Run(args, 0, &t.process) != 0) Fail("cannot start cursor_window for %s", t.name);
    }
    for (Target &t : targets) {
        const std::string title = std::string("tv-self-") + t.name;
        HWND w = nullptr;
        for (int i = 0; i < 200 && !(w && IsWindowVisible(w)); ++i) {
            Sleep(50);
            w = FindWindowA("tirvale_cursor_window", title.c_str());
        }
        if (!w) Fail("the window %s never appeared", t.name);
    }

    HWND hwnd = MakeMessageWindow("tirvale_self_tour", ControllerProc);
    // Parked where no window is before the hook goes in: the desktop's own
    // cursor would otherwise be the first change reported.
    MoveTo(1200, 760);
    PumpFor(300);
    g_record = TIRVALE_CursorCapture();
    TIRVALE_Initialize(hwnd, kNotifyMsg);
    if (!TIRVALE_Install()) Fail("TIRVALE_Install failed (error %lu)", GetLastError());

    // Each step: the window entered and the notifications it must bring (the
    // same system cursor in another process is no change).
    const struct {
        int target, want;
    } tour[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {0, 1}, {5, 0}, {3, 1}, {1, 1}, {5, 1}, {4, 1}, {2, 1}};
    int failures = 0, step = 0;
    std::vector<std::pair<std::string, std::string>> pairs;  // reference, record
    for (const auto &s : tour) {
        const Target &t = targets[s.target];
        const int before = g_notes;
        for (int k = 0; k < 3; ++k) {
            const POINT p = Middle(t, k);
            MoveTo(p.x, p.y);
            PumpFor(30);
        }
        for (int i = 0; i < 100 && g_notes - before < s.want; ++i) PumpFor(10);
        PumpFor(400);
        const int seen = g_notes - before;
        Line("STEP %d into %s: %d notification(s), expected %d", ++step, t.name, seen, s.want);
        if (seen != s.want) ++failures;
        if (s.want == 1 && seen == 1) pairs.emplace_back(At(std::string(t.name) + ".ref"), g_records.back());
    }
    TIRVALE_Uninstall();

    // Each record against its window's own view of the cursor.
    std::string args = Quoted(g_bin + "record_probe.exe") + " match";
    for (const auto &p : pairs) args += " " + Quoted(p.first) + " " + Quoted(p.second);
    const long matched = pairs.empty() ? 0 : Run(args, 60000);
    if (matched != 0) ++failures;

    WriteFileBytes(At("self.quit"), "q", 1);
    for (Target &t : targets) {
        if (WaitForSingleObject(t.process, 10000) != WAIT_OBJECT_0) TerminateProcess(t.process, 1);
        CloseHandle(t.process);
    }
    Line("RESULT steps=%d notifications=%d failed_checks=%d records_match=%s", step, g_notes, failures,
         matched == 0 ? "yes" : "no");
    return failures ? 1 : 0;
}
