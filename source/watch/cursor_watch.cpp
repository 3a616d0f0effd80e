// The controller component (cursor_watch.h): its hook thread, which owns
// the notified window, the hook, the timers and the helper, and its
// delivery, which hands the copies to the application's callbacks on the
// thread the application chose.
#include <tirvale/watch/cursor_watch.h>

#include <tirvale/watch/arch_bridge.h>
#include "module_lookup.h"
#include "thread_hooks.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <deque>
#include <utility>

namespace tirvale {

namespace {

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
// The notified window's class: other processes may find it, and may post
// to it; what they post is checked against the block (OnNotify).
constexpr wchar_t kHookClass[] = L"tirvale-cursor-watch";
// The windows the callbacks are posted to, one per delivering thread.
constexpr wchar_t kDeliveryClass[] = L"tirvale-cursor-watch-calls";

// The window the console handler posts to; written on the starting thread,
// read on the console's.
HWND volatile g_consoleWindow = nullptr;

// Empty when the program's folder is unknown: a bare name would be looked
// for along the search path.
std::wstring DefaultDllPath() {
    const std::wstring folder = ModuleFolder(nullptr);
    return folder.empty() ? folder : folder + L"tirvale.dll";
}

// UIPI drops posts from processes of lower integrity, so a controller above
// medium would never hear from the medium processes that capture. Letting
// the message through at medium or below would only let processes of lower
// integrity (low, AppContainer) post it too.
bool AboveMediumIntegrity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    bool above = false;
    DWORD size = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size ? size : 1);
    if (size && GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
        const auto *label = reinterpret_cast<const TOKEN_MANDATORY_LABEL *>(buffer.data());
        const UCHAR count = *GetSidSubAuthorityCount(label->Label.Sid);
        if (count) above = *GetSidSubAuthority(label->Label.Sid, count - 1u) > SECURITY_MANDATORY_MEDIUM_RID;
    }
    CloseHandle(token);
    return above;
}

// Looked up at run time, since older systems have no such call.
void AllowNotification(HWND window) {
    using FilterFn = BOOL(WINAPI *)(HWND, UINT, DWORD, void *);
    FilterFn filter = nullptr;
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) Resolve(user32, "ChangeWindowMessageFilterEx", &filter);
    if (filter) filter(window, kNotifyMsg, 1 /* MSGFLT_ALLOW */, nullptr);
}

bool RegisterClassOnce(const wchar_t *name, WNDPROC proc) {
    WNDCLASSW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name;
    return RegisterClassW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND MessageWindow(const wchar_t *className, void *self) {
    // Message-only: it takes no mouse input, so no hook ever captures for it.
    return CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), self);
}

