#include "thread_hooks.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace tirvale {

namespace {

// A thread refused once (not opened, architecture unknown, hook refused) is
// tried again by a walk this long after: such a thread (another user's, an
// elevated one) usually stays refused, and each try costs system calls.
constexpr DWORD kRefusedMs = 5000;
// A probe tries it again sooner: its window decides the cursor now, and a
// thread that is still starting may be refused for a moment (its process
// not yet open to a query).
constexpr DWORD kRefusedProbeMs = 250;
// At the bound, the threads that ended are dropped to make room at most this
// often: a sweep waits on every thread kept, thousands of them there, and a
// window beyond the bound may rest under the pointer, met by every probe.
constexpr DWORD kBoundSweepMs = 1000;

// The sets of this thread: the timer callback carries no context, and
// arrives on the thread that set it.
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
    if (!options_.probeMs) options_.probeMs = ThreadHookOptions().probeMs;
    if (!options_.sweepMs) options_.sweepMs = ThreadHookOptions().sweepMs;
    if (!options_.pointerMs) options_.pointerMs = ThreadHookOptions().pointerMs;
    pointerKnown_ = false;
    active_ = capture_ = nullptr;
    lookMessage_ = options_.lookWhenHooked ? RegisterWindowMessageA(TIRVALE_LOOK_MESSAGE_NAME) : 0;
    install_ = install;
    t_sets.push_back(this);
    // The calling thread is of this architecture by definition, and a hook
    // there tells at once whether the DLL can hook at all. It is not kept:
    // this thread owns no window that takes input, and a hook on it would
    // run at each of its own messages, the probe's timer included.
    self_ = GetCurrentThreadId();
    const HHOOK trial = install_(self_);
    if (!trial) {
        error_ = GetLastError();
        if (!error_) error_ = ERROR_INVALID_PARAMETER;
        Stop();
        return false;
    }
    UnhookWindowsHookEx(trial);
    timer_ = SetTimer(nullptr, 0, options_.probeMs, &ThreadHookSet::OnTimer);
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
    for (auto &entry : tracked_) {
        // A hook on a thread that ended went with it; this only fails then.
        if (entry.second.hook) UnhookWindowsHookEx(entry.second.hook);
        CloseHandle(entry.second.thread);
    }
    tracked_.clear();
    refusedAt_.clear();
    scanArch_.clear();
    unhookedInPass_.clear();
    std::fill(std::begin(probed_), std::end(probed_), nullptr);
    install_ = nullptr;
    self_ = 0;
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
    BeginPass();
    scanArch_.clear();
    EnumWindows(&ThreadHookSet::OnTopWindow, reinterpret_cast<LPARAM>(this));
    scanArch_.clear();
    EndPass();
}

void ThreadHookSet::Probe() {
    if (!install_) return;
    ++stats_.probes;
    if (GetTickCount() - lastSweep_ >= options_.sweepMs) DropEnded();
    // The position, the foreground window and the capture change with input
    // and are read less often; the window under the position changes
    // without input, when a window opens under a still pointer.
    const DWORD now = GetTickCount();
    if (!pointerKnown_ || now - lastPointer_ >= options_.pointerMs) {
        pointerKnown_ = GetCursorPos(&pointer_) != FALSE;
        lastPointer_ = now;
        GUITHREADINFO gui;
        gui = GUITHREADINFO{};
        gui.cbSize = sizeof gui;
        // hwndActive of the foreground thread is the foreground window.
        if (!GetGUIThreadInfo(0, &gui)) gui.hwndActive = gui.hwndCapture = nullptr;
        active_ = gui.hwndActive;
        capture_ = gui.hwndCapture;
    }
    const HWND found[3] = {pointerKnown_ ? WindowFromPoint(pointer_) : nullptr, active_, capture_};
    BeginPass();
    for (int i = 0; i < 3; ++i) {
        // The same window as last time holds no new thread: one window's
        // thread never changes, and a handle is not reused while its window
        // lives. Windows of threads refused for now are asked again.
        if (!found[i] || found[i] == probed_[i]) continue;
        probed_[i] = nullptr;
        // The new thread may have taken its last message before the hook
        // was set, and take the next one only when asked. Only the windows
        // whose cursor is shown are asked, as the look rule asks: the one
        // under the pointer and the capture. The foreground thread's own
        // cursor is not the user's while the pointer is elsewhere; a look
        // there would report it over the cursor in force.
        const bool shown = i != 1 || found[i] == found[0] || found[i] == found[2];
        if (Consider(found[i], Found::kProbe) && lookMessage_ && shown) PostMessageA(found[i], lookMessage_, 0, 0);
        DWORD pid = 0;
        const DWORD tid = GetWindowThreadProcessId(found[i], &pid);
        if (tid && (tid == self_ || tracked_.count(tid))) probed_[i] = found[i];
    }
    EndPass();
}

void ThreadHookSet::BeginPass() {
    unhookedInPass_.clear();
    sweptInPass_ = false;
}

