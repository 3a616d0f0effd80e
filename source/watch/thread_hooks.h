// thread_hooks.h: one hook of this architecture on every thread of a
// process of this architecture that owns a window and can decide the cursor
// (it owned one at the start, or one of its windows has since been under the
// pointer, in the foreground or holding the capture), and on no other thread.
//
// Why not one global hook: on 64-bit Windows a global hook is loaded only
// into processes of its installer's architecture. For the threads of the
// other architecture the system calls it on the thread that installed it
// (SetWindowsHookEx documentation), so with a WH_GETMESSAGE hook every
// message retrieval of those threads would wait on a thread of another
// process, stalled by a slow callback or an installer that stops pumping. A
// hook set on one thread of a process of the same architecture is loaded
// into that process and runs there: no retrieval waits on anyone. Under
// Wine, which never makes that call across processes, thread hooks serve as
// well: they run before the global hooks (PLATFORM-NOTES, "Hooks across
// architectures").
//
// Threads are found where the cursor is decided, never by walking every
// window: Start walks the windows once (children included), so that every
// thread already on the desktop holds its hook before the pointer meets it;
// after that, a probe on a short timer looks at three windows only, the
// one under the pointer, the foreground window and the window holding the
// mouse capture, and hooks their threads when they hold no hook yet, then
// asks for a look so that a new window under a still pointer is read at
// once. A thread whose windows are never under the pointer, in the
// foreground or capturing never decides the cursor, so it needs no hook.
// The cost at rest is that of the probe, whatever the desktop holds: one
// call (WindowFromPoint) at each tick, three every 100 ms. No WinEvent hook is set: under Wine any WinEvent hook on the
// desktop turns every NotifyWinEvent of every application (a list view
// raises one per item) into a call to the server, and on Windows each
// out-of-context event still wakes the listener. Threads that ended are
// dropped by a sweep every few seconds, and when the bound is met by a
// thread that wants a place (at most once a second: a sweep waits on every
// thread kept).
//
// Threads: Start, Probe, Rescan, Stop and the destructor run on one thread,
// which must pump messages (the probe's timer arrives there). Each thread
// may hold several sets.
#pragma once

#include "win_api.h"

#include <tirvale/tirvale.h>

#include <cstddef>
#include <map>
#include <set>

namespace tirvale {

// TIRVALE_InstallThread of the DLL this set installs for.
using InstallThreadFn = HHOOK(TIRVALE_CALL *)(DWORD threadId);

// One thing the set did to a thread, for a log.
struct ThreadHookNote {
    enum What { kHooked, kEnded, kRefused } what;
    DWORD threadId;
    DWORD processId;
    bool byProbe;  // kHooked, kRefused: found by a probe, not by a walk of the windows
    DWORD error;   // kRefused: the Windows error, when there was one
};

// The most threads a set keeps, unless told otherwise.
constexpr size_t kMaxHookedThreads = 8192;

struct ThreadHookOptions {
    // The probe's period, in milliseconds: the longest a new thread's window
    // under the pointer, in the foreground or capturing waits for its hook.
    // 0: 25.
    unsigned probeMs = 25;
    // How often the probe reads the pointer's position, the foreground window
    // and the capture, in milliseconds; in between it looks under the last
    // position read. The position costs far more than the rest of a probe
    // (under Wine a round trip to the X server), all three change with input
    // only, and a pointer at rest, where a new window under it needs the
    // probe, has not moved. 0: 100.
    unsigned pointerMs = 100;
    // How often the threads that ended are dropped and their handles
    // closed, in milliseconds. 0: 5000.
    unsigned sweepMs = 5000;
    // The most threads the set keeps, hooked or of the other architecture;
    // the threads it finds beyond that are left without a hook (overLimit
    // counts them) until others end. Each costs one thread handle.
    size_t maxThreads = kMaxHookedThreads;
    // After a probe hooked a thread, the look message (TIRVALE_LOOK_MESSAGE_NAME)
    // goes to the window it was found by, so that the thread captures at
    // once: when that window's cursor is shown (under the pointer, or
    // holding the capture), not for a foreground window away from the
    // pointer, whose thread's cursor is not the user's. Posted straight there, not through TIRVALE_RequestLook: a look
    // the controller's timer sent before the thread had its hook was taken
    // with no hook to free its slot, and RequestLook would see it as still
    // on its way for seconds; the hook frees that slot when it takes this one.
    bool lookWhenHooked = false;
    // Told of each thread hooked, dropped or refused, on the set's thread;
    // may be null. It must not start or stop the set.
    void (*onNote)(void *context, const ThreadHookNote &note) = nullptr;
    // Told once, the first time threads are left without a hook because
    // maxThreads are kept, with how many were left in that pass (the walk at
    // Start, or one probe); on the set's thread; may be null. Later threads
    // beyond the bound are counted in Stats().overLimit only.
    void (*onBound)(void *context, size_t unhookedThreads) = nullptr;
    void *context = nullptr;
};

// What a process is, seen from this one.
enum class ProcessArchitecture { kSame, kOther, kUnknown };

// The one architecture test: a 32-bit process on 64-bit Windows runs under
// WOW64, so two processes are of one architecture when both or neither do.
// kUnknown when the process cannot be opened for a query, or either query
// fails. (ARM64 Windows, where a non-WOW64 process may be ARM64 or emulated
// x64, is not told apart.)
ProcessArchitecture ArchitectureOf(DWORD pid);

struct ThreadHookStats {
    size_t hooked = 0;             // threads that hold a hook of this set now
    size_t otherArchitecture = 0;  // threads seen and left alone
    unsigned long byProbe = 0;     // hooks set by a probe
    unsigned long byScan = 0;      // hooks set by a walk of the windows (Start's included)
    unsigned long ended = 0;       // threads dropped because they ended
    unsigned long refused = 0;     // threads left for now: not opened, unknown architecture, hook refused
    unsigned long overLimit = 0;   // windows whose thread was found beyond maxThreads
    unsigned long scans = 0;       // walks of every window
    unsigned long probes = 0;
    unsigned long sweeps = 0;
    bool boundTold = false;        // onBound was called
};

class ThreadHookSet {
public:
    ThreadHookSet() = default;
    ThreadHookSet(const ThreadHookSet &) = delete;
    ThreadHookSet &operator=(const ThreadHookSet &) = delete;
    ~ThreadHookSet() { Stop(); }

