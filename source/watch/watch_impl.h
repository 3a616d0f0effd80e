// watch_impl.h: CursorWatch::Impl, what the watch's threads share, and the
// messages and timers by which they reach each other. Each concern has its
// own file:
//   dll_loading.cpp         loading, resolving and pinning tirvale.dll
//   hook_thread.cpp         the hook thread: its window, the hooks, the look timer
//   input_looks.cpp         when the next look is due after a click or a key,
//                           the cursor's name-change listener; raw_input.cpp
//                           the clicks and keys
//   change_read.cpp         taking a published change (the notify message)
//   bridge_supervision.cpp  the 32-bit helper: start, end or hang, restart, its state
//   delivery_queue.cpp      the queue and the callbacks on the delivering thread
//   animation_replay.cpp    an animated cursor's frames replayed in step
//   pointer_timer.cpp       the pointer's position as it moves
//   console_stop.cpp        Ctrl-C and a closed console
//   cursor_watch.cpp        the public object: Start, Stop, the counters
#pragma once

#include <tirvale/watch/cursor_watch.h>

#include <tirvale/watch/arch_bridge.h>
#include "animation_schedule.h"
#include "input_looks.h"
#include "message_window.h"
#include "thread_hooks.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <string>
#include <memory>
#include <vector>

namespace tirvale {

namespace watch_detail {

// What the DLL posts on a change (an application message: the hook posts
// nothing below WM_USER), and the component's own messages.
constexpr UINT kNotifyMsg = WM_APP + 0x51;
constexpr UINT kConsoleStopMsg = WM_APP + 0x52;  // from the console's thread
constexpr UINT kBridgeEndedMsg = WM_APP + 0x53;  // the helper's process ended
constexpr UINT kDeliverMsg = WM_APP + 0x54;      // changes wait in the queue
constexpr UINT kEndMsg = WM_APP + 0x55;          // end this thread's loop
constexpr UINT kUninstallMsg = WM_APP + 0x56;    // remove the hook now (sent)
constexpr UINT kPeriodMsg = WM_APP + 0x57;       // the look period changed
constexpr UINT_PTR kLookTimer = 1;
constexpr UINT_PTR kBridgeRestartTimer = 2;
constexpr UINT_PTR kPointerTimer = 3;
constexpr UINT_PTR kFrameTimer = 4;  // on the delivering thread's window
constexpr UINT_PTR kBridgeBeatTimer = 5;  // the helper's count is read
// How often the hook thread reads the helper's count: well within
// kBridgeSilentMs, so a hung helper is replaced within about 2 s.
constexpr unsigned kBridgeBeatCheckMs = 250;
// The notified window's class: other processes may find it, and may post
// to it; what they post is checked against the block (OnNotify).
constexpr wchar_t kHookClass[] = L"tirvale-cursor-watch";
// The windows the callbacks are posted to, one per delivering thread.
constexpr wchar_t kDeliveryClass[] = L"tirvale-cursor-watch-calls";

// Empty when the program's folder is unknown (dll_loading.cpp).
std::wstring DefaultDllPath();

// Stop's: the console handler posts to this window no more
// (console_stop.cpp).
void ForgetConsoleWindow(HWND window);

}  // namespace watch_detail

struct CursorWatch::Impl {
    struct Dll {
        HMODULE module = nullptr;
        void(TIRVALE_CALL *Initialize)(HWND, UINT) = nullptr;
        void(TIRVALE_CALL *Enable)(void) = nullptr;
        HHOOK(TIRVALE_CALL *InstallThread)(DWORD) = nullptr;
        BOOL(TIRVALE_CALL *RequestLook)(void) = nullptr;
        DWORD(TIRVALE_CALL *TakeChange)(void *, DWORD, DWORD *, void *, DWORD, DWORD *) = nullptr;
        BOOL(TIRVALE_CALL *CaptureInForce)(DWORD) = nullptr;
    };
    struct Bridge {
        ArchBridge helper;
        HANDLE ended = nullptr;  // the wait on its process
        ULONGLONG startedMs = 0;
    };
    // What waits for the callbacks.
    struct Event {
        bool change = true;  // else a state of the 32-bit side, or the thread bound
        bool bound = false;  // the thread bound was met: unhookedThreads
        size_t unhookedThreads = 0;
        std::vector<uint8_t> record;
        std::vector<uint8_t> shape;
        POINT pointer = {0, 0};
        DWORD tick = 0;
        BridgeState state = BridgeState::kOff;
        std::wstring message;
    };

    CursorWatch *owner = nullptr;
    CursorWatchConfig config;
    std::wstring bridgeFolder;
    Dll dll;

