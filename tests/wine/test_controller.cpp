// test_controller: a controlling application for tirvale.dll, steered by the
// Wine harness.
//
//   test_controller [--name NAME] [--dir DIR] [--msg N] [--no-init]
//                   [--no-install] [--install-twice] [--rearm auto|manual|MS]
//                   [--bridge [--bridge-dir DIR] [--bridge-verbose]] [--look-ms MS]
//
// It makes a message-only window, calls TIRVALE_Initialize with it (unless
// --no-init: a second installer keeps the first one's window) and
// TIRVALE_Install (unless --no-install), and runs a message loop. On each
// notification it copies the first cbRecord bytes of the shared record to
// DIR/NAME-NNN.bin, prints a NOTIFY line and re-arms: at once (auto), after
// MS milliseconds, or only when told (manual). Re-arming at once, it takes
// each change with TIRVALE_TakeChange, which copies the record and the whole
// shape of one publication and re-arms; the shape goes beside the record as
// DIR/NAME-NNN.tcs, named in the NOTIFY line (shape=) and described by a
// SHAPE line (what the validator finds of it). Re-arming later, it follows
// the record-only protocol that earlier controllers keep to: it copies the
// record at TIRVALE_CursorCapture() and calls TIRVALE_Enable when the time
// comes (shape=none).
// With --look-ms it asks for a look every MS milliseconds
// (TIRVALE_RequestLook), as a controller's look timer does, so that a change
// at rest is reported without more input. With --bridge it starts the
// 32-bit helper after Install (arch_bridge.h), from DIR or from the install
// layout's x86 folder, and prints a BRIDGE line with the outcome. With
// --look-ms it asks for a look every MS milliseconds (TIRVALE_RequestLook),
// as a controller's look timer does.
//
// Commands arrive as a file DIR/NAME.cmd holding one word; each is answered
// by an ACK line: enable, install, uninstall, init, init-null, snapshot,
// bridge-stop, quit (uninstall, stop the helper and return from main), exit (return from main without
// uninstalling, so the hook goes at process detach) and terminate
// (TerminateProcess on itself: no detach at all).
#include "test_util.h"

#include <tirvale/watch/arch_bridge.h>

#include <tirvale/tirvale.h>

