// cursor_watch.h (installed in include/tirvale/watch): the controlling side of tirvale.dll, for
// applications that embed it. One object loads the DLL, owns a message-only
// window, installs the hook and hands each change of the cursor shape to a
// callback as a bounded copy of the record.
//
// Threads: every member function, and the callback, run on one thread: the
// one that calls Start, which must pump messages (GetMessage/DispatchMessage
// or an equivalent loop) for as long as the watch runs. The DLL runs the
// hook on that thread for processes it cannot be loaded into, and the
// notifications and the look timer arrive there as messages.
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

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <tirvale/tirvale.h>

#include "look_period.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tirvale {

// Called once per change with a private copy of the record (bytes between
// CURSOR_HEADER_BYTES and CURSOR_RECORD_BYTES, the count the record's own
// cbRecord gave, clamped). The copy is valid only during the call; its
// contents come from whatever process captured it: validate before use
// (tirvale::ValidateRecord in tirvale::record). The watch is re-armed before
// the call, so a slow callback delays no later change. It may call Stop.
using CursorChangeFn = void (*)(void *context, const uint8_t *record, size_t bytes);

// What became of the 32-bit side of a 64-bit watch.
enum class BridgeState {
    kOff,          // not asked for, or a 32-bit watch, which hooks 32-bit windows itself
    kRunning,      // the helper runs
    kUnavailable,  // it cannot run (no helper, no 32-bit DLL, refused): BridgeMessage() says why
    kRestarting,   // it ended; another one starts after kBridgeRestartDelayMs
    kLost,         // it ended and the restarts are spent: 32-bit windows are not watched
};
// Short name of a state, for logs: "off", "running", "unavailable",
// "restarting", "lost".
const char *BridgeStateName(BridgeState state);

// How long after the helper ended another one is started, and how many
// times in a row: a helper that ran for kBridgeSteadyMs before it ended
// gives the count back.
constexpr unsigned kBridgeRestartDelayMs = 500;
constexpr unsigned kBridgeRestarts = 3;
constexpr unsigned kBridgeSteadyMs = 60000;

// Called once each time the 32-bit side changes state, with the sentence
// BridgeMessage() then holds (empty while it runs as asked), on the thread
// that runs the change callback. The outcome of Start comes as the first
// such call, from the message loop, never from inside Start.
using BridgeStateFn = void (*)(void *context, BridgeState state, const wchar_t *message);

struct CursorWatchConfig {
    // The DLL to load; null or empty: tirvale.dll beside the program (the
    // module that made this process), never a search of the PATH.
    const wchar_t *dllPath = nullptr;
    CursorChangeFn onChange = nullptr;
    void *context = nullptr;
    // While armed, the look message goes to the window under the pointer this
    // often, so that a change made without mouse input (a timer, a key) is
    // seen at rest. 0: no timer; changes then come with mouse input and with
    // Enable alone.
    unsigned lookPeriodMs = kDefaultLookPeriodMs;
    // A 64-bit watch also watches 32-bit processes, through the 32-bit helper
    // tirvale-bridge.exe and tirvale32.dll (the 32-bit DLL) in x86\ beside the
    // 64-bit DLL (bridgeFolder: elsewhere). Both architectures share the one
    // block, so a change is reported once, through the same callback. A
    // helper that is missing or fails does not fail Start: the 64-bit side
    // watches on, and BridgeMessage() says why. Nothing in a 32-bit watch.
    bool startBridge = false;
    const wchar_t *bridgeFolder = nullptr;
    // Told of each change of the 32-bit side's state; may be null. A helper
    // that ends while the watch runs is started again (kBridgeRestarts).
    BridgeStateFn onBridgeState = nullptr;
};

// Which step of Start failed.
enum class CursorWatchFault {
    kNone,
    kConfig,  // already running, or no callback
    kDll,     // not loaded, or not a tirvale.dll of this version
    kWindow,  // the window, its class or the look message
    kHook,    // TIRVALE_Install refused (a helper that does not start fails nothing)
};

class CursorWatch {
public:
    CursorWatch() = default;
    CursorWatch(const CursorWatch &) = delete;
    CursorWatch &operator=(const CursorWatch &) = delete;
    // Stops the watch if it runs (on the thread that started it).
    ~CursorWatch();