// The MinGW run time of the win32 thread model has no std::mutex.
class Lock {
public:
    Lock() { InitializeCriticalSection(&section_); }
    ~Lock() { DeleteCriticalSection(&section_); }
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;
    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

class Hold {
public:
    explicit Hold(Lock &lock) : lock_(lock) { lock_.Enter(); }
    ~Hold() { lock_.Leave(); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    Lock &lock_;
};

template <typename T>
T *Self(HWND hwnd, UINT msg, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const CREATESTRUCTW *cs = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    return reinterpret_cast<T *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Runs on a thread of the pool: it only posts.
VOID CALLBACK OnHelperEnded(void *window, BOOLEAN) { PostMessageW(static_cast<HWND>(window), kBridgeEndedMsg, 0, 0); }

BOOL WINAPI OnConsoleControl(DWORD) {
    HWND window = g_consoleWindow;
    if (!window) return FALSE;
    PostMessageW(window, kConsoleStopMsg, 0, 0);
    return TRUE;
}

}  // namespace

const char *BridgeStateName(BridgeState state) {
    switch (state) {
        case BridgeState::kOff: return "off";
        case BridgeState::kRunning: return "running";
        case BridgeState::kUnavailable: return "unavailable";
        case BridgeState::kRestarting: return "restarting";
        case BridgeState::kLost: return "lost";
    }
    return "?";
}

struct CursorWatch::Impl {
    struct Dll {
        HMODULE module = nullptr;
        void(TIRVALE_CALL *Initialize)(HWND, UINT) = nullptr;
        void(TIRVALE_CALL *Enable)(void) = nullptr;
        CursorRecord *(TIRVALE_CALL *CursorCapture)(void) = nullptr;
        HHOOK(TIRVALE_CALL *InstallThread)(DWORD) = nullptr;
        BOOL(TIRVALE_CALL *RequestLook)(void) = nullptr;
        DWORD(TIRVALE_CALL *ChangeSequence)(void) = nullptr;
        // Optional: a DLL without it hands out the record alone.
        const CursorShapeHeader *(TIRVALE_CALL *ShapeCapture)(void) = nullptr;
        // Optional: a DLL without it has no fallback for unanswered looks.
        BOOL(TIRVALE_CALL *CaptureInForce)(DWORD) = nullptr;
    };
    struct Bridge {
        ArchBridge helper;
        HANDLE ended = nullptr;  // the wait on its process
        ULONGLONG startedMs = 0;
    };
    // What waits for the callbacks.
    struct Event {
        bool change = true;  // else a state of the 32-bit side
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
    DWORD lastSequence = 0;
    Bridge *bridge = nullptr;
    unsigned bridgeRestarts = 0;  // in a row, since the last steady helper
    POINT lastPointer = {LONG_MIN, LONG_MIN};

    // Start's wait for the hook thread, and what it reports.
    HANDLE initDone = nullptr;
    bool initOk = false;
    CursorWatchFault initFault = CursorWatchFault::kNone;
    std::wstring initError;
    DWORD initWindowsError = 0;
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

    Lock lock;  // guards what follows
    std::deque<Event> queue;
    bool deliverPosted = false;
    bool movePending = false;
    POINT movePointer = {0, 0};

    std::atomic<unsigned long> changes{0}, dropped{0}, refused{0};

    // The replay of the last change's animation, the delivering thread's.
    std::vector<uint8_t> animation;
    TirvaleShapeLayout animationLayout;
    DWORD animationStart = 0;
    DWORD animationCycleMs = 0;
    unsigned animationFrame = 0;

    // --- the hook thread --------------------------------------------------

    static DWORD WINAPI HookThreadMain(void *self) {
        static_cast<Impl *>(self)->RunHookThread();
        return 0;
    }

    void InitFailed(CursorWatchFault fault, const std::wstring &what, DWORD error) {
        initFault = fault;
        initError = what;
        initWindowsError = error;
    }

    void RunHookThread() {
        if (!RegisterClassOnce(kHookClass, HookProc) || !(hookWindow = MessageWindow(kHookClass, this))) {
            InitFailed(CursorWatchFault::kWindow, L"cannot create a window", GetLastError());
            SetEvent(initDone);
            return;
        }
        if (AboveMediumIntegrity()) AllowNotification(hookWindow);
        // Whatever the block published before this watch is no change of
        // ours; Initialize makes the next capture report the shape in force.
        lastSequence = dll.ChangeSequence();
        dll.Initialize(hookWindow, kNotifyMsg);
        // The helper starts before the hooks are set and stops after they
        // are removed. No thread waits on this one meanwhile: the thread
        // hooks run in their own threads, and only the creation events,
        // which queue, wait while this thread waits for the helper.
        if (config.startBridge) StartBridge(BridgeOptions().readyTimeoutMs);
        initBridgeState = owner->bridgeState_;
        initBridgeMessage = owner->bridgeMessage_;
        if (!hooks.Start(dll.InstallThread)) {
            const DWORD error = hooks.Error();
            StopBridge();
            DestroyWindow(hookWindow);
            hookWindow = nullptr;
            InitFailed(CursorWatchFault::kHook, L"cannot install the hook", error);
            SetEvent(initDone);
            return;
        }
        installed = true;
        dll.Enable();
        LookNow();
        ApplyLookPeriod();
        if (config.onPointerMove && config.pointerPeriodMs)
            SetTimer(hookWindow, kPointerTimer, config.pointerPeriodMs, nullptr);
        initOk = true;
        SetEvent(initDone);

        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
        Uninstall();
        DestroyWindow(hookWindow);
        hookWindow = nullptr;
    }

