// The fake desktop's kernel32 operations: thread and process ids, the last
// error, the tick count, the interlocked operations, and the handles to
// processes and threads with what they tell.
#include "host_state.h"

#include <mutex>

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

// ---- Processes and threads ------------------------------------------------

namespace {
// The pseudo handle of the calling process, as on Windows: -1, never closed.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

bool ProcessKnown(const hostdesk::Desktop &desk, DWORD pid) {
    for (const auto &w : desk.windows)
        if (w.second == pid) return true;
    for (const auto &t : desk.threads)
        if (t.second.pid == pid && !t.second.ended) return true;
    return false;
}
}  // namespace

HANDLE GetCurrentProcess(void) { return kCurrentProcess; }

// A process is known here while it has a window or a live thread. Access
// rights are not modelled: a refusal is a planned fault.
HANDLE OpenProcess(DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/, DWORD dwProcessId) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::OpenProcess)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto &desk = hostdesk::Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    if (!dwProcessId || !ProcessKnown(desk, dwProcessId)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const uintptr_t key = desk.NewHandle();
    desk.kernelHandles.emplace(key, hostdesk::KernelObject{false, dwProcessId});
    return hostdesk::AsHandle<HANDLE>(key);
}

// Only a thread that has not ended can be opened.
HANDLE OpenThread(DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/, DWORD dwThreadId) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::OpenThread)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto &desk = hostdesk::Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    auto it = desk.threads.find(dwThreadId);
    if (it == desk.threads.end() || it->second.ended) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const uintptr_t key = desk.NewHandle();
    desk.kernelHandles.emplace(key, hostdesk::KernelObject{true, dwThreadId});
    return hostdesk::AsHandle<HANDLE>(key);
}

BOOL CloseHandle(HANDLE hObject) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::CloseHandle)) return FALSE;
    auto &desk = hostdesk::Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    if (desk.kernelHandles.erase(hostdesk::Key(hObject)) == 1) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// A thread is signalled once it ended; a process never ends here. Nothing
// waits: a timeout other than 0 is answered as if it had passed.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD /*dwMilliseconds*/) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::WaitForSingleObject)) return WAIT_FAILED;
    auto &desk = hostdesk::Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    auto it = desk.kernelHandles.find(hostdesk::Key(hHandle));
    if (it == desk.kernelHandles.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (!it->second.thread) return WAIT_TIMEOUT;
    auto t = desk.threads.find(it->second.id);
    return t == desk.threads.end() || t->second.ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// 64-bit Windows: a 32-bit process runs under WOW64.
BOOL IsWow64Process(HANDLE hProcess, BOOL *Wow64Process) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::IsWow64Process) || !Wow64Process) return FALSE;
    auto &desk = hostdesk::Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    DWORD pid = 0;
    if (hProcess == kCurrentProcess) {
        pid = hostdesk::Me().pid;
    } else {
        auto it = desk.kernelHandles.find(hostdesk::Key(hProcess));
        if (it == desk.kernelHandles.end() || it->second.thread) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        pid = it->second.id;
    }
    *Wow64Process = hostdesk::ProcessBits(desk, pid) == 32 ? TRUE : FALSE;
    return TRUE;
}