    // Tries a hook on the calling thread first, and removes it: when that
    // fails (the DLL's block cannot be had, the platform refuses), Start
    // fails with its error in Error() and keeps nothing. The calling thread
    // keeps no hook: it owns no window that takes input. Then sets the probe's timer and walks every
    // window once. False too when already running, install is null, or the
    // timer cannot be set.
    bool Start(InstallThreadFn install, const ThreadHookOptions &options = ThreadHookOptions());

    // Removes every hook and the timer. Safe when not running and more than
    // once.
    void Stop();

    // Hooks the threads of the window under the pointer, the foreground
    // window and the window holding the mouse capture, those that hold no
    // hook of this set yet; sweeps when a sweep is due. The timer calls it;
    // a caller may too (the controller at each look).
    void Probe();

    // Drops the threads that ended, then hooks every thread of this
    // architecture that owns a window and holds no hook of this set yet: a
    // walk of every window, children included. Start's; a caller may too.
    void Rescan();

    bool Running() const { return install_ != nullptr; }
    bool Holds(DWORD threadId) const;
    ThreadHookStats Stats() const;
    // The Windows error of Start's failure, 0 when there was none.
    DWORD Error() const { return error_; }

private:
    struct Tracked {
        HANDLE thread;  // keeps the id from going to a new thread; signalled when it ends
        HHOOK hook;     // null: a thread of the other architecture
        DWORD pid;
    };

    static void CALLBACK OnTimer(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
    static BOOL CALLBACK OnTopWindow(HWND hwnd, LPARAM self);
    static BOOL CALLBACK OnChildWindow(HWND hwnd, LPARAM self);

    // Which walk a window was found by.
    enum class Found { kScan, kProbe };
    // True when a thread of this set's architecture was hooked for it now.
    bool Consider(HWND hwnd, Found how);
    bool Track(DWORD tid, DWORD pid, HWND hwnd, bool byProbe);
    void DropEnded();
    void Refuse(DWORD tid, DWORD pid, bool byProbe, DWORD error);
    void Note(ThreadHookNote::What what, DWORD tid, DWORD pid, bool byProbe, DWORD error) const;
    void BeginPass();
    void EndPass();

    InstallThreadFn install_ = nullptr;
    ThreadHookOptions options_;
    UINT_PTR timer_ = 0;
    std::map<DWORD, Tracked> tracked_;
    std::map<DWORD, DWORD> refusedAt_;               // thread id -> the tick it was refused at
    std::map<DWORD, ProcessArchitecture> scanArch_;  // for one walk: process ids are reused
    HWND probed_[3] = {nullptr, nullptr, nullptr};   // what the last probe found known, so not asked again
    DWORD lastSweep_ = 0;
    POINT pointer_ = {0, 0};
    bool pointerKnown_ = false;
    HWND active_ = nullptr, capture_ = nullptr;
    DWORD lastPointer_ = 0;
    std::set<DWORD> unhookedInPass_;  // threads found beyond the bound in this walk or probe
    bool sweptInPass_ = false;        // the bound was met in this pass, and the ended were dropped
    UINT lookMessage_ = 0;
    DWORD self_ = 0;  // the set's own thread, never hooked
    ThreadHookStats stats_;
    DWORD error_ = 0;
};

}  // namespace tirvale
