// The watch's hook thread: it owns the window the DLL notifies, the hook on
// each thread of this architecture, the look timer and the helper, and
// pumps the events by which new threads get their hooks.
#include "watch_impl.h"

#include "module_lookup.h"

#include <vector>

namespace tirvale {

using namespace watch_detail;

namespace {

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

void CursorWatch::Impl::Uninstall() {
    if (!hookWindow) return;
    KillTimer(hookWindow, kLookTimer);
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

void CursorWatch::Impl::ApplyLookPeriod() {
    if (!hookWindow) return;
    if (const unsigned ms = lookPeriodMs) SetTimer(hookWindow, kLookTimer, ms, nullptr);
    else KillTimer(hookWindow, kLookTimer);
}

void CursorWatch::Impl::LookOnTimer() {
    LookNow();
    if (installed && dll.CaptureInForce) dll.CaptureInForce(kUnansweredPeriods * lookPeriodMs.load());
}

void CursorWatch::Impl::LookNow() {
    if (!installed) return;
    dll.RequestLook();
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
