// The fake desktop of the host build: every operation of host_types.h works
// on objects kept here, and the test-control API below builds desktops,
// injects faults and inspects what the library did.
//
// One desktop per test binary. Everything is thread-safe: the hook runs on
// many threads at once in the concurrency tests. Per-thread state (the
// thread's cursor, its fake process id, its last chained call) starts fresh
// after each Reset, also in threads that outlive it.
#pragma once

#include "host_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace hostdesk {

// Every operation of host_types.h, for fault injection and call counts.
enum class Op {
    SetWindowsHookExA,
    UnhookWindowsHookEx,
    CallNextHookEx,
    GetCursor,
    GetIconInfo,
    CreateIconIndirect,
    DestroyCursor,
    PostMessageA,
    GetDC,
    ReleaseDC,
    GetWindowThreadProcessId,
    GetObjectA,
    GetBitmapBits,
    CreateBitmap,
    CreateCompatibleBitmap,
    SetDIBits,
    DeleteObject,
    GetCurrentProcessId,  // counted; cannot fail
    GetTickCount,         // counted; cannot fail
    InterlockedCompareExchange,  // counted; cannot fail, runs no OnCall action
    CreateDIBSection,
    IsWindow,
    GetCursorPos,
    WindowFromPoint,
    RegisterWindowMessageA,
    ProcessIdToSessionId,
    OpenSessionSection,  // the session's named block (session_section.h)
    GetForegroundWindow,
    GetCursorInfo,
    EnumWindows,
    EnumChildWindows,
    SetWinEventHook,
    UnhookWinEvent,
    SetTimer,
    KillTimer,
    OpenProcess,
    OpenThread,
    CloseHandle,
    WaitForSingleObject,
    IsWow64Process,
    GetGUIThreadInfo,
    OpenLabelledSection,  // a section with a mandatory label (session_section.h)
    GetDIBits,
    CursorFrameInfo,     // the run-time look-up of GetCursorFrameInfo; failing, it is missing
    GetCursorFrameInfo,
    HoldSessionSection,  // a session section held open without a view (session_section.h)
    kCount
};
const char *OpName(Op op);

// A fresh desktop: no bitmaps, cursors, device contexts, windows, hooks or
// messages; call counts zero; failures and actions cleared; clock 0; chain
// result 0; no default cursor; every thread back in process 1 with no cursor
// of its own. Handles are never reused, not even across Resets, so a stale
// handle from an earlier test is dead rather than someone else's object.
void Reset();

// ---- Bitmaps -------------------------------------------------------------

// A bitmap as GetBitmapBits delivers it: rows top to bottom, each padded to
// a whole number of 16-bit words.
struct Bitmap {
    int width = 0;
    int height = 0;
    int bitsPixel = 0;
    std::vector<uint8_t> bits;
};

// The largest bitmap the fake makes, in bytes (64 MB after Reset); bigger
// requests fail as a real desktop fails them for lack of memory.
void SetMaxBitmapBytes(uint64_t bytes);

// Bytes of one GetBitmapBits row.
size_t BitmapRowBytes(int width, int bitsPixel);
// Bytes of one device-independent row (padded to 32 bits), as SetDIBits reads.
size_t DibRowBytes(int width, int bitsPixel);

// A live bitmap (the caller deletes it with DeleteObject). bits in
// GetBitmapBits layout; shorter input is padded with zeros, longer is cut.
// Depths 1, 4, 8, 16, 24 and 32; null for anything else or a size <= 0.
HBITMAP MakeBitmap(int width, int height, int bitsPixel, const std::vector<uint8_t> &bits = {});
std::optional<Bitmap> ReadBitmap(HBITMAP hbm);

// ---- Cursors -------------------------------------------------------------

struct Cursor {
    BOOL fIcon = FALSE;
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    std::optional<Bitmap> mask;
    std::optional<Bitmap> color;
    // An animated cursor's steps: each one's frame cursor and rate; empty
    // for a still cursor.
    std::vector<HCURSOR> steps;
    std::vector<DWORD> rates;
};

// A live cursor holding copies of the given bitmaps, which stay the caller's.
// Unlike CreateIconIndirect this accepts a null mask, to build cursors the
// platform never hands out. Null if a non-null handle is not a live bitmap.
HCURSOR MakeCursor(DWORD xHotspot, DWORD yHotspot, HBITMAP mask, HBITMAP color);
// A monochrome cursor of width x height pixels: no colour bitmap and a
// double-height 1-bpp mask, AND rows on top, XOR rows below. maskBits holds
// both halves in GetBitmapBits layout (zero padded).
HCURSOR MakeMonoCursor(int width, int height, DWORD xHotspot, DWORD yHotspot, const std::vector<uint8_t> &maskBits);
// A colour cursor: a width x height 1-bpp mask and a 32-bpp colour bitmap.
HCURSOR MakeColorCursor(int width, int height, DWORD xHotspot, DWORD yHotspot, const std::vector<uint8_t> &maskBits,
                         const std::vector<uint8_t> &colorBits);