namespace {

struct Controller {
    std::string name = "ctl";
    std::string dir = ".";
    UINT msg = WM_APP + 0x42;
    long rearm = 0;  // 0 at once, -1 on command, else a delay in ms
    HWND hwnd = nullptr;
    CursorRecord *record = nullptr;
    unsigned seq = 0;
    int exitCode = -1;  // set when a command ends the loop
    tirvale::ArchBridge bridge;
};

Controller g;

constexpr UINT_PTR kPollTimer = 1;
constexpr UINT_PTR kRearmTimer = 2;
constexpr UINT_PTR kLookTimer = 3;

std::string PathOf(const std::string &leaf) { return g.dir + "\\" + g.name + leaf; }

// The record belongs to every process that has the library loaded: read its
// length once, bound it, and copy; every later look is at the copy.
size_t CopyRecord(std::vector<uint8_t> *copy) {
    const uint8_t *shared = reinterpret_cast<const uint8_t *>(g.record);
    size_t cb = Word16(shared);
    if (cb > CURSOR_RECORD_BYTES) cb = CURSOR_RECORD_BYTES;
    copy->assign(shared, shared + cb);
    return cb;
}

// The record and the shape of one publication, in one call that also
// re-arms. Returns the publication count.
DWORD TakeChange(std::vector<uint8_t> *record, std::vector<uint8_t> *shape) {
    record->resize(CURSOR_RECORD_BYTES);
    shape->resize(CURSOR_SHAPE_MAX_BYTES);
    DWORD cbRecord = 0, cbShape = 0;
    const DWORD count = TIRVALE_TakeChange(record->data(), CURSOR_RECORD_BYTES, &cbRecord, shape->data(),
                                           CURSOR_SHAPE_MAX_BYTES, &cbShape);
    record->resize(std::min<DWORD>(cbRecord, CURSOR_RECORD_BYTES));
    shape->resize(std::min<DWORD>(cbShape, CURSOR_SHAPE_MAX_BYTES));
    return count;
}

void OnNotify(WPARAM wParam, LPARAM lParam) {
    ++g.seq;
    std::vector<uint8_t> copy, shape;
    if (g.rearm == 0) {
        TakeChange(&copy, &shape);
    } else {
        CopyRecord(&copy);
    }
    const size_t cb = copy.size();
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, "-%03u.bin", g.seq);
    const std::string file = PathOf(leaf);
    if (!WriteFileBytes(file, copy.data(), copy.size())) Fail("cannot write %s", file.c_str());
    std::string shapeLeaf = "none";
    if (!shape.empty()) {
        char name[32];
        std::snprintf(name, sizeof name, "-%03u.tcs", g.seq);
        shapeLeaf = g.name + name;
        if (!WriteFileBytes(PathOf(name), shape.data(), shape.size())) Fail("cannot write %s", PathOf(name).c_str());
    }
    uint8_t header[CURSOR_HEADER_BYTES] = {};
    std::memcpy(header, copy.data(), std::min<size_t>(cb, sizeof header));
    const unsigned cbMask = Word16(header + 20);
    const long colorBytes = static_cast<long>(cb) - CURSOR_HEADER_BYTES - static_cast<long>(cbMask);
    Line("NOTIFY name=%s seq=%u wparam=%llu lparam=%lld cb=%zu flags=%u hot=%u,%u mask=%ux%ux%u cbmask=%u "
         "color=%ux%ux%u colorbytes=%ld same_address=%d tick=%lu shape=%s file=%s",
         g.name.c_str(), g.seq, static_cast<unsigned long long>(wParam), static_cast<long long>(lParam), cb,
         Word16(header + 2), Word16(header + 4), Word16(header + 6), Word16(header + 8), Word16(header + 10),
         Word16(header + 12), cbMask, Word16(header + 14), Word16(header + 16), Word16(header + 18), colorBytes,
         TIRVALE_CursorCapture() == g.record ? 1 : 0, GetTickCount(), shapeLeaf.c_str(), (g.name + leaf).c_str());
    // What the validator finds of the whole shape copied beside the record.
    static TirvaleShapeLayout layout;  // 5 KB of frame slots
    const int status = shape.empty() ? -1 : static_cast<int>(TIRVALE_LocateShape(shape.data(), shape.size(), &layout));
    if (status != 0) layout = TirvaleShapeLayout{};
    Line("SHAPE name=%s seq=%u status=%d cb=%u frames=%u steps=%u flags=%u frame0=%ux%u colour0=%zu rates=%u,%u",
         g.name.c_str(), g.seq, status, layout.cbShape, layout.cFrames, layout.cSteps, layout.wFlags,
         layout.cFrames ? layout.frames[0].cx : 0u, layout.cFrames ? layout.frames[0].cy : 0u,
         layout.cFrames ? layout.frames[0].colorBytes : size_t{0}, layout.cFrames ? layout.frames[0].wRate : 0u,
         layout.cFrames > 1 ? layout.frames[layout.cFrames - 1].wRate : 0u);
    if (g.rearm == 0) {
        Line("ENABLE seq=%u", g.seq);  // TIRVALE_TakeChange re-armed
    } else if (g.rearm > 0) {
        SetTimer(g.hwnd, kRearmTimer, static_cast<UINT>(g.rearm), nullptr);
    }
}

// A failed install says why: GetLastError holds the platform's error.
void ReportInstall() {
    const BOOL result = TIRVALE_Install();
    if (result) Line("INSTALL result=%d", result);
    else Line("INSTALL result=%d error=%lu", result, GetLastError());
}

void Ack(const char *cmd, long result) { Line("ACK cmd=%s result=%ld", cmd, result); }

void RunCommand(const std::string &cmd) {
    if (cmd == "enable") {
        TIRVALE_Enable();
        Ack("enable", 1);
    } else if (cmd == "install") {
        Ack("install", TIRVALE_Install());
    } else if (cmd == "uninstall") {
        Ack("uninstall", TIRVALE_Uninstall());
    } else if (cmd == "init") {
        TIRVALE_Initialize(g.hwnd, g.msg);
        Ack("init", 1);
    } else if (cmd == "init-null") {
        TIRVALE_Initialize(nullptr, g.msg);
        Ack("init-null", 1);
    } else if (cmd == "snapshot") {
        std::vector<uint8_t> copy;
        const size_t cb = CopyRecord(&copy);
        WriteFileBytes(PathOf("-snapshot.bin"), copy.data(), copy.size());
        Ack("snapshot", static_cast<long>(cb));
    } else if (cmd == "bridge-stop") {
        tirvale::StopArchBridge(&g.bridge);
        Ack("bridge-stop", 1);
    } else if (cmd == "quit") {
        tirvale::StopArchBridge(&g.bridge);
        Ack("quit", TIRVALE_Uninstall());
        g.exitCode = 0;
    } else if (cmd == "exit") {
        Ack("exit", 1);
        g.exitCode = 0;
    } else if (cmd == "terminate") {
        Ack("terminate", 1);
        TerminateProcess(GetCurrentProcess(), 9);
    } else {
        Ack(cmd.c_str(), -1);
    }
}