    void Uninstall() {
        if (!hookWindow) return;
        KillTimer(hookWindow, kLookTimer);
        KillTimer(hookWindow, kPointerTimer);
        hooks.Stop();
        installed = false;
        StopBridge();
    }

    static LRESULT CALLBACK HookProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        Impl *self = Self<Impl>(hwnd, msg, lParam);
        if (self) {
            switch (msg) {
                case kNotifyMsg: self->OnNotify(); return 0;
                case kBridgeEndedMsg: self->OnBridgeEnded(); return 0;
                case kUninstallMsg: self->Uninstall(); return 0;
                case kPeriodMsg: self->ApplyLookPeriod(); return 0;
                case kEndMsg: PostQuitMessage(0); return 0;
                case WM_TIMER:
                    if (wParam == kLookTimer) self->LookOnTimer();
                    else if (wParam == kBridgeRestartTimer) self->RestartBridge();
                    else if (wParam == kPointerTimer) self->OnPointerTimer();
                    return 0;
                default: break;
            }
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }

    void ApplyLookPeriod() {
        if (!hookWindow) return;
        if (const unsigned ms = lookPeriodMs) SetTimer(hookWindow, kLookTimer, ms, nullptr);
        else KillTimer(hookWindow, kLookTimer);
    }

    // A look left untaken for this many periods of the timer is one its
    // window cannot answer: the controller reads the cursor in force itself.
    static constexpr unsigned kUnansweredPeriods = 3;

    void LookOnTimer() {
        LookNow();
        if (installed && dll.CaptureInForce) dll.CaptureInForce(kUnansweredPeriods * lookPeriodMs.load());
    }

    // Any thread.
    void LookNow() {
        if (!installed) return;
        dll.RequestLook();
    }

    // Any process of the desktop can post the notify message, and any
    // process that loads the DLL can write the record: a notification is
    // taken only when the block published a change since the last one taken
    // and none is being written (an odd sequence), and the copy only when
    // the sequence held while it was read. A refused notification re-arms
    // nothing: a real publication brings its own.
    void OnNotify() {
        if (!installed) return;
        const DWORD sequence = dll.ChangeSequence();
        if ((sequence & 1u) || sequence == lastSequence) {
            ++refused;
            return;
        }
        const CursorRecord *shared = dll.CursorCapture();
        const size_t bytes = TIRVALE_RecordCopyBytes(shared);
        const uint8_t *from = reinterpret_cast<const uint8_t *>(shared);
        Event event;
        event.record.assign(from, from + bytes);
        if (dll.ShapeCapture) {
            const uint8_t *shape = reinterpret_cast<const uint8_t *>(dll.ShapeCapture());
            if (shape) event.shape.assign(shape, shape + TIRVALE_ShapeCopyBytes(shape));
        }
        if (dll.ChangeSequence() != sequence) {
            ++refused;
            return;
        }
        lastSequence = sequence;
        // Re-armed as soon as the copy is ours: the callbacks run elsewhere,
        // and the next change may come while they do.
        dll.Enable();
        event.tick = GetTickCount();
        if (!GetCursorPos(&event.pointer)) event.pointer = POINT{0, 0};
        Queue(std::move(event));
    }

    void OnPointerTimer() {
        POINT p;
        if (!GetCursorPos(&p) || (p.x == lastPointer.x && p.y == lastPointer.y)) return;
        lastPointer = p;
        bool post = false;
        {
            Hold hold(lock);
            movePointer = p;
            movePending = true;
            post = !deliverPosted;
            deliverPosted = true;
        }
        if (post) PostMessageW(deliveryWindow, kDeliverMsg, 0, 0);
    }