// The bound is told once, with the count of one pass: the walk at Start
// tells them all, a probe those of its windows.
void ThreadHookSet::EndPass() {
    if (unhookedInPass_.empty() || stats_.boundTold) return;
    stats_.boundTold = true;
    if (options_.onBound) options_.onBound(options_.context, unhookedInPass_.size());
}

void ThreadHookSet::DropEnded() {
    ++stats_.sweeps;
    lastSweep_ = GetTickCount();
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
    for (auto it = refusedAt_.begin(); it != refusedAt_.end();)
        it = lastSweep_ - it->second >= kRefusedMs ? refusedAt_.erase(it) : std::next(it);
    std::fill(std::begin(probed_), std::end(probed_), nullptr);
}

// A thread may own only child windows (of a window of another thread, or
// of another process), so the walk goes down to every child.
BOOL CALLBACK ThreadHookSet::OnTopWindow(HWND hwnd, LPARAM self) {
    ThreadHookSet *set = reinterpret_cast<ThreadHookSet *>(self);
    set->Consider(hwnd, Found::kScan);
    EnumChildWindows(hwnd, &ThreadHookSet::OnChildWindow, self);
    return TRUE;
}

BOOL CALLBACK ThreadHookSet::OnChildWindow(HWND hwnd, LPARAM self) {
    reinterpret_cast<ThreadHookSet *>(self)->Consider(hwnd, Found::kScan);
    return TRUE;
}

void CALLBACK ThreadHookSet::OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
    const std::vector<ThreadHookSet *> sets = t_sets;
    for (ThreadHookSet *set : sets)
        if (set->timer_ == id) set->Probe();
}

bool ThreadHookSet::Consider(HWND hwnd, Found how) {
    DWORD pid = 0;
    const DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
    // Most windows belong to threads already known: one lookup.
    if (!tid || tid == self_ || tracked_.count(tid)) return false;
    auto refused = refusedAt_.find(tid);
    if (refused != refusedAt_.end()) {
        const DWORD wait = how == Found::kProbe ? kRefusedProbeMs : kRefusedMs;
        if (GetTickCount() - refused->second < wait) return false;
        refusedAt_.erase(refused);
    }
    if (tracked_.size() >= options_.maxThreads && !sweptInPass_ && GetTickCount() - lastSweep_ >= kBoundSweepMs) {
        // Threads that ended may hold places: they go first.
        sweptInPass_ = true;
        DropEnded();
    }
    if (tracked_.size() >= options_.maxThreads) {
        ++stats_.overLimit;
        unhookedInPass_.insert(tid);
        return false;
    }
    return Track(tid, pid, hwnd, how == Found::kProbe) && Holds(tid);
}

// Keeps thread tid of process pid, found through window hwnd, with a hook
// when the process is of this architecture. False when it was refused.
bool ThreadHookSet::Track(DWORD tid, DWORD pid, HWND hwnd, bool byProbe) {
    const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, tid);
    if (!thread) {
        Refuse(tid, pid, byProbe, GetLastError());
        return false;
    }
    // With the handle held the id cannot go to a new thread; the window
    // still being this thread's then says that the thread is the window's,
    // and of that process, and not one that took the id since.
    DWORD nowPid = 0;
    if (GetWindowThreadProcessId(hwnd, &nowPid) != tid || nowPid != pid) {
        CloseHandle(thread);
        return false;
    }
    auto cached = scanArch_.find(pid);
    const ProcessArchitecture arch = cached != scanArch_.end() ? cached->second : ArchitectureOf(pid);
    if (!byProbe) scanArch_[pid] = arch;
    // A hook on a thread of unknown architecture could be one that the
    // system runs across processes: none is set.
    if (arch == ProcessArchitecture::kUnknown) {
        const DWORD error = GetLastError();
        CloseHandle(thread);
        Refuse(tid, pid, byProbe, error);
        return false;
    }
    HHOOK hook = nullptr;
    if (arch == ProcessArchitecture::kSame) {
        hook = install_(tid);
        if (!hook) {
            const DWORD error = GetLastError();
            CloseHandle(thread);
            Refuse(tid, pid, byProbe, error);
            SetLastError(error);
            return false;
        }
        ++(byProbe ? stats_.byProbe : stats_.byScan);
    }
    tracked_[tid] = Tracked{thread, hook, pid};
    if (hook) Note(ThreadHookNote::kHooked, tid, pid, byProbe, 0);
    return true;
}

void ThreadHookSet::Refuse(DWORD tid, DWORD pid, bool byProbe, DWORD error) {
    ++stats_.refused;
    if (refusedAt_.size() >= options_.maxThreads) refusedAt_.clear();
    refusedAt_[tid] = GetTickCount();
    Note(ThreadHookNote::kRefused, tid, pid, byProbe, error);
}

void ThreadHookSet::Note(ThreadHookNote::What what, DWORD tid, DWORD pid, bool byProbe, DWORD error) const {
    if (options_.onNote) options_.onNote(options_.context, ThreadHookNote{what, tid, pid, byProbe, error});
}

}  // namespace tirvale
