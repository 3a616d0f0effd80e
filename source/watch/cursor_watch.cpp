// The public object of the controller component (cursor_watch.h): Start,
// which loads the DLL and starts the watch's threads, Stop, which ends them,
// and the counters. What the threads do is in the files watch_impl.h names.
#include "watch_impl.h"

#include "load_error.h"

namespace tirvale {

using namespace watch_detail;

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
    error_ = StepFailureText(what, windowsError, SystemErrorText(windowsError));
    windowsError_ = windowsError;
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

    // A step of the Impl's that failed; its sentence may be whole already.
    const auto failedInImpl = [this](Impl *impl) {
        const CursorWatchFault fault = impl->initFault;
        const std::wstring why = impl->initError;
        const DWORD error = impl->initWindowsError;
        if (!impl->initErrorWhole) return Fail(fault, why, error);
        Fail(fault, why, 0);
        windowsError_ = error;
        return false;
    };

    // The DLL.
    if (!m->LoadDll(config.dllPath)) return failedInImpl(m);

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
    if (!m->initOk) return failedInImpl(m);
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
    ForgetConsoleWindow(m->control);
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

}  // namespace tirvale