    void Queue(Event event) {
        bool post = false;
        {
            Hold hold(lock);
            if (event.change) {
                // The newest replaces the last waiting change, so that the
                // shape in force is always told, whatever the callbacks lag.
                size_t waiting = 0, shapeBytes = event.shape.size();
                for (const Event &e : queue) {
                    waiting += e.change ? 1 : 0;
                    shapeBytes += e.shape.size();
                }
                if (waiting >= kQueuedChanges || (waiting && shapeBytes > kQueuedShapeBytes)) {
                    for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
                        if (!it->change) continue;
                        queue.erase(std::next(it).base());
                        ++dropped;
                        break;
                    }
                }
            }
            queue.push_back(std::move(event));
            post = !deliverPosted;
            deliverPosted = true;
        }
        if (post) PostMessageW(deliveryWindow, kDeliverMsg, 0, 0);
    }

    // On any outcome but a running helper the state says why; a 32-bit
    // watch needs none.
    bool StartBridge(DWORD readyTimeoutMs) {
        Bridge *started = new Bridge;
        BridgeOptions options;
        options.folder = bridgeFolder;
        options.dll = dll.module;
        options.readyTimeoutMs = readyTimeoutMs;
        std::wstring message;
        const BridgeStatus status = StartArchBridge(&started->helper, &message, options);
        if (status == BridgeStatus::kStarted) {
            started->startedMs = GetTickCount64();
            if (!RegisterWaitForSingleObject(&started->ended, started->helper.process, OnHelperEnded, hookWindow,
                                             INFINITE, WT_EXECUTEONLYONCE))
                started->ended = nullptr;  // then its end goes unnoticed, as it did before
            bridge = started;
            SetBridge(BridgeState::kRunning, L"");
            return true;
        }
        delete started;
        if (status == BridgeStatus::kNotNeeded) SetBridge(BridgeState::kOff, L"");
        else SetBridge(BridgeState::kUnavailable, message);
        return false;
    }

    // Before Start returns the state is Start's to report; later ones go
    // to the callbacks.
    void SetBridge(BridgeState state, const std::wstring &message) {
        if (!initOk) {
            owner->bridgeState_ = state;
            owner->bridgeMessage_ = message;
            return;
        }
        Event event;
        event.change = false;
        event.state = state;
        event.message = message;
        Queue(std::move(event));
    }

    void StopBridge() {
        if (hookWindow) KillTimer(hookWindow, kBridgeRestartTimer);
        if (!bridge) return;
        // Waits for a callback under way: it only posts.
        if (bridge->ended) UnregisterWaitEx(bridge->ended, INVALID_HANDLE_VALUE);
        StopArchBridge(&bridge->helper);
        delete bridge;
        bridge = nullptr;
    }

    // The helper ended without being asked to: its thread hooks may linger
    // (Wine keeps them) but no new 32-bit thread is hooked any more, and on
    // Windows its hooks are gone. Said once, then started again a
    // bounded number of times, so that a helper that dies at every start
    // does not spin.
    void OnBridgeEnded() {
        if (!bridge || WaitForSingleObject(bridge->helper.process, 0) != WAIT_OBJECT_0) return;
        DWORD code = 0;
        GetExitCodeProcess(bridge->helper.process, &code);
        if (GetTickCount64() - bridge->startedMs >= kBridgeSteadyMs) bridgeRestarts = 0;
        StopBridge();
        const std::wstring ended = L"the 32-bit helper ended with code " + std::to_wstring(code);
        if (bridgeRestarts < kBridgeRestarts) {
            ++bridgeRestarts;
            SetBridge(BridgeState::kRestarting, ended + L"; it is started again");
            SetTimer(hookWindow, kBridgeRestartTimer, kBridgeRestartDelayMs, nullptr);
        } else {
            SetBridge(BridgeState::kLost, ended + L", " + std::to_wstring(kBridgeRestarts + 1) +
                                              L" times in a row: 32-bit windows are not watched");
        }
    }

