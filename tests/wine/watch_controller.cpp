// watch_controller: an application that embeds the controller component
// (tirvale::CursorWatch), steered by the Wine harness as test_controller is.
//
//   watch_controller [--name NAME] [--dir DIR] [--dll PATH] [--look-ms N]
//                    [--no-bridge] [--bridge-dir DIR] [--own-thread]
//                    [--pointer-ms N] [--slow-ms N] [--frames]
//                    [--frame-pump-ms N]
//   watch_controller --forge N
//
// It starts the watch and runs a message loop. Each change is written to
// DIR/NAME-NNN.bin and told by a NOTIFY line of test_controller's form,
// with the pointer's position and the thread the callback ran on; each
// state of the 32-bit side by a BRIDGE line; with --pointer-ms, each move
// by a MOVE line. --own-thread has the callbacks run on the component's
// delivery thread; --slow-ms makes each change's callback take that long;
// --frames has an animated cursor's frames replayed, each told by a FRAME
// line with the colour of its middle pixel; --frame-pump-ms makes each
// frame's callback run a message loop of its own for that long, as a
// callback that shows a dialog does. Commands arrive as a file
// DIR/NAME.cmd holding one word, each answered by an ACK line: stop, start,
// loaded (result 1 while tirvale.dll is mapped in this process), refused
// (result: the notifications the watch refused) and quit.
//
// --forge N plays a foreign process of the same desktop: it finds the
// component's window and posts it the notify message N times.
#include "test_util.h"

#include <tirvale/watch/cursor_watch.h>

namespace {

struct State {
    std::string name = "ctl";
    std::string dir = ".";
    std::wstring dll, bridgeDir;
    tirvale::CursorWatchConfig config;
    tirvale::CursorWatch watch;
    HWND commands = nullptr;
    unsigned seq = 0;
    DWORD slowMs = 0;
    DWORD framePumpMs = 0;
    bool quit = false;
};

State g;

std::wstring Wide(const std::string &text) { return std::wstring(text.begin(), text.end()); }
std::string PathOf(const std::string &leaf) { return g.dir + "\\" + g.name + leaf; }

// The whole shape's frame count, and its first frame's size and flags.
std::string ShapeSummary(const uint8_t *shape, size_t bytes) {
    if (!shape) return "shape=none";
    static TirvaleShapeLayout layout;
    const TirvaleShapeStatus status = TIRVALE_LocateShape(shape, bytes, &layout);
    char text[160];
    if (status != TIRVALE_SHAPE_OK) {
        std::snprintf(text, sizeof text, "shape=bad status=%d", static_cast<int>(status));
    } else if (!layout.cFrames) {
        std::snprintf(text, sizeof text, "shape=%zu frames=0", bytes);
    } else {
        const TirvaleFrameLayout &f = layout.frames[0];
        std::snprintf(text, sizeof text, "shape=%zu frames=%u steps=%u flags=%u size=%ux%u colorbytes=%zu", bytes,
                      layout.cFrames, layout.cSteps, layout.wFlags, f.cx, f.cy, f.colorBytes);
    }
    return text;
}

void OnFrame(void *, const tirvale::CursorFrame *frame) {
    const TirvaleFrameLayout &f = frame->layout->frames[frame->frame];
    unsigned pixel = 0;
    if (f.colorBytes) {
        const uint8_t *p = frame->shape + f.colorOffset + (static_cast<size_t>(f.cy / 2) * f.cx + f.cx / 2) * 4;
        pixel = static_cast<unsigned>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    }
    Line("FRAME name=%s frame=%u rate=%u began=%lu tick=%lu pixel=%08x", g.name.c_str(), frame->frame, f.wRate,
         frame->tick, GetTickCount(), pixel);
    const DWORD began = GetTickCount();
    while (g.framePumpMs && GetTickCount() - began < g.framePumpMs) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        Sleep(5);
    }
}

void OnShape(void *, const tirvale::CursorChange *change) {
    ++g.seq;
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, "-%03u.bin", g.seq);
    if (!WriteFileBytes(PathOf(leaf), change->record, change->recordBytes)) Fail("cannot write %s", PathOf(leaf).c_str());
    Line("NOTIFY name=%s seq=%u cb=%zu flags=%u pos=%ld,%ld thread=%lu taken=%lu tick=%lu %s file=%s",
         g.name.c_str(), g.seq, change->recordBytes, Word16(change->record + 2), static_cast<long>(change->pointer.x),
         static_cast<long>(change->pointer.y), GetCurrentThreadId(), change->tick, GetTickCount(),
         ShapeSummary(change->shape, change->shapeBytes).c_str(), (g.name + leaf).c_str());
    if (g.slowMs) Sleep(g.slowMs);
}