std::optional<Cursor> ReadCursor(HCURSOR cursor);
// Windows' SetSystemCursor(picture, id): the system cursor keeps its handle
// and takes the picture (bitmaps, hot spot, steps) of picture, which is
// destroyed. A process holding the handle finds a new picture under it, and
// is told nothing. Wine's SetSystemCursor is a stub that changes nothing;
// this models Windows. False unless both are live cursors.
bool SetSystemCursor(HCURSOR systemCursor, HCURSOR picture);
// An animated cursor stepping through frames (live cursors, which stay the
// caller's) at rates in jiffies, one per step: GetIconInfo gives frame 0's
// bitmaps, and GetCursorFrameInfo each step's frame cursor, its rate and the
// count of steps. Null unless there are as many rates as frames and every
// frame is a live cursor.
HCURSOR MakeAnimatedCursor(const std::vector<HCURSOR> &frames, const std::vector<DWORD> &rates);
// Whether user32 exports GetCursorFrameInfo (it does after Reset); where it
// does not, the look-up gives null.
void SetCursorFrameInfoExported(bool exported);

// What GetCursor gives: the calling thread's cursor once it set one, else
// the desktop-wide default (null until set).
void SetThreadCursor(HCURSOR cursor);
void ClearThreadCursor();
void SetDefaultCursor(HCURSOR cursor);

// ---- Windows, processes, clock --------------------------------------------

// A live top-level window owned by process pid, made by the calling thread.
// Every window made tells the WinEvent hooks that want EVENT_OBJECT_CREATE.
HWND MakeWindow(DWORD pid);
// A child of parent, made by the calling thread (any thread may make a child
// of another thread's window): EnumWindows does not list it,
// EnumChildWindows of any of its ancestors does.
HWND MakeChildWindow(HWND parent, DWORD pid);
// Destroys the window and its children.
bool DestroyWindow(HWND hwnd);

// The process the calling thread runs in, as GetCurrentProcessId reports it.
// Default 1.
void SetCurrentProcess(DWORD pid);

// The architecture of a process, as IsWow64Process reports it on 64-bit
// Windows: 32 for a 32-bit (WOW64) process, 64 (the default) for a native
// one. It decides where a hook runs (RetrieveMessage).
void SetProcessArchitecture(DWORD pid, int bits);

// The calling thread ends: its windows are destroyed, the hooks it set and
// those set on it go (Windows removes both with the thread), so do its
// WinEvent hooks and timers, and every handle to it is signalled. Its id is
// never given to another thread here.
void EndThread();

// The calling thread pumps its queue: the out-of-context WinEvents queued to
// it are delivered in order, then each of its timers that is due by the fake
// clock runs once. Returns the number of callbacks made.
size_t PumpMessages();

// The fake clock behind GetTickCount; wraps like the real one.
void SetTickCount(DWORD ms);
void AdvanceTickCount(DWORD ms);

// ---- Hooks ---------------------------------------------------------------

struct Hook {
    HHOOK handle;
    int idHook;
    HOOKPROC proc;
    HINSTANCE hmod;
    DWORD threadId;
    DWORD pid;  // process that installed it
    DWORD installerThread;
};
std::vector<Hook> Hooks();  // oldest first

struct ChainCall {
    HHOOK hhk;
    int code;
    WPARAM wParam;
    LPARAM lParam;
};
// The calling thread's last CallNextHookEx, if any since Reset (with hooks
// nested in one event, the innermost).
std::optional<ChainCall> LastChainCall();
// What the end of the chain returns: CallNextHookEx past the last installed
// hook, or outside MouseEvent.
void SetChainResult(LRESULT result);

// The calling thread retrieves msg, as GetMessage or PeekMessage (removal
// PM_REMOVE or PM_NOREMOVE) would: the message goes to the newest
// WH_GETMESSAGE proc, and each proc's CallNextHookEx runs the next one,
// nested, as on the real desktop. A proc that does not chain ends the chain.
// The procs may rewrite *msg. Returns the newest proc's result (with no hook
// installed, the chain result).
//
// The chain is that of 64-bit Windows, not Wine's: the hooks set on the
// calling thread come first, newest first, then the global ones. A hook
// installed by a process of the calling process's architecture runs here,
// in the target. One installed by a process of the other architecture
// cannot be loaded here, so Windows runs it on the thread that installed
// it, and this retrieval waits for that thread: the fake does not run it,
// counts one hook call across processes, and goes on down the chain as the
// marshalled call would. (Under Wine such a hook is simply not called, and
// the chain stops there: PLATFORM-NOTES, "Hooks across architectures".)
LRESULT RetrieveMessage(MSG *msg, int code = HC_ACTION, WPARAM removal = PM_REMOVE);
// Hook calls since Reset or ResetCalls that ran in the retrieving thread, and
// those that would have run on the installing thread of another process.
uint64_t HookCallsInTarget();
uint64_t HookCallsAcrossProcesses();

