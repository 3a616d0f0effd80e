// cursor_watch.h (installed in include/tirvale/watch): the controlling side
// of tirvale.dll, for applications that embed it. One object loads the DLL,
// installs the hook and hands each change of the cursor shape to a callback
// as a bounded copy of the record, with the pointer's position.
//
// Threads. The watch runs a thread of its own, which owns the window the DLL
// notifies, sets the hooks and runs the probe by which new threads get
// theirs. It sets no global hook: on 64-bit Windows the system would run one
// for the processes of the other architecture on the thread that installed
// it, so that their message retrieval waited on it. Instead each thread of
// this architecture that owns a window gets a hook of its own, which runs in
// that thread (thread_hooks.h). The callbacks run where config.delivery says:
//   - kStartingThread (the default): on the thread that called Start, from
//     its message loop, which must run (GetMessage/DispatchMessage or an
//     equivalent) for as long as the watch runs;
//   - kOwnThread: on a second thread of the watch's, which needs no loop of
//     the application's.
// Either way a slow callback delays the next callback, never the hook nor
// any other application. Start, Stop and the destructor belong to the
// thread that called Start (Stop may also be called from a callback, on
// either delivery); LookNow, SetLookPeriod and the counters may be called
// from any thread.
//
// One watch per process at a time: the DLL tells one window of the session.
//
//   static void OnChange(void *, const uint8_t *record, size_t bytes) { ... }
//
//   tirvale::CursorWatch watch;
//   tirvale::CursorWatchConfig config;
//   config.onChange = OnChange;
//   if (!watch.Start(config)) { fprintf(stderr, "%ls\n", watch.Error()); return 1; }
//   tirvale::StopOnConsoleInterrupt(&watch);  // Ctrl-C ends the loop below
//   MSG m;
//   while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
//   watch.Stop();
#pragma once

#include <windows.h>

#include <tirvale/tirvale.h>

#include "look_period.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tirvale {

// Called once per change with a private copy of the record (bytes between
// CURSOR_HEADER_BYTES and CURSOR_RECORD_BYTES, the count the record's own
// cbRecord gave, clamped). The copy is valid only during the call; its
// contents come from whatever process captured it: validate before use
// (tirvale::ValidateRecord in tirvale::record). The watch was re-armed when
// the copy was taken, so a slow callback delays no later change; changes
// that come meanwhile wait, in order (at most kQueuedChanges; beyond that
// the newest replaces the last waiting one, so the last shape is always
// told). It may call Stop.
using CursorChangeFn = void (*)(void *context, const uint8_t *record, size_t bytes);

// A change as onShape gets it: the record copy of onChange, the whole shape
// (tirvale/record.h: every frame uncut, colour as 32-bpp BGRA, each step of
// an animated cursor with its rate), and where the pointer was (screen
// coordinates, GetCursorPos) when the change was taken. The shape is the
// first TIRVALE_ShapeCopyBytes() bytes the DLL published, copied by
// TIRVALE_TakeChange with the record of the same publication; it is
// untrusted like the record: check it with TIRVALE_LocateShape. Both copies
// are valid only during the call.
struct CursorChange {
    const uint8_t *record;
    size_t recordBytes;
    const uint8_t *shape;
    size_t shapeBytes;
    POINT pointer;
    DWORD tick;  // GetTickCount() when the change was taken
};
using CursorShapeFn = void (*)(void *context, const CursorChange *change);

