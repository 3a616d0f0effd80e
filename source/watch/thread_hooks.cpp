#include "thread_hooks.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace tirvale {

namespace {

// A thread refused once (not opened, architecture unknown, hook refused) is
// tried again at the scan after this many: such a thread (another user's,
// an elevated one) usually stays refused, and each try costs system calls.
// A creation event of one of its windows tries at once.
constexpr unsigned long kRefusedScans = 20;

// The sets of this thread: the WinEvent and timer callbacks carry no context,
// and both arrive on the thread that set them.
thread_local std::vector<ThreadHookSet *> t_sets;

bool Wow64(HANDLE process, bool *wow) {
    BOOL value = FALSE;
    if (!IsWow64Process(process, &value)) return false;
    *wow = value != FALSE;
    return true;
}

}  // namespace

ProcessArchitecture ArchitectureOf(DWORD pid) {
    bool self = false, other = false;
    if (!Wow64(GetCurrentProcess(), &self)) return ProcessArchitecture::kUnknown;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return ProcessArchitecture::kUnknown;
    const bool known = Wow64(process, &other);
    CloseHandle(process);
    if (!known) return ProcessArchitecture::kUnknown;
    return self == other ? ProcessArchitecture::kSame : ProcessArchitecture::kOther;
}

bool ThreadHookSet::Start(InstallThreadFn install, const ThreadHookOptions &options) {
    error_ = 0;
    if (install_ || !install) {
        error_ = ERROR_INVALID_PARAMETER;
        return false;
    }
    stats_ = ThreadHookStats();
    options_ = options;
    if (!options_.rescanMs) options_.rescanMs = ThreadHookOptions().rescanMs;
    install_ = install;
    t_sets.push_back(this);
    // The calling thread is of this architecture by definition, and a hook
    // there tells at once whether the DLL can hook at all.
    if (!Track(GetCurrentThreadId(), GetCurrentProcessId(), nullptr, false)) {
        error_ = GetLastError();
        if (!error_) error_ = ERROR_INVALID_PARAMETER;
        Stop();
        return false;
    }
    // EVENT_OBJECT_CREATE alone: a window is made before it is shown, and
    // the show and hide events also come for carets and for the cursor.
    events_ = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_CREATE, nullptr, &ThreadHookSet::OnWinEvent, 0, 0,
                              WINEVENT_OUTOFCONTEXT);
    stats_.events = events_ != nullptr;
    timer_ = SetTimer(nullptr, 0, options_.rescanMs, &ThreadHookSet::OnTimer);
    if (!timer_) {
        error_ = GetLastError();
        if (!error_) error_ = ERROR_INVALID_PARAMETER;
        Stop();
        return false;
    }
    Rescan();
    return true;
}

void ThreadHookSet::Stop() {
    t_sets.erase(std::remove(t_sets.begin(), t_sets.end(), this), t_sets.end());
    if (timer_) KillTimer(nullptr, timer_);
    timer_ = 0;
    if (events_) UnhookWinEvent(events_);
    events_ = nullptr;
    for (auto &entry : tracked_) {
        // A hook on a thread that ended went with it; this only fails then.
        if (entry.second.hook) UnhookWindowsHookEx(entry.second.hook);
        CloseHandle(entry.second.thread);
    }
    tracked_.clear();
    refusedUntil_.clear();
    scanArch_.clear();
    install_ = nullptr;
}

bool ThreadHookSet::Holds(DWORD threadId) const {
    auto it = tracked_.find(threadId);
    return it != tracked_.end() && it->second.hook;
}

ThreadHookStats ThreadHookSet::Stats() const {
    ThreadHookStats s = stats_;
    s.hooked = 0;
    s.otherArchitecture = 0;
    for (const auto &entry : tracked_) (entry.second.hook ? s.hooked : s.otherArchitecture) += 1;
    return s;
}

void ThreadHookSet::Rescan() {
    if (!install_) return;
    ++stats_.scans;
    DropEnded();
    scanArch_.clear();
    EnumWindows(&ThreadHookSet::OnTopWindow, reinterpret_cast<LPARAM>(this));
    scanArch_.clear();
}

void ThreadHookSet::DropEnded() {
    for (auto it = tracked_.begin(); it != tracked_.end();) {
        if (WaitForSingleObject(it->second.thread, 0) == WAIT_TIMEOUT) {
            ++it;
            continue;
        }
        if (it->second.hook) UnhookWindowsHookEx(it->second.hook);
        CloseHandle(it->second.thread);
        ++stats_.ended;
        if (it->second.hook) Note(ThreadHookNote::kEnded, it->first, it->second.pid, false, 0);
        it = tracked_.erase(it);
    }
    for (auto it = refusedUntil_.begin(); it != refusedUntil_.end();)
        it = it->second <= stats_.scans ? refusedUntil_.erase(it) : std::next(it);
}