    // While the hooks are installed the helper is not waited for: this
    // thread keeps pumping the creation events by which new threads get
    // their hooks.
    void RestartBridge() {
        KillTimer(hookWindow, kBridgeRestartTimer);
        if (installed) StartBridge(0);
    }

    // --- delivery -----------------------------------------------------------

    static DWORD WINAPI DeliveryThreadMain(void *self) {
        Impl *m = static_cast<Impl *>(self);
        m->deliveryWindow = MessageWindow(kDeliveryClass, m);
        SetEvent(m->deliveryReady);
        if (!m->deliveryWindow) return 1;
        // A callback's own loop may take the kEndMsg and the WM_QUIT it
        // brings without passing them on; Stop sets ending before it posts,
        // so the check after each dispatch ends this loop all the same.
        MSG msg;
        while (!m->orphaned && !m->ending && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        DestroyWindow(m->deliveryWindow);
        if (m->orphaned) {
            // Stop ran in a callback of this thread, which cannot wait for
            // itself: it ends here and frees what is left.
            CloseHandle(m->deliveryThread);
            m->deliveryThread = nullptr;
            delete m;
        }
        return 0;
    }

    static LRESULT CALLBACK DeliveryProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        Impl *self = Self<Impl>(hwnd, msg, lParam);
        if (self) {
            switch (msg) {
                case kDeliverMsg: self->Drain(); return 0;
                case kConsoleStopMsg: self->OnConsoleStop(); return 0;
                case kEndMsg: PostQuitMessage(0); return 0;
                case WM_TIMER:
                    if (wParam == kFrameTimer) self->StepAnimation();
                    return 0;
                default: break;
            }
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }

    // A callback that pumps messages itself (a dialog, a progress loop)
    // brings the next kDeliverMsg while it still reads its copy: that one
    // returns at once, and this loop tells what waits after the callback
    // returns, in order, each with a copy of its own.
    void Drain() {
        if (inCallback) {
            // Only the loop below resets deliverPosted: when the callback
            // under way is a frame's, StepAnimation drains after it.
            drainOwed = true;
            return;
        }
        inCallback = true;
        drainOwed = false;
        while (!ending) {
            Event event;
            bool have = false, move = false;
            POINT pointer = {0, 0};
            {
                Hold hold(lock);
                if (!queue.empty()) {
                    event = std::move(queue.front());
                    queue.pop_front();
                    have = true;
                } else if (movePending) {
                    movePending = false;
                    pointer = movePointer;
                    move = true;
                } else {
                    deliverPosted = false;
                    break;
                }
            }
            if (have && event.change) Tell(event);
            else if (have) TellBridge(event);
            else if (move && config.onPointerMove) config.onPointerMove(config.context, pointer);
            if (orphaned) break;
        }
        inCallback = false;
        if (orphaned && !deliveryThread) delete this;
    }

    void Tell(const Event &event) {
        ++changes;
        if (config.onChange) {
            config.onChange(config.context, event.record.data(), event.record.size());
            if (orphaned) return;
        }
        if (config.onShape) {
            CursorChange change;
            change.record = event.record.data();
            change.recordBytes = event.record.size();
            change.shape = event.shape.empty() ? nullptr : event.shape.data();
            change.shapeBytes = event.shape.size();
            change.pointer = event.pointer;
            change.tick = event.tick;
            config.onShape(config.context, &change);
            if (orphaned) return;
        }
        if (config.onFrame) Animate(event);
    }

    // A new change ends the last one's replay; an animated shape that checks
    // out starts its own at the change's tick.
    void Animate(const Event &event) {
        KillTimer(deliveryWindow, kFrameTimer);
        animation.clear();
        animationCycleMs = 0;
        if (event.shape.empty() ||
            TIRVALE_LocateShape(event.shape.data(), event.shape.size(), &animationLayout) != TIRVALE_SHAPE_OK ||
            !(animationLayout.wFlags & CSF_ANIMATED) || animationLayout.cFrames < 2)
            return;
        DWORD cycle = 0;
        for (unsigned i = 0; i < animationLayout.cFrames; ++i) cycle += FrameMs(i);
        if (!cycle) return;
        animation = event.shape;
        animationStart = event.tick;
        animationCycleMs = cycle;
        animationFrame = 0;
        TellFrame(event.tick);
        if (!orphaned) ScheduleFrame();
    }

    // A frame of rate 0 in an animation would stand still; it counts as one
    // jiffy, as nothing shorter is shown.
    DWORD FrameMs(unsigned i) const {
        const unsigned rate = animationLayout.frames[i].wRate ? animationLayout.frames[i].wRate : 1u;
        return (rate * 1000u + 59u) / 60u;
    }

    // Where in the cycle the local pointer is now, counted from the start.
    unsigned FrameAt(DWORD now, DWORD *endsIn) const {
        DWORD into = (now - animationStart) % animationCycleMs;
        for (unsigned i = 0; i < animationLayout.cFrames; ++i) {
            const DWORD ms = FrameMs(i);
            if (into < ms) {
                *endsIn = ms - into;
                return i;
            }
            into -= ms;
        }
        *endsIn = 1;
        return 0;
    }

    void ScheduleFrame() {
        DWORD endsIn = 1;
        FrameAt(GetTickCount(), &endsIn);
        SetTimer(deliveryWindow, kFrameTimer, endsIn ? endsIn : 1, nullptr);
    }

    void StepAnimation() {
        KillTimer(deliveryWindow, kFrameTimer);
        if (ending) return;
        if (animation.empty() || inCallback) {
            // A callback under way (one that pumps) gets its step later.
            if (!animation.empty()) SetTimer(deliveryWindow, kFrameTimer, 10, nullptr);
            return;
        }
        DWORD endsIn = 0;
        const DWORD now = GetTickCount();
        const unsigned frame = FrameAt(now, &endsIn);
        if (frame != animationFrame) {
            animationFrame = frame;
            inCallback = true;
            TellFrame(now - (FrameMs(frame) - endsIn));
            inCallback = false;
            if (orphaned) {
                if (!deliveryThread) delete this;
                return;
            }
        }
        ScheduleFrame();
        if (drainOwed) Drain();
    }

    void TellFrame(DWORD began) {
        CursorFrame frame;
        frame.shape = animation.data();
        frame.shapeBytes = animation.size();
        frame.layout = &animationLayout;
        frame.frame = animationFrame;
        frame.tick = began;
        config.onFrame(config.context, &frame);
    }

    void TellBridge(const Event &event) {
        if (!orphaned) {
            owner->bridgeState_ = event.state;
            owner->bridgeMessage_ = event.message;
        }
        if (config.onBridgeState) config.onBridgeState(config.context, event.state, event.message.c_str());
    }

    // The hook goes at once, whatever the application's loop does next.
    void OnConsoleStop() {
        if (hookWindow) SendMessageW(hookWindow, kUninstallMsg, 0, 0);
        PostQuitMessage(0);
    }

    // The hook thread ends after removing the hook and the helper; it never
    // waits for the delivering threads, so this wait cannot deadlock.
    void EndHookThread() {
        if (!hookThread) return;
        if (hookWindow) PostMessageW(hookWindow, kEndMsg, 0, 0);
        WaitForSingleObject(hookThread, INFINITE);
        CloseHandle(hookThread);
        hookThread = nullptr;
    }
};

CursorWatch::~CursorWatch() { Stop(); }

bool CursorWatch::Running() const { return impl_ != nullptr; }
unsigned CursorWatch::LookPeriod() const { return impl_ ? impl_->lookPeriodMs.load() : 0; }
unsigned long CursorWatch::Changes() const { return impl_ ? impl_->changes.load() : changes_; }
unsigned long CursorWatch::Dropped() const { return impl_ ? impl_->dropped.load() : dropped_; }
unsigned long CursorWatch::Refused() const { return impl_ ? impl_->refused.load() : refused_; }
HWND CursorWatch::Window() const { return impl_ ? impl_->control : nullptr; }

bool CursorWatch::Fail(CursorWatchFault fault, const std::wstring &what, DWORD windowsError) {
    Stop();
    fault_ = fault;
    error_ = what;
    windowsError_ = windowsError;
    if (windowsError) error_ += L" (Windows error " + std::to_wstring(windowsError) + L")";
    return false;
}

void CursorWatch::ClearState() {
    error_.clear();
    windowsError_ = 0;
    fault_ = CursorWatchFault::kNone;
    bridgeState_ = BridgeState::kOff;
    bridgeMessage_.clear();
}

bool CursorWatch::Start(const CursorWatchConfig &config) {
    if (impl_) {
        error_ = L"the watch runs already";
        windowsError_ = 0;
        fault_ = CursorWatchFault::kConfig;
        return false;
    }
    ClearState();
    changes_ = dropped_ = refused_ = 0;
    if (!config.onChange && !config.onShape) return Fail(CursorWatchFault::kConfig, L"no callback for the changes", 0);
    Impl *m = new Impl;
    impl_ = m;
    m->owner = this;
    m->config = config;
    m->bridgeFolder = config.bridgeFolder ? config.bridgeFolder : L"";
    m->config.bridgeFolder = nullptr;  // the caller's string may go
    m->config.dllPath = nullptr;
    m->lookPeriodMs = config.lookPeriodMs;

    // The DLL.
    const std::wstring file = config.dllPath && *config.dllPath ? std::wstring(config.dllPath) : DefaultDllPath();
    if (file.empty()) return Fail(CursorWatchFault::kDll, L"the folder of this program is unknown; name the DLL", 0);
    Impl::Dll &dll = m->dll;
    dll.module = LoadLibraryW(file.c_str());
    if (!dll.module) {
        const DWORD e = GetLastError();
        std::wstring why = L"cannot load " + file;
        if (e == ERROR_BAD_EXE_FORMAT) why += L": not a DLL of this program's architecture";
        return Fail(CursorWatchFault::kDll, why, e);
    }
    const char *missing = nullptr;
    if (!Resolve(dll.module, "TIRVALE_Initialize", &dll.Initialize)) missing = "TIRVALE_Initialize";
    else if (!Resolve(dll.module, "TIRVALE_Enable", &dll.Enable)) missing = "TIRVALE_Enable";
    else if (!Resolve(dll.module, "TIRVALE_CursorCapture", &dll.CursorCapture)) missing = "TIRVALE_CursorCapture";
    else if (!Resolve(dll.module, "TIRVALE_InstallThread", &dll.InstallThread)) missing = "TIRVALE_InstallThread";
    else if (!Resolve(dll.module, "TIRVALE_RequestLook", &dll.RequestLook)) missing = "TIRVALE_RequestLook";
    else if (!Resolve(dll.module, "TIRVALE_ChangeSequence", &dll.ChangeSequence)) missing = "TIRVALE_ChangeSequence";
    Resolve(dll.module, "TIRVALE_ShapeCapture", &dll.ShapeCapture);
    Resolve(dll.module, "TIRVALE_CaptureInForce", &dll.CaptureInForce);
    if (missing) {
        std::wstring name(missing, missing + std::strlen(missing));
        return Fail(CursorWatchFault::kDll, file + L" has no export " + name + L": not a tirvale.dll of this version", 0);
    }
    // Pinned for the life of the process: on Windows a hook may still be
    // running on another thread after UnhookWindowsHookEx returns (the
    // documentation warns of it; Wine holds the module during each call,
    // Windows does not), and unloading would unmap the code and the block
    // under that call. A later Start finds the same module loaded.
    HMODULE pinned = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void *>(dll.Initialize)), &pinned))
        return Fail(CursorWatchFault::kDll, L"cannot keep " + file + L" loaded", GetLastError());