// An animated cursor, replayed (config.onFrame): the step now in force of
// the last change's whole shape, located. Windows starts a new cursor's
// animation at its first step when it is set and steps it by each frame's
// rate; the replay starts at the change's tick and keeps time from it in
// jiffies (a late timer skips to the step in force rather than lagging), so
// a viewer that shows each frame as it comes stays within about one frame
// period of the local pointer, plus the capture's latency. The cycle is the
// cursor's own, cSteps steps: a shape cut short (CSF_FRAMES_CUT, more steps
// than CURSOR_SHAPE_MAX_FRAMES) carries its first cFrames, and its last
// frame stays in force, untold again, through the steps it lacks, each at
// that frame's rate, until frame 0 comes back when the local cursor's cycle
// starts again.
//
// Which to use where:
//   - RFB (a cursor pseudo-rectangle per shape) and RDP (pointer updates,
//     with a cache) have no animated pointer: send each replayed frame as a
//     new pointer. RDP can cache every frame once (cFrames cache entries)
//     and send only the cached-pointer update at each step, a few bytes.
//   - The web: either replay the same way over the data channel, or hand
//     the frames over once with their rates (onShape's shape) and let the
//     page step CSS cursors (or a drawn pointer) by the rates itself, which
//     costs the wire nothing per step but drifts from the local phase by the
//     network's latency at the start.
struct CursorFrame {
    const uint8_t *shape;
    size_t shapeBytes;
    const TirvaleShapeLayout *layout;  // located: layout->frames[frame] holds the parts
    unsigned frame;                    // 0 to layout->cFrames - 1
    DWORD tick;                        // GetTickCount() when the step began
};
using CursorFrameFn = void (*)(void *context, const CursorFrame *frame);

// The pointer's position, as it moves (config.pointerPeriodMs).
using PointerMoveFn = void (*)(void *context, POINT pointer);

constexpr size_t kQueuedChanges = 16;
// Nor more bytes of whole shapes than this (a 256x256 animation may hold
// megabytes).
constexpr size_t kQueuedShapeBytes = 32u << 20;

// Where the callbacks run (see Threads above).
enum class CallbackThread { kStartingThread, kOwnThread };

// What became of the 32-bit side of a 64-bit watch.
enum class BridgeState {
    kOff,          // not asked for, or a 32-bit watch on 32-bit Windows, which hooks every window itself
    kRunning,      // the helper runs
    kUnavailable,  // the other architecture's windows are not watched: no helper, no 32-bit DLL,
                   // refused, or a 32-bit watch on 64-bit Windows; BridgeMessage() says why
    kRestarting,   // it ended, or stopped answering (kBridgeSilentMs, arch_bridge.h) and was
                   // ended; another one starts after kBridgeRestartDelayMs
    kLost,         // it ended or hung and the restarts are spent: 32-bit windows are not watched
};
// Short name of a state, for logs: "off", "running", "unavailable",
// "restarting", "lost".
const char *BridgeStateName(BridgeState state);

// How long after the helper ended (or was ended for not answering) another
// one is started, and how many times in a row: a helper that ran for
// kBridgeSteadyMs before it ended gives the count back.
constexpr unsigned kBridgeRestartDelayMs = 500;
constexpr unsigned kBridgeRestarts = 3;
constexpr unsigned kBridgeSteadyMs = 60000;

// Called once each time the 32-bit side changes state, with the sentence
// BridgeMessage() then holds (empty while it runs as asked), on the thread
// that runs the change callback. The outcome of Start comes as the first
// such call, from the message loop, never from inside Start.
using BridgeStateFn = void (*)(void *context, BridgeState state, const wchar_t *message);

// The watch keeps a hook on at most this many threads of its architecture
// (and the helper as many of the other). Any process can make threads that
// own a window, so the bound can be met: then the threads found beyond it
// have no hook until others end, and a change of cursor made in one of them
// is seen only by the look timer's fallback (a few look periods late).
constexpr size_t kMaxWatchedThreads = 8192;

// Called once, the first time threads of this architecture are left without
// a hook because kMaxWatchedThreads hold one, with how many were found
// beyond the bound at that moment; on the thread that runs the change
// callback. The 32-bit helper says its own bound on its standard error.
using ThreadBoundFn = void (*)(void *context, size_t unhookedThreads);

