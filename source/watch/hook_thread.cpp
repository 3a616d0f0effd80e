// The watch's hook thread: it owns the window the DLL notifies, the hook on
// each thread of this architecture, the look timer and the helper, and
// runs the probe by which new threads get their hooks.
#include "watch_impl.h"

#include "integrity_level.h"
#include "module_lookup.h"

#include <utility>
#include <vector>

namespace tirvale {

using namespace watch_detail;

namespace {

// UIPI drops posts from processes of lower integrity, so a controller above
// medium would never hear from the medium processes that capture. Letting
// the message through at medium or below would only let processes of lower
// integrity (low, AppContainer) post it too.
bool AboveMediumIntegrity() { return ReadIntegrityLevel() > SECURITY_MANDATORY_MEDIUM_RID; }

// Looked up at run time, since older systems have no such call.
void AllowNotification(HWND window) {
    using FilterFn = BOOL(WINAPI *)(HWND, UINT, DWORD, void *);
    FilterFn filter = nullptr;
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) Resolve(user32, "ChangeWindowMessageFilterEx", &filter);
    if (filter) filter(window, kNotifyMsg, 1 /* MSGFLT_ALLOW */, nullptr);
}

}  // namespace

DWORD WINAPI CursorWatch::Impl::HookThreadMain(void *self) {
    static_cast<Impl *>(self)->RunHookThread();
    return 0;
}

void CursorWatch::Impl::InitFailed(CursorWatchFault fault, const std::wstring &what, DWORD error) {
    initFault = fault;
    initError = what;
    initWindowsError = error;
    initErrorWhole = false;
}

void CursorWatch::Impl::RunHookThread() {
    if (!RegisterClassOnce(kHookClass, HookProc) || !(hookWindow = MessageWindow(kHookClass, this))) {
        InitFailed(CursorWatchFault::kWindow, L"cannot create a window", GetLastError());
        SetEvent(initDone);
        return;
    }
    if (AboveMediumIntegrity()) AllowNotification(hookWindow);
    // Whatever the block published before this watch is no change of
    // ours; Initialize makes the next capture report the shape in force.
    lastPublication = dll.TakeChange(nullptr, 0, nullptr, nullptr, 0, nullptr);
    dll.Initialize(hookWindow, kNotifyMsg);
    // The helper starts before the hooks are set and stops after they
    // are removed. No thread waits on this one meanwhile: the thread
    // hooks run in their own threads, and only the creation events,
    // which queue, wait while this thread waits for the helper.
    if (config.startBridge) StartBridge(BridgeOptions().readyTimeoutMs);
    initBridgeState = owner->bridgeState_;
    initBridgeMessage = owner->bridgeMessage_;
    ThreadHookOptions hookOptions;
    hookOptions.maxThreads = kMaxWatchedThreads;
    hookOptions.lookWhenHooked = true;
    hookOptions.onBound = OnThreadBound;
    hookOptions.context = this;
    if (!hooks.Start(dll.InstallThread, hookOptions)) {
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
    if (config.looksAfterInput) inputView = WatchInput(hookWindow);
    if (config.cursorNameEvents) cursorEvents.Start(LookAtCursorEvent, this);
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

void CursorWatch::Impl::Uninstall() {
    if (!hookWindow) return;
    KillTimer(hookWindow, kLookTimer);
    lookSpacingMs = 0;
    ForgetInput(hookWindow, &inputView);
    cursorEvents.Stop();
    KillTimer(hookWindow, kPointerTimer);
    hooks.Stop();
    installed = false;
    StopBridge();
}

LRESULT CALLBACK CursorWatch::Impl::HookProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Impl *self = Self<Impl>(hwnd, msg, lParam);
    if (self) {
        switch (msg) {
            case kNotifyMsg: self->OnNotify(); return 0;
            case kBridgeEndedMsg: self->OnBridgeEnded(); return 0;
            case kUninstallMsg: self->Uninstall(); return 0;
            case kPeriodMsg: self->ApplyLookPeriod(); return 0;
            case kEndMsg: PostQuitMessage(0); return 0;
            case WM_INPUT:
                self->OnInput(lParam);
                break;  // DefWindowProc frees the input
            case WM_TIMER:
                if (wParam == kLookTimer) self->LookOnTimer();
                else if (wParam == kBridgeRestartTimer) self->RestartBridge();
                else if (wParam == kBridgeBeatTimer) self->OnBridgeBeat();
                else if (wParam == kPointerTimer) self->OnPointerTimer();
                return 0;
            default: break;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The timer is set again only when its spacing changes (a burst begins or
// ends, the period changed), so that each tick keeps its phase.
void CursorWatch::Impl::ApplyLookPeriod() {
    if (!hookWindow) return;
    const unsigned spacing = installed ? cadence.SpacingAt(GetTickCount(), lookPeriodMs) : 0;
    if (spacing == lookSpacingMs) return;
    lookSpacingMs = spacing;
    if (spacing) SetTimer(hookWindow, kLookTimer, spacing, nullptr);
    else KillTimer(hookWindow, kLookTimer);
}

void CursorWatch::Impl::LookOnTimer() {
    // A process killed after it disarmed the watch for a report and before
    // it posted the notification leaves the watch disarmed with nothing on
    // its way, and no notification would ever re-arm it. This watch re-arms
    // at each change it takes, so re-arming once a second besides costs
    // nothing: at worst a change replaces one whose notification is still
    // queued, and that notification then finds nothing new.
    const DWORD now = GetTickCount();
    if (installed && now - lastRearmTick >= kRearmMs) {
        lastRearmTick = now;
        dll.Enable();
    }
    LookNow();
    if (installed) dll.CaptureInForce(kUnansweredPeriods * lookPeriodMs.load());
    ApplyLookPeriod();
}

// A click or a key: looks at the burst's spacing from now on, at once.
void CursorWatch::Impl::OnInput(LPARAM rawInput) {
    if (!installed || !IsClickOrKey(rawInput)) return;
    cadence.Input(GetTickCount());
    ApplyLookPeriod();
}

void CursorWatch::Impl::LookAtCursorEvent(void *self) { static_cast<Impl *>(self)->LookNow(); }

void CursorWatch::Impl::LookNow() {
    if (!installed) return;
    dll.RequestLook();
}

// On the hook thread, from the hook set: told once, through the queue.
void CursorWatch::Impl::OnThreadBound(void *self, size_t unhookedThreads) {
    Event event;
    event.change = false;
    event.bound = true;
    event.unhookedThreads = unhookedThreads;
    static_cast<Impl *>(self)->Queue(std::move(event));
}

// The hook thread ends after removing the hook and the helper; it never
// waits for the delivering threads, so this wait cannot deadlock.
void CursorWatch::Impl::EndHookThread() {
    if (!hookThread) return;
    if (hookWindow) PostMessageW(hookWindow, kEndMsg, 0, 0);
    WaitForSingleObject(hookThread, INFINITE);
    CloseHandle(hookThread);
    hookThread = nullptr;
}

}  // namespace tirvale
