// thread_hooks.h: one hook of this architecture on every thread of the
// desktop that owns a window in a process of this architecture, and on no
// other thread.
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
// Threads are found two ways, both on the thread that called Start while it
// pumps messages: an out-of-context WinEvent hook on window creation (the
// event is queued to this thread; the thread that made the window does not
// wait for it), and a scan of every window, children included, at Start and
// every rescan period, which also catches what the events missed and drops
// the threads that ended.
//
// Threads: Start, Rescan, Stop and the destructor run on one thread, which
// must pump messages (the WinEvents and the rescan timer arrive there). Each
// thread may hold several sets.
#pragma once

#include "win_api.h"

#include <tirvale/tirvale.h>

#include <cstddef>
#include <map>

namespace tirvale {

// TIRVALE_InstallThread of the DLL this set installs for.
using InstallThreadFn = HHOOK(TIRVALE_CALL *)(DWORD threadId);

// One thing the set did to a thread, for a log.
struct ThreadHookNote {
    enum What { kHooked, kEnded, kRefused } what;
    DWORD threadId;
    DWORD processId;
    bool byEvent;  // kHooked, kRefused: at a window's creation event, not a scan
    DWORD error;   // kRefused: the Windows error, when there was one
};

struct ThreadHookOptions {
    // The rescan period, in milliseconds: the longest a thread whose
    // window's creation event was lost waits for its hook, and a thread that
    // ended for its handle to be closed. 0: 250.
    unsigned rescanMs = 250;
    // The most threads the set keeps, hooked or of the other architecture;
    // the threads it finds beyond that are left without a hook (overLimit
    // counts them) until others end. Each costs one thread handle.
    size_t maxThreads = 8192;
    // Told of each thread hooked, dropped or refused, on the set's thread;
    // may be null. It must not start or stop the set.
    void (*onNote)(void *context, const ThreadHookNote &note) = nullptr;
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
    unsigned long byEvent = 0;     // hooks set when a window's creation was told
    unsigned long byScan = 0;      // hooks set by a scan (Start's included)
    unsigned long ended = 0;       // threads dropped because they ended
    unsigned long refused = 0;     // threads left for now: not opened, unknown architecture, hook refused
    unsigned long overLimit = 0;   // threads found beyond maxThreads
    unsigned long scans = 0;
    bool events = false;           // the WinEvent hook is in place
};

class ThreadHookSet {
public:
    ThreadHookSet() = default;
    ThreadHookSet(const ThreadHookSet &) = delete;
    ThreadHookSet &operator=(const ThreadHookSet &) = delete;
    ~ThreadHookSet() { Stop(); }

    // Hooks the calling thread first: when that fails (the DLL's block
    // cannot be had, the platform refuses), Start fails with its error in
    // Error() and keeps nothing. Then sets the WinEvent hook (a set without
    // it works on scans alone), the rescan timer, and scans once. False too
    // when already running, install is null, or the timer cannot be set.
    bool Start(InstallThreadFn install, const ThreadHookOptions &options = ThreadHookOptions());

    // Removes every hook, the WinEvent hook and the timer. Safe when not
    // running and more than once.
    void Stop();

    // Drops the threads that ended, then hooks the threads of this
    // architecture that own a window and hold no hook of this set yet. The
    // timer calls it; a caller may too.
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

    static void CALLBACK OnWinEvent(HWINEVENTHOOK hook, DWORD event, HWND hwnd, LONG idObject, LONG idChild,
                                    DWORD eventThread, DWORD time);
    static void CALLBACK OnTimer(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
    static BOOL CALLBACK OnTopWindow(HWND hwnd, LPARAM self);
    static BOOL CALLBACK OnChildWindow(HWND hwnd, LPARAM self);

    void Consider(HWND hwnd, bool byEvent);
    bool Track(DWORD tid, DWORD pid, HWND hwnd, bool byEvent);
    void DropEnded();
    void Refuse(DWORD tid, DWORD pid, bool byEvent, DWORD error);
    void Note(ThreadHookNote::What what, DWORD tid, DWORD pid, bool byEvent, DWORD error) const;

    InstallThreadFn install_ = nullptr;
    ThreadHookOptions options_;
    HWINEVENTHOOK events_ = nullptr;
    UINT_PTR timer_ = 0;
    std::map<DWORD, Tracked> tracked_;
    std::map<DWORD, unsigned long> refusedUntil_;  // thread id -> the scan that tries it again
    std::map<DWORD, ProcessArchitecture> scanArch_;  // for one scan: process ids are reused
    ThreadHookStats stats_;
    DWORD error_ = 0;
};

}  // namespace tirvale
