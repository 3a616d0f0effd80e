// The fake desktop's kernel32 operations: thread and process ids, the last
// error, the tick count and the interlocked operations.
#include "host_state.h"

using hostdesk::Enter;
using hostdesk::Op;

DWORD GetCurrentThreadId(void) { return hostdesk::ThreadId(); }

DWORD GetCurrentProcessId(void) {
    const hostdesk::InsideGuard inside;
    Enter(Op::GetCurrentProcessId);
    return hostdesk::Me().pid;
}

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError(void) { return t_lastError; }
void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

DWORD GetTickCount(void) {
    const hostdesk::InsideGuard inside;
    Enter(Op::GetTickCount);
    return hostdesk::g_clock.load();
}

LONG InterlockedExchange(volatile LONG *Target, LONG Value) {
    if (Target == hostdesk::g_exchangeWord.load()) {
        const volatile LONG *expected = Target;
        if (hostdesk::g_exchangeWord.compare_exchange_strong(expected, nullptr)) {
            std::function<void()> action = std::move(hostdesk::g_exchangeAction);
            hostdesk::g_exchangeAction = nullptr;
            if (action) action();
        }
    }
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(volatile LONG *Destination, LONG Exchange, LONG Comperand) {
    const hostdesk::InsideGuard inside;
    hostdesk::g_calls[static_cast<size_t>(Op::InterlockedCompareExchange)].fetch_add(1, std::memory_order_relaxed);
    if (Exchange == 0 && Destination == hostdesk::g_releaseWord.load()) {
        const volatile LONG *expected = Destination;
        if (hostdesk::g_releaseWord.compare_exchange_strong(expected, nullptr)) {
            std::function<void()> action = std::move(hostdesk::g_releaseAction);
            hostdesk::g_releaseAction = nullptr;
            if (action) action();
        }
    }
    LONG expected = Comperand;
    __atomic_compare_exchange_n(Destination, &expected, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}
