#include "cursor_watch.h"

#include "arch_bridge.h"
#include "module_lookup.h"

#include <cstring>

namespace tirvale {

// The helper of the other architecture, kept out of the public header.
struct CursorWatch::Bridge {
    ArchBridge helper;
    HANDLE ended = nullptr;  // the wait on its process
    ULONGLONG startedMs = 0;
};

namespace {

// What the DLL posts on a change (an application message: the hook posts
// nothing below WM_USER), and the console's stop, posted by its own thread.
constexpr UINT kNotifyMsg = WM_APP + 0x51;
constexpr UINT kStopMsg = WM_APP + 0x52;
constexpr UINT kBridgeEndedMsg = WM_APP + 0x53;  // the helper's process ended
constexpr UINT kBridgeStateMsg = WM_APP + 0x54;  // tell the state of Start
constexpr UINT_PTR kLookTimer = 1;
constexpr UINT_PTR kBridgeRestartTimer = 2;
constexpr wchar_t kClassName[] = L"tirvale-cursor-watch";

// The window the console handler posts to; written on the watch's thread,
// read on the console's.
HWND volatile g_consoleWindow = nullptr;

// Empty when the program's folder is unknown: a bare name would be looked
// for along the search path.
std::wstring DefaultDllPath() {
    const std::wstring folder = ModuleFolder(nullptr);
    return folder.empty() ? folder : folder + L"tirvale.dll";
}

// Lets the DLL's notification through to a controller that runs at a higher
// integrity than the processes that capture: without it, their posts are
// dropped (UIPI) and the watch stays disarmed. Looked up at run time, since
// older systems have no such call; at equal integrity it is not needed.
void AllowNotification(HWND window) {
    using FilterFn = BOOL(WINAPI *)(HWND, UINT, DWORD, void *);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    FilterFn filter = nullptr;
    if (user32) filter = reinterpret_cast<FilterFn>(reinterpret_cast<void *>(GetProcAddress(user32, "ChangeWindowMessageFilterEx")));
    if (filter) filter(window, kNotifyMsg, 1 /* MSGFLT_ALLOW */, nullptr);
}

// Runs on a thread of the pool: it only posts.
VOID CALLBACK OnHelperEnded(void *window, BOOLEAN) { PostMessageW(static_cast<HWND>(window), kBridgeEndedMsg, 0, 0); }

BOOL WINAPI OnConsoleControl(DWORD) {
    HWND window = g_consoleWindow;
    if (!window) return FALSE;
    PostMessageW(window, kStopMsg, 0, 0);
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

CursorWatch::~CursorWatch() { Stop(); }

bool CursorWatch::Fail(CursorWatchFault fault, const std::wstring &what, DWORD windowsError) {
    Stop();
    fault_ = fault;
    error_ = what;
    windowsError_ = windowsError;
    if (windowsError) error_ += L" (Windows error " + std::to_wstring(windowsError) + L")";
    return false;
}

bool CursorWatch::LoadDll(const wchar_t *path) {
    const std::wstring file = path && *path ? std::wstring(path) : DefaultDllPath();
    if (file.empty()) return Fail(CursorWatchFault::kDll, L"the folder of this program is unknown; name the DLL", 0);
    dll_.module = LoadLibraryW(file.c_str());
    if (!dll_.module) {
        const DWORD e = GetLastError();
        std::wstring why = L"cannot load " + file;
        if (e == ERROR_BAD_EXE_FORMAT) why += L": not a DLL of this program's architecture";
        return Fail(CursorWatchFault::kDll, why, e);
    }
    const char *missing = nullptr;
    if (!Resolve(dll_.module, "TIRVALE_Initialize", &dll_.Initialize)) missing = "TIRVALE_Initialize";
    else if (!Resolve(dll_.module, "TIRVALE_Enable", &dll_.Enable)) missing = "TIRVALE_Enable";
    else if (!Resolve(dll_.module, "TIRVALE_CursorCapture", &dll_.CursorCapture)) missing = "TIRVALE_CursorCapture";
    else if (!Resolve(dll_.module, "TIRVALE_Install", &dll_.Install)) missing = "TIRVALE_Install";
    else if (!Resolve(dll_.module, "TIRVALE_Uninstall", &dll_.Uninstall)) missing = "TIRVALE_Uninstall";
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
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void *>(dll_.Initialize)), &pinned))
        return Fail(CursorWatchFault::kDll, L"cannot keep " + file + L" loaded", GetLastError());
    return true;
}