struct CursorWatchConfig {
    // The DLL to load; null or empty: tirvale.dll beside the program (the
    // module that made this process), never a search of the PATH.
    const wchar_t *dllPath = nullptr;
    // Either or both; at least one.
    CursorChangeFn onChange = nullptr;
    CursorShapeFn onShape = nullptr;
    void *context = nullptr;
    CallbackThread delivery = CallbackThread::kStartingThread;
    // With onPointerMove, the pointer's position is read this often and
    // told when it moved (coalesced: a callback that lags gets the newest).
    // 0 or no onPointerMove: never read, no timer, no cost.
    PointerMoveFn onPointerMove = nullptr;
    unsigned pointerPeriodMs = 0;
    // With onFrame, the frames of an animated cursor are replayed in step
    // with the local pointer (CursorFrame): step 0 right after the change's
    // onChange/onShape, then each step as it comes, until the next change or
    // Stop. Still cursors, and shapes that do not check out, bring none.
    CursorFrameFn onFrame = nullptr;
    // While armed, the look message goes to the window under the pointer this
    // often, so that a change made without mouse input (a timer, a key) is
    // seen at rest. 0: no timer; changes then come with mouse input and with
    // Enable alone.
    unsigned lookPeriodMs = kDefaultLookPeriodMs;
    // After each click or key (seen through raw input, which no application
    // waits for), looks every few milliseconds for a moment, then back to
    // lookPeriodMs: a change that follows input at rest (a busy cursor after
    // a click, a pointer hidden by a key) is told about as fast as a poller
    // at 60 Hz would see it, and a desk at rest costs what the period costs.
    // Left out for a kind of device (mouse, keyboard) the application
    // registers for raw input itself, alone or as part of the whole
    // generic-desktop page: a process has one target per kind.
    // Nothing when lookPeriodMs is 0.
    bool looksAfterInput = true;
    // On Windows, a look at once at each EVENT_OBJECT_NAMECHANGE about the
    // cursor (OBJID_CURSOR), which the system raises when the cursor's shape
    // changes. Off by default: the listener is out of context and sees every
    // name change on the desktop, and under Wine each application pays while
    // it raises one (Wine raises none for the cursor).
    bool cursorNameEvents = false;
    // A 64-bit watch also watches 32-bit processes, through the 32-bit helper
    // tirvale-bridge.exe and tirvale32.dll (the 32-bit DLL) in x86\ beside the
    // 64-bit DLL (bridgeFolder: elsewhere). Both architectures share the one
    // block, so a change is reported once, through the same callback. A
    // helper that is missing or fails does not fail Start: the 64-bit side
    // watches on, and BridgeMessage() and onBridgeState say why, once, with
    // the file looked for and where it belongs. A 32-bit watch needs no
    // helper; on 64-bit Windows it says once (kUnavailable) that 64-bit
    // windows are not watched, and why. false: this architecture's windows
    // only, and nothing said.
    bool startBridge = true;
    const wchar_t *bridgeFolder = nullptr;
    // Told of each change of the 32-bit side's state; may be null. A helper
    // that ends while the watch runs, or stops answering (its count stands
    // still for kBridgeSilentMs), is started again (kBridgeRestarts).
    BridgeStateFn onBridgeState = nullptr;
    // Told once when the thread bound is met (ThreadBoundFn); may be null.
    ThreadBoundFn onThreadBound = nullptr;
};

// Which step of Start failed.
enum class CursorWatchFault {
    kNone,
    kConfig,  // already running, or no callback
    kDll,     // not loaded, or not a tirvale.dll of this version
    kWindow,  // the window, its class or the look message
    kHook,    // no hook on the watch's thread (a helper that does not start fails nothing)
};

class CursorWatch {
public:
    CursorWatch() = default;
    CursorWatch(const CursorWatch &) = delete;
    CursorWatch &operator=(const CursorWatch &) = delete;
    // Stops the watch if it runs (on the thread that started it).
    ~CursorWatch();