    // Loads the DLL, makes the window, calls TIRVALE_Initialize,
    // TIRVALE_Install and one TIRVALE_Enable (an earlier controller may have
    // left the block disarmed), lets the notification through the message
    // filter, posts one look so that the shape in force is reported at
    // rest, and starts the look timer. Returns false with Error() and
    // WindowsError() set, and nothing left behind, when any step fails; false
    // too when the watch already runs. A config without onChange is refused.
    bool Start(const CursorWatchConfig &config);

    // Uninstalls the hook, stops the timer and destroys the window. The DLL
    // stays mapped until the process ends (it is pinned at Start: a hook
    // call may outlive UnhookWindowsHookEx). Safe to call when not running,
    // and more than once.
    void Stop();

    bool Running() const { return window_ != nullptr; }

    // Asks the window under the pointer to look now, as the timer does. Does
    // nothing when not running or while a change waits to be delivered.
    void LookNow();

    // Changes the look period (0 stops the timer); effective at once.
    void SetLookPeriod(unsigned ms);
    unsigned LookPeriod() const { return lookPeriodMs_; }

    // Changes delivered to the callback since Start.
    unsigned long Changes() const { return changes_; }

    // The message-only window (null when not running): for a console stop
    // or a loop of one's own that must tell it apart.
    HWND Window() const { return window_; }

    // Why Start failed, in a sentence; empty after a successful Start.
    const wchar_t *Error() const { return error_.c_str(); }
    // What became of the helper for the other architecture: empty when it
    // runs or was not asked for, else a sentence (no helper, no 32-bit DLL).
    const wchar_t *BridgeMessage() const { return bridgeMessage_.c_str(); }
    bool BridgeRunning() const { return bridge_ != nullptr; }
    BridgeState CurrentBridgeState() const { return bridgeState_; }
    // The Windows error of the step that failed, 0 when there was none.
    DWORD WindowsError() const { return windowsError_; }
    CursorWatchFault Fault() const { return fault_; }

private:
    struct Dll {
        HMODULE module = nullptr;
        void(TIRVALE_CALL *Initialize)(HWND, UINT) = nullptr;
        void(TIRVALE_CALL *Enable)(void) = nullptr;
        CursorRecord *(TIRVALE_CALL *CursorCapture)(void) = nullptr;
        BOOL(TIRVALE_CALL *Install)(void) = nullptr;
        BOOL(TIRVALE_CALL *Uninstall)(void) = nullptr;
    };

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    bool Fail(CursorWatchFault fault, const std::wstring &what, DWORD windowsError);
    bool LoadDll(const wchar_t *path);
    void OnNotify();
    void Deliver();
    void Enable();
    void UninstallHook();
    void StopBridge();
    bool StartBridge(DWORD readyTimeoutMs);
    void OnBridgeEnded();
    void RestartBridge();
    void SetBridgeState(BridgeState state, const std::wstring &message);
    void OnConsoleStop();

    Dll dll_;
    HWND window_ = nullptr;
    UINT lookMsg_ = 0;
    bool installed_ = false;
    bool armed_ = false;  // from Enable to the next notification
    bool inCallback_ = false;
    bool pending_ = false;  // a notification came while the callback ran
    unsigned lookPeriodMs_ = 0;
    unsigned long changes_ = 0;
    CursorChangeFn onChange_ = nullptr;
    void *context_ = nullptr;
    std::wstring error_;
    std::wstring bridgeMessage_;
    struct Bridge;
    Bridge *bridge_ = nullptr;  // the running helper, if any
    BridgeState bridgeState_ = BridgeState::kOff;
    BridgeStateFn onBridgeState_ = nullptr;
    std::wstring bridgeFolder_;
    unsigned bridgeRestarts_ = 0;  // in a row, since the last steady helper
    DWORD windowsError_ = 0;
    CursorWatchFault fault_ = CursorWatchFault::kNone;
    uint8_t copy_[CURSOR_RECORD_BYTES];
};

// Console programs: a Ctrl-C, Ctrl-Break or closed console removes the hook
// and ends the thread's message loop (PostQuitMessage(0) on the watch's
// thread), so that the program can print its summary and return. The
// handler runs on a thread of the console's; it only posts to the watch's
// window. Call after Start, on the watch's thread; one watch at a time (a
// later call replaces the earlier one). Returns false when the console
// refused the handler or the watch is not running.
bool StopOnConsoleInterrupt(CursorWatch *watch);

}  // namespace tirvale