// One mouse message for target, retrieved on the calling thread.
LRESULT MouseEvent(HWND target, int code = HC_ACTION, WPARAM msg = WM_MOUSEMOVE);

// What WindowFromPoint gives, wherever the pointer (null after Reset).
void SetWindowUnderPointer(HWND hwnd);
// The foreground window (null after Reset), and whether the pointer is
// hidden by a display count below zero, as GetCursorInfo reports it (not
// after Reset). GetWindowThreadProcessId gives each window the thread id of
// the thread that made it.
void SetForegroundWindow(HWND hwnd);
void SetPointerHiddenByCount(bool hidden);
// The cursor in force on the desktop, whichever process set it, as
// GetCursorInfo reports it to every thread; null (after Reset) reports the
// calling thread's own. Its handle reads (GetIconInfo) in any process, as on
// Windows; under Wine a cursor of another process does not (error 1402),
// which a handle the fake does not know models.
void SetCursorInForce(HCURSOR cursor);
// A window of a process above the caller's integrity (an elevated one, seen
// from a medium controller): PostMessageA to it fails with
// ERROR_ACCESS_DENIED, as UIPI refuses it on Windows. Until Reset.
void RefusePostsTo(HWND hwnd);
// The window that holds the mouse capture (a drag: the button went down in
// it and is held), as GetGUIThreadInfo reports it for the foreground
// thread; null after Reset.
void SetCaptureWindow(HWND hwnd);
// The left mouse button is down (GetAsyncKeyState); up after Reset.
void SetButtonHeld(bool held);

// ---- Sessions and the named block ------------------------------------------

// The session a process runs in, as ProcessIdToSessionId reports it and as
// OpenSessionSection keys its sections (1 unless set).
void SetProcessSession(DWORD pid, DWORD session);
// A section of that name in that session made by someone else (another user,
// or a lesser process): opening or making it fails with ERROR_ACCESS_DENIED.
void SquatSection(DWORD session, const wchar_t *name);
// A process's mandatory integrity level (SECURITY_MANDATORY_MEDIUM_RID
// unless set), as ProcessIntegrityLevel reports it. Labelled sections
// (OpenLabelledSection) follow Windows' rules for it: a label no higher than
// its maker's level, and no write access for a process below the label.
void SetProcessIntegrity(DWORD pid, DWORD level);
// Sections made and not yet closed by every view, in all sessions.
size_t LiveSections();
// Pages of a view (page-aligned, as a mapped view is) that hold memory: those
// written since it was made. The section's other pages cost nothing.
size_t SectionPagesTouched(const void *view, size_t bytes);

// ---- Posted messages -------------------------------------------------------

struct Message {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Message> Posted();      // in posting order
std::vector<Message> TakePosted();  // the same, and empties the queue
void ClearPosted();

// ---- Faults and call counts --------------------------------------------------

// The nth next call of op fails (1: the very next), once. Plans for different
// operations stand side by side, so a pair of failures is two calls of this.
void FailCall(Op op, unsigned nth = 1);
// Every call of op fails until ClearFailures or Reset.
void FailAlways(Op op);
void ClearFailures();
// action runs at the start of each call of op, before the operation does
// anything, on the calling thread and outside the desktop's lock (it may call
// the desktop and the library).
// An empty action removes it. Actions last until ClearActions or Reset.
void OnCall(Op op, std::function<void()> action);
void ClearActions();
// action runs once, on the calling thread, at the start of the next
// InterlockedCompareExchange that would store 0 into word (the release of a
// lock word), before the exchange is made. Cleared by Reset.
void OnRelease(const volatile LONG *word, std::function<void()> action);
// action runs once, on the calling thread, at the start of the next
// InterlockedExchange on word, before the exchange is made: the moment
// between what the caller read before and what it stores. Cleared by Reset.
void OnExchange(const volatile LONG *word, std::function<void()> action);

// Calls since Reset or ResetCalls, failed ones included.
uint64_t Calls(Op op);
uint64_t TotalCalls();
void ResetCalls();

// True while the calling thread is inside one of the operations above. The
// fake allocates where the platform would not (GetIconInfo copies vectors),
// so an allocation count of the library's own code skips these.
bool InsideDesktop();

// ---- Live objects --------------------------------------------------------------

size_t LiveBitmaps();
size_t LiveDCs();
size_t LiveCursors();
size_t LiveHooks();
size_t LiveWindows();
size_t LiveKernelHandles();  // from OpenProcess and OpenThread
size_t LiveWinEventHooks();
size_t LiveTimers();

}  // namespace hostdesk