void OnMove(void *, POINT p) {
    Line("MOVE pos=%ld,%ld thread=%lu", static_cast<long>(p.x), static_cast<long>(p.y), GetCurrentThreadId());
}

void OnBridgeState(void *, tirvale::BridgeState state, const wchar_t *message) {
    char text[1024] = "";
    WideCharToMultiByte(CP_UTF8, 0, message, -1, text, sizeof text, nullptr, nullptr);
    Line("BRIDGE state=%s message=%s", tirvale::BridgeStateName(state), text);
}

bool StartWatch() {
    if (g.watch.Start(g.config)) return true;
    char text[1024] = "";
    WideCharToMultiByte(CP_UTF8, 0, g.watch.Error(), -1, text, sizeof text, nullptr, nullptr);
    Line("START-FAILED name=%s error=%s", g.name.c_str(), text);
    return false;
}

void Ack(const char *cmd, long result) { Line("ACK cmd=%s result=%ld", cmd, result); }

void RunCommand(const std::string &cmd) {
    if (cmd == "stop") {
        g.watch.Stop();
        Ack("stop", 1);
    } else if (cmd == "start") {
        Ack("start", StartWatch() ? 1 : 0);
    } else if (cmd == "loaded") {
        Ack("loaded", GetModuleHandleW(L"tirvale.dll") ? 1 : 0);
    } else if (cmd == "refused") {
        Ack("refused", static_cast<long>(g.watch.Refused()));
    } else if (cmd == "quit") {
        g.watch.Stop();
        Ack("quit", 1);
        g.quit = true;
    } else {
        Ack(cmd.c_str(), -1);
    }
}

LRESULT CALLBACK CommandProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER) {
        std::vector<uint8_t> bytes;
        const std::string path = PathOf(".cmd");
        if (ReadFileBytes(path, &bytes)) {
            DeleteFileA(path.c_str());
            std::string cmd(bytes.begin(), bytes.end());
            while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r' || cmd.back() == ' ')) cmd.pop_back();
            RunCommand(cmd);
            if (g.quit) PostQuitMessage(0);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The component's window, as any process of the desktop can find it.
int Forge(long times) {
    HWND target = FindWindowExW(HWND_MESSAGE, nullptr, L"tirvale-cursor-watch", nullptr);
    if (!target) {
        Line("FORGED none");
        return 2;
    }
    long posted = 0;
    for (long i = 0; i < times; ++i) {
        if (PostMessageW(target, WM_APP + 0x51, 0, 0)) ++posted;
        Sleep(20);
    }
    Line("FORGED posted=%ld", posted);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const Options opt(argc, argv);
    if (opt.Value("--forge")) return Forge(opt.Number("--forge", 1));
    g.name = opt.Text("--name", "ctl");
    g.dir = opt.Text("--dir", ".");
    g.dll = Wide(opt.Text("--dll", ""));
    g.bridgeDir = Wide(opt.Text("--bridge-dir", ""));
    g.config.dllPath = g.dll.empty() ? nullptr : g.dll.c_str();
    g.config.bridgeFolder = g.bridgeDir.empty() ? nullptr : g.bridgeDir.c_str();
    g.config.lookPeriodMs = static_cast<unsigned>(opt.Number("--look-ms", tirvale::kDefaultLookPeriodMs));
    if (opt.Flag("--no-bridge")) g.config.startBridge = false;
    g.config.onShape = OnShape;
    g.slowMs = static_cast<DWORD>(opt.Number("--slow-ms", 0));
    if (opt.Flag("--own-thread")) g.config.delivery = tirvale::CallbackThread::kOwnThread;
    if (opt.Flag("--frames")) g.config.onFrame = OnFrame;
    g.framePumpMs = static_cast<DWORD>(opt.Number("--frame-pump-ms", 0));
    if (opt.Value("--pointer-ms")) {
        g.config.onPointerMove = OnMove;
        g.config.pointerPeriodMs = static_cast<unsigned>(opt.Number("--pointer-ms", 16));
    }
    g.config.onBridgeState = OnBridgeState;

    WNDCLASSW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = CommandProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"tirvale_watch_controller";
    if (!RegisterClassW(&wc)) Fail("RegisterClass failed");
    g.commands = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (!g.commands) Fail("CreateWindowEx failed");
    SetTimer(g.commands, 1, 10, nullptr);

    Line("START name=%s pid=%lu thread=%lu", g.name.c_str(), GetCurrentProcessId(), GetCurrentThreadId());
    if (!StartWatch()) return 3;
    Line("READY name=%s", g.name.c_str());
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    g.watch.Stop();
    Line("EXIT name=%s", g.name.c_str());
    return 0;
}