// A thread may own only child windows (of a window of another thread, or
// of another process), so the scan goes down to every child.
BOOL CALLBACK ThreadHookSet::OnTopWindow(HWND hwnd, LPARAM self) {
    ThreadHookSet *set = reinterpret_cast<ThreadHookSet *>(self);
    set->Consider(hwnd, false);
    EnumChildWindows(hwnd, &ThreadHookSet::OnChildWindow, self);
    return TRUE;
}

BOOL CALLBACK ThreadHookSet::OnChildWindow(HWND hwnd, LPARAM self) {
    reinterpret_cast<ThreadHookSet *>(self)->Consider(hwnd, false);
    return TRUE;
}

void CALLBACK ThreadHookSet::OnWinEvent(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG idObject, LONG idChild,
                                        DWORD, DWORD) {
    if (event != EVENT_OBJECT_CREATE || idObject != OBJID_WINDOW || idChild != CHILDID_SELF || !hwnd) return;
    // Copied: a hook set may stop, and leave the list, in the callback.
    const std::vector<ThreadHookSet *> sets = t_sets;
    for (ThreadHookSet *set : sets)
        if (set->events_ == hook) set->Consider(hwnd, true);
}

void CALLBACK ThreadHookSet::OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
    const std::vector<ThreadHookSet *> sets = t_sets;
    for (ThreadHookSet *set : sets)
        if (set->timer_ == id) set->Rescan();
}

void ThreadHookSet::Consider(HWND hwnd, bool byEvent) {
    DWORD pid = 0;
    const DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
    // Most windows belong to threads already known: one lookup.
    if (!tid || tracked_.count(tid)) return;
    if (!byEvent) {
        auto it = refusedUntil_.find(tid);
        if (it != refusedUntil_.end()) return;
    }
    if (tracked_.size() >= options_.maxThreads) {
        ++stats_.overLimit;
        return;
    }
    Track(tid, pid, hwnd, byEvent);
}

// Keeps thread tid of process pid (found through window hwnd, or the
// calling thread itself when hwnd is null), with a hook when the process is
// of this architecture. False when it was refused.
bool ThreadHookSet::Track(DWORD tid, DWORD pid, HWND hwnd, bool byEvent) {
    const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, tid);
    if (!thread) {
        Refuse(tid, pid, byEvent, GetLastError());
        return false;
    }
    // With the handle held the id cannot go to a new thread; the window
    // still being this thread's then says that the thread is the window's,
    // and of that process, and not one that took the id since.
    DWORD nowPid = 0;
    if (hwnd && (GetWindowThreadProcessId(hwnd, &nowPid) != tid || nowPid != pid)) {
        CloseHandle(thread);
        return false;
    }
    ProcessArchitecture arch = ProcessArchitecture::kSame;
    if (hwnd) {
        auto cached = scanArch_.find(pid);
        arch = cached != scanArch_.end() ? cached->second : ArchitectureOf(pid);
        if (!byEvent) scanArch_[pid] = arch;
    }
    // A hook on a thread of unknown architecture could be one that the
    // system runs across processes: none is set.
    if (arch == ProcessArchitecture::kUnknown) {
        const DWORD error = GetLastError();
        CloseHandle(thread);
        Refuse(tid, pid, byEvent, error);
        return false;
    }
    HHOOK hook = nullptr;
    if (arch == ProcessArchitecture::kSame) {
        hook = install_(tid);
        if (!hook) {
            const DWORD error = GetLastError();
            CloseHandle(thread);
            Refuse(tid, pid, byEvent, error);
            SetLastError(error);
            return false;
        }
        ++(byEvent ? stats_.byEvent : stats_.byScan);
    }
    tracked_[tid] = Tracked{thread, hook, pid};
    if (hook) Note(ThreadHookNote::kHooked, tid, pid, byEvent, 0);
    return true;
}

void ThreadHookSet::Refuse(DWORD tid, DWORD pid, bool byEvent, DWORD error) {
    ++stats_.refused;
    if (refusedUntil_.size() >= options_.maxThreads) refusedUntil_.clear();
    refusedUntil_[tid] = stats_.scans + kRefusedScans;
    Note(ThreadHookNote::kRefused, tid, pid, byEvent, error);
}

void ThreadHookSet::Note(ThreadHookNote::What what, DWORD tid, DWORD pid, bool byEvent, DWORD error) const {
    if (options_.onNote) options_.onNote(options_.context, ThreadHookNote{what, tid, pid, byEvent, error});
}

}  // namespace tirvale