    // Loads and pins the DLL, starts the watch's thread, which makes the
    // window, calls TIRVALE_Initialize, starts the helper when asked, hooks
    // every thread of this architecture that owns a window
    // (TIRVALE_InstallThread, the watch's thread first; never the global
    // TIRVALE_Install), calls TIRVALE_Enable once (an earlier controller may have
    // left the block disarmed), lets the notification through the message
    // filter when this process runs above medium integrity, asks for one
    // look so that the shape in force is reported at rest, and starts the
    // look timer. Returns false with Error() and WindowsError() set, and
    // nothing left behind, when any step fails; false too when the watch
    // already runs. A config without onChange and onShape is refused.
    bool Start(const CursorWatchConfig &config);

    // Uninstalls the hook, stops the helper, the timers and the watch's
    // threads, and drops the changes not yet told. The DLL stays mapped
    // until the process ends (it is pinned at Start: a hook call may outlive
    // UnhookWindowsHookEx). Safe to call when not running, and more than
    // once.
    void Stop();

    bool Running() const;

    // Asks for a look now, as the timer does (TIRVALE_RequestLook). Does
    // nothing when not running or while a change waits to be re-armed.
    void LookNow();

    // Changes the look period (0 stops the timer); effective at once.
    void SetLookPeriod(unsigned ms);
    unsigned LookPeriod() const;

    // Changes delivered to the callbacks since Start (after Stop: until
    // Stop), and changes dropped because kQueuedChanges were waiting.
    unsigned long Changes() const;
    unsigned long Dropped() const;
    // Notifications refused because the block had published nothing new
    // (posted by another process, or repeated).
    unsigned long Refused() const;

    // The window the callbacks of kStartingThread are posted to (null when
    // not running): a loop of one's own can tell its messages apart by it.
    HWND Window() const;

    // Why Start failed, in a sentence; empty after a successful Start. A
    // Windows error comes with the system's text for it, and a DLL that
    // does not load with the path tried and what to do:
    //   cannot load C:\app\tirvale.dll (Windows error 126: The specified
    //   module could not be found.): put tirvale.dll beside the program, in
    //   C:\app\, or give its path in dllPath
    const wchar_t *Error() const { return error_.c_str(); }
    // What became of the helper for the other architecture: empty when it
    // runs or was not asked for, else a sentence (no helper, no 32-bit DLL).
    // The state and the sentence as last told to onBridgeState; read them
    // on the thread the callbacks run on.
    const wchar_t *BridgeMessage() const { return bridgeMessage_.c_str(); }
    bool BridgeRunning() const { return bridgeState_ == BridgeState::kRunning; }
    BridgeState CurrentBridgeState() const { return bridgeState_; }
    // The Windows error of the step that failed, 0 when there was none.
    DWORD WindowsError() const { return windowsError_; }
    CursorWatchFault Fault() const { return fault_; }

    struct Impl;  // the watch's threads and what they share (watch_impl.h)

private:
    friend struct Impl;
    bool Fail(CursorWatchFault fault, const std::wstring &what, DWORD windowsError);
    void ClearState();

    Impl *impl_ = nullptr;
    unsigned long changes_ = 0, dropped_ = 0, refused_ = 0;  // as Stop left them
    std::wstring error_;
    std::wstring bridgeMessage_;
    BridgeState bridgeState_ = BridgeState::kOff;
    DWORD windowsError_ = 0;
    CursorWatchFault fault_ = CursorWatchFault::kNone;
};

// Console programs: a Ctrl-C, Ctrl-Break or closed console removes the hook
// and ends the message loop of the thread that called Start
// (PostQuitMessage(0) there), so that the program can print its summary and
// return. The handler runs on a thread of the console's; it only posts to
// Window(). Call after Start, on the thread that called it; one watch at a
// time (a later call replaces the earlier one). Returns false when the
// console refused the handler or the watch is not running.
bool StopOnConsoleInterrupt(CursorWatch *watch);

}  // namespace tirvale