    // Where the callbacks go.
    if (!RegisterClassOnce(kDeliveryClass, Impl::DeliveryProc) || !(m->control = MessageWindow(kDeliveryClass, m)))
        return Fail(CursorWatchFault::kWindow, L"cannot create a window", GetLastError());
    if (config.delivery == CallbackThread::kOwnThread) {
        m->deliveryReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (m->deliveryReady)
            m->deliveryThread = CreateThread(nullptr, 0, Impl::DeliveryThreadMain, m, 0, &m->deliveryThreadId);
        if (!m->deliveryThread) return Fail(CursorWatchFault::kWindow, L"cannot start a thread", GetLastError());
        WaitForSingleObject(m->deliveryReady, INFINITE);
        if (!m->deliveryWindow) return Fail(CursorWatchFault::kWindow, L"cannot create a window", 0);
    } else {
        m->deliveryWindow = m->control;
        m->deliveryThreadId = GetCurrentThreadId();
    }

    // The hook's thread, which reports each step.
    m->initDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m->initDone) m->hookThread = CreateThread(nullptr, 0, Impl::HookThreadMain, m, 0, nullptr);
    if (!m->hookThread) return Fail(CursorWatchFault::kWindow, L"cannot start a thread", GetLastError());
    WaitForSingleObject(m->initDone, INFINITE);
    if (!m->initOk) {
        const CursorWatchFault fault = m->initFault;
        const std::wstring why = m->initError;
        const DWORD error = m->initWindowsError;
        return Fail(fault, why, error);
    }
    bridgeState_ = m->initBridgeState;
    bridgeMessage_ = m->initBridgeMessage;
    // The outcome for the callbacks too, as the first thing they hear.
    if (config.startBridge && bridgeState_ != BridgeState::kOff) m->SetBridge(bridgeState_, bridgeMessage_);
    return true;
}