bool CursorWatch::Start(const CursorWatchConfig &config) {
    if (window_) {
        error_ = L"the watch runs already";
        windowsError_ = 0;
        fault_ = CursorWatchFault::kConfig;
        return false;
    }
    error_.clear();
    windowsError_ = 0;
    fault_ = CursorWatchFault::kNone;
    if (!config.onChange) return Fail(CursorWatchFault::kConfig, L"no callback for the changes", 0);
    onChange_ = config.onChange;
    context_ = config.context;
    lookPeriodMs_ = config.lookPeriodMs;
    changes_ = 0;
    if (!LoadDll(config.dllPath)) return false;

    WNDCLASSW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return Fail(CursorWatchFault::kWindow, L"cannot register the window class", GetLastError());
    // Message-only: it takes no mouse input, so no hook ever captures for it.
    window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, this);
    if (!window_) return Fail(CursorWatchFault::kWindow, L"cannot create a window", GetLastError());
    AllowNotification(window_);
    lookMsg_ = RegisterWindowMessageA(TIRVALE_LOOK_MESSAGE_NAME);
    if (!lookMsg_) return Fail(CursorWatchFault::kWindow, L"cannot register the look message", GetLastError());

    dll_.Initialize(window_, kNotifyMsg);
    // The helper starts before this thread holds the global hook, and stops
    // after it gave it up: on 64-bit Windows the system calls a 64-bit hook
    // for 32-bit processes on the installing thread, so their input would
    // wait while this thread waits for the helper.
    bridgeMessage_.clear();
    bridgeState_ = BridgeState::kOff;
    bridgeRestarts_ = 0;
    onBridgeState_ = config.onBridgeState;
    bridgeFolder_ = config.bridgeFolder ? config.bridgeFolder : L"";
    if (config.startBridge) StartBridge(BridgeOptions().readyTimeoutMs);
    if (!dll_.Install()) {
        const DWORD error = GetLastError();
        StopBridge();
        return Fail(CursorWatchFault::kHook, L"cannot install the hook", error);
    }
    installed_ = true;

    Enable();
    // Initialize made the next capture report the shape in force: have it
    // looked at now rather than at the first tick or the first motion.
    LookNow();
    SetLookPeriod(lookPeriodMs_);
    if (config.startBridge) PostMessageW(window_, kBridgeStateMsg, 0, 0);
    return true;
}

// On any outcome but a running helper the state says why; a 32-bit watch
// needs none.
bool CursorWatch::StartBridge(DWORD readyTimeoutMs) {
    Bridge *bridge = new Bridge;
    BridgeOptions options;
    options.folder = bridgeFolder_;
    options.dll = dll_.module;
    options.readyTimeoutMs = readyTimeoutMs;
    std::wstring message;
    const BridgeStatus status = StartArchBridge(&bridge->helper, &message, options);
    if (status == BridgeStatus::kStarted) {
        bridge->startedMs = GetTickCount64();
        if (!RegisterWaitForSingleObject(&bridge->ended, bridge->helper.process, OnHelperEnded, window_, INFINITE,
                                         WT_EXECUTEONLYONCE))
            bridge->ended = nullptr;  // then its end goes unnoticed, as it did before
        bridge_ = bridge;
        bridgeState_ = BridgeState::kRunning;
        bridgeMessage_.clear();
        return true;
    }
    delete bridge;
    bridgeState_ = status == BridgeStatus::kNotNeeded ? BridgeState::kOff : BridgeState::kUnavailable;
    bridgeMessage_ = status == BridgeStatus::kNotNeeded ? std::wstring() : message;
    return false;
}

void CursorWatch::SetBridgeState(BridgeState state, const std::wstring &message) {
    bridgeState_ = state;
    bridgeMessage_ = message;
    if (onBridgeState_) onBridgeState_(context_, state, bridgeMessage_.c_str());
}

// The helper ended without being asked to: its thread hooks may linger
// (Wine keeps them) but no new 32-bit thread is hooked any more, and on
// Windows its global hook is gone. Said once, then started again a bounded
// number of times, so that a helper that dies at every start does not
// spin.
void CursorWatch::OnBridgeEnded() {
    if (!bridge_ || WaitForSingleObject(bridge_->helper.process, 0) != WAIT_OBJECT_0) return;
    DWORD code = 0;
    GetExitCodeProcess(bridge_->helper.process, &code);
    if (GetTickCount64() - bridge_->startedMs >= kBridgeSteadyMs) bridgeRestarts_ = 0;
    StopBridge();
    if (bridgeRestarts_ < kBridgeRestarts) {
        ++bridgeRestarts_;
        SetBridgeState(BridgeState::kRestarting, L"the 32-bit helper ended with code " + std::to_wstring(code) +
                                                     L"; it is started again");
        SetTimer(window_, kBridgeRestartTimer, kBridgeRestartDelayMs, nullptr);
    } else {
        SetBridgeState(BridgeState::kLost, L"the 32-bit helper ended with code " + std::to_wstring(code) + L", " +
                                               std::to_wstring(kBridgeRestarts + 1) +
                                               L" times in a row: 32-bit windows are not watched");
    }
}