    // The hook thread's; lookPeriodMs and installed are read elsewhere.
    HANDLE hookThread = nullptr;
    HWND hookWindow = nullptr;
    ThreadHookSet hooks;  // a hook on each thread of this architecture
    std::atomic<bool> installed{false};
    std::atomic<unsigned> lookPeriodMs{0};
    // The look timer's cadence (input_looks.h) and the spacing it runs at
    // now (0: stopped); the hook thread's.
    watch_detail::LookCadence cadence;
    unsigned lookSpacingMs = 0;
    watch_detail::InputView inputView;
    watch_detail::CursorShapeEvents cursorEvents;
    DWORD lastPublication = 0;
    // When the look timer last re-armed the watch on its own (LookOnTimer).
    DWORD lastRearmTick = 0;
    // Where a change is taken into, before it is queued: the largest record
    // and whole shape. Allocated at the first change, uninitialised, so that
    // only the pages a shape fills cost memory.
    std::unique_ptr<uint8_t[]> takenRecord, takenShape;
    Bridge *bridge = nullptr;
    unsigned bridgeRestarts = 0;  // in a row, since the last steady helper
    POINT lastPointer = {LONG_MIN, LONG_MIN};

    // Start's wait for the hook thread, and what it reports.
    HANDLE initDone = nullptr;
    bool initOk = false;
    CursorWatchFault initFault = CursorWatchFault::kNone;
    std::wstring initError;
    DWORD initWindowsError = 0;
    bool initErrorWhole = false;  // initError holds the error's text and the advice already (a load)
    BridgeState initBridgeState = BridgeState::kOff;
    std::wstring initBridgeMessage;

    // The delivering side: the starting thread's window, and the own
    // delivery thread with its window when config.delivery asks for it.
    HWND control = nullptr;
    HANDLE deliveryThread = nullptr;
    HWND deliveryWindow = nullptr;  // where kDeliverMsg goes
    DWORD deliveryThreadId = 0;
    HANDLE deliveryReady = nullptr;
    bool inCallback = false;  // the delivering thread's
    bool drainOwed = false;   // a kDeliverMsg came while inCallback
    bool orphaned = false;    // Stop ran inside a callback: the drain frees this
    std::atomic<bool> ending{false};  // Stop runs: tell nothing more

    watch_detail::Lock lock;  // guards what follows
    std::deque<Event> queue;
    bool deliverPosted = false;
    bool movePending = false;
    POINT movePointer = {0, 0};

    std::atomic<unsigned long> changes{0}, dropped{0}, refused{0};

    // The replay of the last change's animation, the delivering thread's.
    std::vector<uint8_t> animation;
    TirvaleShapeLayout animationLayout;
    AnimationSchedule animationSchedule;
    DWORD animationStart = 0;
    unsigned animationFrame = 0;

    // A look left untaken for this many periods of the timer is one its
    // window cannot answer: the controller reads the cursor in force itself.
    static constexpr unsigned kUnansweredPeriods = 3;
    // How often the look timer re-arms the watch on its own (LookOnTimer).
    static constexpr DWORD kRearmMs = 1000;

    // dll_loading.cpp: loads, resolves and pins the DLL at path (null or
    // empty: DefaultDllPath()); false with InitFailed's fields set.
    bool LoadDll(const wchar_t *path);

    // hook_thread.cpp
    static DWORD WINAPI HookThreadMain(void *self);
    static LRESULT CALLBACK HookProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void InitFailed(CursorWatchFault fault, const std::wstring &what, DWORD error);
    void RunHookThread();
    void Uninstall();
    void ApplyLookPeriod();
    void LookOnTimer();
    void LookNow();  // any thread
    void OnInput(LPARAM rawInput);
    static void LookAtCursorEvent(void *self);
    void EndHookThread();
    static void OnThreadBound(void *self, size_t unhookedThreads);

    // change_read.cpp
    void OnNotify();

    // pointer_timer.cpp
    void OnPointerTimer();

    // bridge_supervision.cpp
    bool StartBridge(DWORD readyTimeoutMs);
    void SetBridge(BridgeState state, const std::wstring &message);
    void StopBridge(DWORD waitMs = 2000);
    void OnBridgeEnded();
    void OnBridgeBeat();
    void ReplaceBridge(const std::wstring &why);
    void RestartBridge();
    void TellBridge(const Event &event);

    // delivery_queue.cpp
    static DWORD WINAPI DeliveryThreadMain(void *self);
    static LRESULT CALLBACK DeliveryProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void Queue(Event event);
    void Drain();
    void Tell(const Event &event);
    void TellBound(const Event &event);

    // animation_replay.cpp
    void Animate(const Event &event);
    void ScheduleFrame();
    void StepAnimation();
    void TellFrame(DWORD began);

    // console_stop.cpp
    void OnConsoleStop();
};

}  // namespace tirvale
