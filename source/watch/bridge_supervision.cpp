// The 32-bit helper of a 64-bit watch, supervised from the hook thread:
// started before the hooks, waited on while it runs, its count read to tell
// a hung one, replaced a bounded number of times when it ends or hangs, and
// its state told once per change.
#include "watch_impl.h"

#include <utility>

namespace tirvale {

using namespace watch_detail;

namespace {

// Runs on a thread of the pool: it only posts.
VOID CALLBACK OnHelperEnded(void *window, BOOLEAN) { PostMessageW(static_cast<HWND>(window), kBridgeEndedMsg, 0, 0); }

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

// On any outcome but a running helper the state says why; a 32-bit
// watch needs none.
bool CursorWatch::Impl::StartBridge(DWORD readyTimeoutMs) {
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
        SetTimer(hookWindow, kBridgeBeatTimer, kBridgeBeatCheckMs, nullptr);
        SetBridge(BridgeState::kRunning, L"");
        return true;
    }
    delete started;
    // A 32-bit watch on 32-bit Windows sees every window; on 64-bit Windows
    // (kNotPossible) it is told, once, that the 64-bit ones are not watched.
    if (status == BridgeStatus::kNotNeeded) SetBridge(BridgeState::kOff, L"");
    else SetBridge(BridgeState::kUnavailable, message);
    return false;
}

// Before Start returns the state is Start's to report; later ones go
// to the callbacks.
void CursorWatch::Impl::SetBridge(BridgeState state, const std::wstring &message) {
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

void CursorWatch::Impl::StopBridge(DWORD waitMs) {
    if (hookWindow) {
        KillTimer(hookWindow, kBridgeRestartTimer);
        KillTimer(hookWindow, kBridgeBeatTimer);
    }
    if (!bridge) return;
    // Waits for a callback under way: it only posts.
    if (bridge->ended) UnregisterWaitEx(bridge->ended, INVALID_HANDLE_VALUE);
    StopArchBridge(&bridge->helper, waitMs);
    delete bridge;
    bridge = nullptr;
}

// The helper ended without being asked to: its thread hooks may linger
// (Wine keeps them) but no new 32-bit thread is hooked any more, and on
// Windows its hooks are gone. Said once, then started again a
// bounded number of times, so that a helper that dies at every start
// does not spin.
void CursorWatch::Impl::OnBridgeEnded() {
    if (!bridge || WaitForSingleObject(bridge->helper.process, 0) != WAIT_OBJECT_0) return;
    DWORD code = 0;
    GetExitCodeProcess(bridge->helper.process, &code);
    ReplaceBridge(L"the 32-bit helper ended with code " + std::to_wstring(code));
}

// A helper whose count stands still hooks no new 32-bit thread, though its
// process lives on (stopped, hung, stuck in a call), and its end would never
// come: it is told and replaced as one that ended. The end is checked here
// too, in case the wait on it could not be registered.
void CursorWatch::Impl::OnBridgeBeat() {
    if (!bridge) return;
    switch (CheckArchBridge(&bridge->helper, GetTickCount64())) {
        case BridgeHealth::kEnded: OnBridgeEnded(); break;
        case BridgeHealth::kSilent:
            ReplaceBridge(L"the 32-bit helper stopped answering (its count stood still for " +
                          std::to_wstring(kBridgeSilentMs) + L" ms) and was ended");
            break;
        default: break;
    }
}

// Said once, then started again a bounded number of times, so that a helper
// that dies or hangs at every start does not spin. A helper that no longer
// answers is not waited for: it would not end.
void CursorWatch::Impl::ReplaceBridge(const std::wstring &why) {
    if (!bridge) return;
    if (GetTickCount64() - bridge->startedMs >= kBridgeSteadyMs) bridgeRestarts = 0;
    StopBridge(0);
    if (bridgeRestarts < kBridgeRestarts) {
        ++bridgeRestarts;
        SetBridge(BridgeState::kRestarting, why + L"; it is started again");
        SetTimer(hookWindow, kBridgeRestartTimer, kBridgeRestartDelayMs, nullptr);
    } else {
        SetBridge(BridgeState::kLost, why + L", " + std::to_wstring(kBridgeRestarts + 1) +
                                          L" times in a row: 32-bit windows are not watched");
    }
}

// While the hooks are installed the helper is not waited for: this
// thread keeps pumping the creation events by which new threads get
// their hooks.
void CursorWatch::Impl::RestartBridge() {
    KillTimer(hookWindow, kBridgeRestartTimer);
    if (installed) StartBridge(0);
}

// On the delivering thread: the state as the application reads it, then
// the callback.
void CursorWatch::Impl::TellBridge(const Event &event) {
    if (!orphaned) {
        owner->bridgeState_ = event.state;
        owner->bridgeMessage_ = event.message;
    }
    if (config.onBridgeState) config.onBridgeState(config.context, event.state, event.message.c_str());
}

}  // namespace tirvale