// While the hook is installed the helper is not waited for: on Windows this
// thread runs the hook for 32-bit processes and must keep pumping.
void CursorWatch::RestartBridge() {
    KillTimer(window_, kBridgeRestartTimer);
    if (!installed_) return;
    StartBridge(0);
    SetBridgeState(bridgeState_, bridgeMessage_);
}

void CursorWatch::Stop() {
    if (g_consoleWindow == window_ && window_) g_consoleWindow = nullptr;
    if (window_) KillTimer(window_, kLookTimer);
    UninstallHook();
    if (window_) {
        HWND w = window_;
        window_ = nullptr;  // first: a message dispatched while it goes finds no watch
        SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        DestroyWindow(w);
    }
    // Balances LoadLibrary; the pin keeps the module mapped.
    if (dll_.module) FreeLibrary(dll_.module);
    dll_ = Dll();
    armed_ = false;
}

void CursorWatch::UninstallHook() {
    if (installed_) dll_.Uninstall();
    installed_ = false;
    StopBridge();
}

void CursorWatch::StopBridge() {
    if (window_) KillTimer(window_, kBridgeRestartTimer);
    if (!bridge_) return;
    // Waits for a callback under way: it only posts.
    if (bridge_->ended) UnregisterWaitEx(bridge_->ended, INVALID_HANDLE_VALUE);
    StopArchBridge(&bridge_->helper);
    delete bridge_;
    bridge_ = nullptr;
}

void CursorWatch::Enable() {
    armed_ = true;
    dll_.Enable();
}

void CursorWatch::LookNow() {
    if (!window_ || !installed_ || !armed_) return;
    POINT p;
    if (!GetCursorPos(&p)) return;
    // A window of any process; the hook in its thread captures when the
    // thread retrieves the message and hands it WM_NULL instead.
    HWND under = WindowFromPoint(p);
    // The desktop window itself answers where no window is. Its thread never
    // set a cursor (under Wine it is the X root, whose pointer Wine does not
    // draw), so a look there would report the pointer hidden.
    if (!under || under == GetDesktopWindow()) return;
    // A thread that has taken no message for seconds would only pile the
    // looks up in its queue (and fill its posted-message quota if it stays
    // stuck); its first look after it wakes is enough.
    if (IsHungAppWindow(under)) return;
    PostMessageW(under, lookMsg_, 0, 0);
}

void CursorWatch::SetLookPeriod(unsigned ms) {
    lookPeriodMs_ = ms;
    if (!window_) return;
    if (ms) SetTimer(window_, kLookTimer, ms, nullptr);
    else KillTimer(window_, kLookTimer);
}

void CursorWatch::OnNotify() {
    if (!installed_) return;
    // A callback that pumps messages itself (a dialog, a progress loop) can
    // bring the next notification while it still reads its copy: that one
    // waits until the callback returns, and the shared record stays as it
    // was meanwhile (nothing rewrites it before the next Enable).
    if (inCallback_) {
        pending_ = true;
        return;
    }
    do {
        pending_ = false;
        Deliver();
    } while (pending_ && installed_);
}

void CursorWatch::Deliver() {
    armed_ = false;
    // Copy first, then re-arm: until Enable no process rewrites the record,
    // and from Enable on the next change may. Every process on the desktop
    // can write the shared record, so the copy is bounded by its size word,
    // clamped, and read once.
    const CursorRecord *shared = dll_.CursorCapture();
    const size_t bytes = TIRVALE_RecordCopyBytes(shared);
    std::memcpy(copy_, shared, bytes);
    Enable();
    ++changes_;
    inCallback_ = true;
    onChange_(context_, copy_, bytes);
    inCallback_ = false;
}

LRESULT CALLBACK CursorWatch::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const CREATESTRUCTW *cs = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    CursorWatch *self = reinterpret_cast<CursorWatch *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
        switch (msg) {
            case kNotifyMsg:
                self->OnNotify();
                return 0;
            case WM_TIMER:
                if (wParam == kLookTimer) {
                    self->LookNow();
                    return 0;
                }
                if (wParam == kBridgeRestartTimer) {
                    self->RestartBridge();
                    return 0;
                }
                break;
            case kStopMsg:
                self->OnConsoleStop();
                return 0;
            case kBridgeEndedMsg:
                self->OnBridgeEnded();
                return 0;
            case kBridgeStateMsg:
                self->SetBridgeState(self->bridgeState_, self->bridgeMessage_);
                return 0;
            default:
                break;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The hook goes at once, whatever the application's loop does next.
void CursorWatch::OnConsoleStop() {
    UninstallHook();
    if (window_) KillTimer(window_, kLookTimer);
    PostQuitMessage(0);
}

bool StopOnConsoleInterrupt(CursorWatch *watch) {
    if (!watch || !watch->Running()) return false;
    g_consoleWindow = watch->Window();
    return SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

}  // namespace tirvale
