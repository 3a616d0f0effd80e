// The fake desktop's state: its objects, counts, fault plans and per-thread
// state, and the helpers that its operations (host_user32.cpp,
// host_gdi32.cpp, host_kernel32.cpp) and its test-control API
// (host_control.cpp) share. Tests use host_desktop.h.
//
// Bitmaps hold their bits in GetBitmapBits layout. The screen is 32 bits per
// pixel (B, G, R, A bytes), as GDI reports for a 24-bit X display.
#pragma once

#include "host_desktop.h"
#include "host_internal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace hostdesk {

constexpr size_t kOpCount = static_cast<size_t>(Op::kCount);

// The largest bitmap the fake will make. A real desktop fails such requests
// for lack of memory; here it keeps a record with absurd sizes from taking
// the test machine down.
constexpr uint64_t kMaxBitmapBytes = 64u << 20;
extern std::atomic<uint64_t> g_maxBitmapBytes;

struct Plan {
    unsigned countdown = 0;  // fail when it reaches 0 from 1
    bool always = false;
    std::function<void()> action;
};

struct WinEventHook {
    HWINEVENTHOOK handle;
    DWORD eventMin;
    DWORD eventMax;
    WINEVENTPROC proc;
    DWORD idProcess;
    DWORD idThread;
    DWORD flags;
    DWORD owner;  // the thread that set it, to which its events are queued
    DWORD ownerPid;
};

struct QueuedEvent {
    HWINEVENTHOOK hook;
    WINEVENTPROC proc;
    DWORD event;
    HWND hwnd;
    DWORD eventThread;
    DWORD time;
    LONG idObject;
};

struct Timer {
    DWORD owner;
    UINT_PTR id;
    UINT ms;
    TIMERPROC proc;
    DWORD due;
};

struct ThreadRecord {
    DWORD pid;
    bool ended;
};

// What a handle from OpenProcess or OpenThread stands for.
struct KernelObject {
    bool thread;
    DWORD id;
};

struct Desktop {
    std::mutex mu;
    uintptr_t nextHandle = 0x10000;  // never reset: handles are never reused
    std::map<uintptr_t, Bitmap> bitmaps;
    std::map<uintptr_t, Cursor> cursors;
    std::set<uintptr_t> dcs;
    std::set<uintptr_t> refusingPosts;  // windows UIPI shields from the caller
    std::map<uintptr_t, DWORD> windows;  // owning process
    std::map<uintptr_t, DWORD> windowThreads;  // the thread that made it
    std::map<uintptr_t, uintptr_t> windowParents;  // 0 for a top-level window
    std::map<DWORD, ThreadRecord> threads;  // every thread that made a window or entered a process
    std::map<DWORD, int> processBits;       // 64 unless set
    std::map<uintptr_t, KernelObject> kernelHandles;
    std::vector<WinEventHook> winEventHooks;
    std::map<DWORD, std::vector<QueuedEvent>> winEventQueues;  // by owning thread
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 0x7000;
    std::vector<Hook> hooks;
    std::vector<Message> posted;
    Plan plans[kOpCount];

    uintptr_t NewHandle() {
        nextHandle += 0x10;
        return nextHandle;
    }
};

Desktop &Desk();

extern std::atomic<uint64_t> g_calls[kOpCount];
// Set while any plan or action exists, so that calls in the common case
// take no lock (the concurrency tests would otherwise serialise on it).
extern std::atomic<bool> g_planned;
extern std::atomic<DWORD> g_clock;
extern std::atomic<LRESULT> g_chainResult;
extern std::atomic<HCURSOR> g_defaultCursor;
extern std::atomic<HWND> g_underPointer;
extern std::atomic<HWND> g_foreground;
extern std::atomic<bool> g_hiddenByCount;
extern std::atomic<HCURSOR> g_cursorInForce;
extern std::atomic<HWND> g_capture;
extern std::atomic<bool> g_buttonHeld;
extern std::atomic<bool> g_frameInfoExported;
extern std::atomic<const volatile LONG *> g_releaseWord;
extern std::function<void()> g_releaseAction;  // written only while g_releaseWord is null
extern std::atomic<const volatile LONG *> g_exchangeWord;
extern std::function<void()> g_exchangeAction;  // written only while g_exchangeWord is null
// Bumped by Reset; thread state from an older generation reads as fresh.
extern std::atomic<uint64_t> g_generation;
extern std::atomic<uint64_t> g_hookCallsInTarget;
extern std::atomic<uint64_t> g_hookCallsAcross;

struct ThreadState {
    uint64_t generation = 0;
    bool hasCursor = false;
    HCURSOR cursor = nullptr;
    DWORD pid = 1;
    std::optional<ChainCall> lastChain;
};

// The calling thread's state, fresh after each Reset.
ThreadState &Me();

// A thread id for each real thread, as GetCurrentThreadId reports it.
DWORD ThreadId();

// The hook chains of the mouse events this thread is delivering (nested when
// a hook proc delivers another event): the procs newest first, and the next
// one that CallNextHookEx runs.
struct ChainLink {
    HOOKPROC proc;
    bool acrossProcesses;  // installed by a process of the other architecture
};
struct ChainFrame {
    std::vector<ChainLink> links;
    size_t next;
};
// Runs the frame's next hook that runs in this thread, counting those of the
// other architecture passed on the way; past the end, the chain result.
LRESULT CallNextInFrame(ChainFrame &frame, int code, WPARAM wParam, LPARAM lParam);
extern thread_local std::vector<ChainFrame> t_chains;

// Depth of desktop operations on this thread's stack; see InsideDesktop.
extern thread_local int t_insideDepth;
struct InsideGuard {
    InsideGuard() { ++t_insideDepth; }
    ~InsideGuard() { --t_insideDepth; }
    InsideGuard(const InsideGuard &) = delete;
    InsideGuard &operator=(const InsideGuard &) = delete;
};

void RecomputePlanned(Desktop &desk);

// Counts the call, runs its action and tells whether it is to fail.
bool Enter(Op op);

inline uintptr_t Key(const void *handle) { return reinterpret_cast<uintptr_t>(handle); }

template <class H>
H AsHandle(uintptr_t key) {
    return reinterpret_cast<H>(key);
}

bool IsBitmapDepth(uint64_t bitsPixel);

// Row lengths come from the record's own rules: the fake must hand out rows
// exactly as the record stores them.
uint64_t RowBytes16(uint64_t width, uint64_t bitsPixel);
uint64_t RowBytes32(uint64_t width, uint64_t bitsPixel);

// Sizes that make a bitmap of at most g_maxBitmapBytes, or none.
bool BitmapFits(int width, int height, int bitsPixel, uint64_t *bytes);

// A bitmap object (not yet a handle) in GetBitmapBits layout, from bits that
// are zero padded or cut to size.
std::optional<Bitmap> BuildBitmap(int width, int height, int bitsPixel, const std::vector<uint8_t> &bits);

// Add an object under the lock already held.
HBITMAP AddBitmap(Desktop &desk, Bitmap bm);
HCURSOR AddCursor(Desktop &desk, Cursor c);

const Bitmap *FindBitmap(Desktop &desk, const void *handle);

// Under the lock: the architecture of a process, the thread's record (made
// on first use), and the WinEvents that the making of window hwnd queues.
int ProcessBits(Desktop &desk, DWORD pid);
void NoteThread(Desktop &desk, DWORD tid, DWORD pid);
void QueueWinEvent(Desktop &desk, DWORD event, HWND hwnd, DWORD tid, DWORD pid, LONG idObject = OBJID_WINDOW);

}  // namespace hostdesk