void CursorWatch::Stop() {
    Impl *m = impl_;
    if (!m) return;
    impl_ = nullptr;
    if (g_consoleWindow == m->control && m->control) g_consoleWindow = nullptr;
    m->EndHookThread();
    changes_ = m->changes;
    dropped_ = m->dropped;
    refused_ = m->refused;
    const bool inOwnCallback = m->inCallback && GetCurrentThreadId() == m->deliveryThreadId;
    // Nothing more is told once Stop runs, even by a delivery thread that
    // is still inside a callback.
    m->ending = true;
    {
        Hold hold(m->lock);
        m->queue.clear();
        m->movePending = false;
    }
    if (m->deliveryThread) {
        if (inOwnCallback) {
            // This is the delivery thread: it ends after the callback.
            m->orphaned = true;
        } else {
            PostMessageW(m->deliveryWindow, kEndMsg, 0, 0);
            WaitForSingleObject(m->deliveryThread, INFINITE);
            CloseHandle(m->deliveryThread);
            m->deliveryThread = nullptr;
        }
    } else if (inOwnCallback) {
        m->orphaned = true;  // the drain under way frees it
    }
    if (m->control) {
        SetWindowLongPtrW(m->control, GWLP_USERDATA, 0);
        DestroyWindow(m->control);
        m->control = nullptr;
    }
    // Balances LoadLibrary; the pin keeps the module mapped.
    if (m->dll.module) FreeLibrary(m->dll.module);
    m->dll.module = nullptr;
    if (m->initDone) CloseHandle(m->initDone);
    if (m->deliveryReady) CloseHandle(m->deliveryReady);
    m->initDone = m->deliveryReady = nullptr;
    if (!m->orphaned) delete m;
}

void CursorWatch::LookNow() {
    if (impl_) impl_->LookNow();
}

void CursorWatch::SetLookPeriod(unsigned ms) {
    if (!impl_) return;
    impl_->lookPeriodMs = ms;
    if (impl_->hookWindow) PostMessageW(impl_->hookWindow, kPeriodMsg, 0, 0);
}

bool StopOnConsoleInterrupt(CursorWatch *watch) {
    if (!watch || !watch->Running()) return false;
    g_consoleWindow = watch->Window();
    return SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

}  // namespace tirvale