void PollCommand() {
    const std::string path = PathOf(".cmd");
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, &bytes)) return;
    DeleteFileA(path.c_str());
    std::string cmd(bytes.begin(), bytes.end());
    while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r' || cmd.back() == ' ')) cmd.pop_back();
    RunCommand(cmd);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == g.msg) {
        OnNotify(wParam, lParam);
        return 0;
    }
    if (msg == WM_TIMER && wParam == kPollTimer) {
        PollCommand();
        if (g.exitCode >= 0) PostQuitMessage(g.exitCode);
        return 0;
    }
    if (msg == WM_TIMER && wParam == kLookTimer) {
        TIRVALE_RequestLook();
        return 0;
    }
    if (msg == WM_TIMER && wParam == kRearmTimer) {
        KillTimer(hwnd, kRearmTimer);
        TIRVALE_Enable();
        Line("ENABLE seq=%u", g.seq);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char **argv) {
    const Options opt(argc, argv);
    g.name = opt.Text("--name", "ctl");
    g.dir = opt.Text("--dir", ".");
    g.msg = static_cast<UINT>(opt.Number("--msg", WM_APP + 0x42));
    const std::string rearm = opt.Text("--rearm", "auto");
    g.rearm = rearm == "auto" ? 0 : rearm == "manual" ? -1 : std::strtol(rearm.c_str(), nullptr, 10);

    // The shared record as the previous users of the block left it.
    g.record = TIRVALE_CursorCapture();
    bool sameAddress = true;
    for (int i = 0; i < 1000; ++i) sameAddress = sameAddress && TIRVALE_CursorCapture() == g.record;
    std::vector<uint8_t> initial;
    const size_t initialCb = CopyRecord(&initial);
    if (initialCb >= CURSOR_HEADER_BYTES) WriteFileBytes(PathOf("-initial.bin"), initial.data(), initial.size());

    g.hwnd = MakeMessageWindow("tirvale_test_controller", WindowProc);
    SetTimer(g.hwnd, kPollTimer, 10, nullptr);

    Line("START name=%s pid=%lu hwnd=%p msg=%u record=%p same_address=%d initial_cb=%zu", g.name.c_str(),
         GetCurrentProcessId(), static_cast<void *>(g.hwnd), g.msg, static_cast<void *>(g.record),
         sameAddress ? 1 : 0, initialCb);
    if (!opt.Flag("--no-init")) TIRVALE_Initialize(g.hwnd, g.msg);
    if (!opt.Flag("--no-install")) {
        ReportInstall();
        if (opt.Flag("--install-twice")) ReportInstall();
    }
    if (opt.Flag("--bridge")) {
        tirvale::BridgeOptions options;
        const std::string dir = opt.Text("--bridge-dir", "");
        options.folder.assign(dir.begin(), dir.end());
        options.verbose = opt.Flag("--bridge-verbose");
        std::wstring message;
        const tirvale::BridgeStatus status = tirvale::StartArchBridge(&g.bridge, &message, options);
        char text[1024] = "";
        WideCharToMultiByte(CP_UTF8, 0, message.c_str(), -1, text, sizeof text, nullptr, nullptr);
        Line("BRIDGE status=%s pid=%lu message=%s", tirvale::BridgeStatusName(status), g.bridge.pid, text);
    }
    if (const long lookMs = opt.Number("--look-ms", 0); lookMs > 0)
        SetTimer(g.hwnd, kLookTimer, static_cast<UINT>(lookMs), nullptr);
    Line("READY name=%s", g.name.c_str());

    MSG m;
    int code = 0;
    for (;;) {
        const BOOL got = GetMessageA(&m, nullptr, 0, 0);
        if (got <= 0) {
            code = got == 0 ? static_cast<int>(m.wParam) : 3;
            break;
        }
        DispatchMessageA(&m);
    }
    Line("EXIT name=%s code=%d", g.name.c_str(), code);
    return code;
}
