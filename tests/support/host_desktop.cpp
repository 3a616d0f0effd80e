// The fake desktop: the operations of host_types.h over objects of our own,
// written from what the library relies on of each operation.
//
// Bitmaps hold their bits in GetBitmapBits layout. The screen is 32 bits per
// pixel (B, G, R, A bytes), as GDI reports for a 24-bit X display. Every call
// that takes bits from the caller reads exactly the bytes its arguments
// describe, in one block, so that AddressSanitizer sees any short buffer.
#include "host_desktop.h"
#include "host_internal.h"

#include <tirvale/record.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace hostdesk {
namespace {

constexpr size_t kOpCount = static_cast<size_t>(Op::kCount);

// The largest bitmap the fake will make. A real desktop fails such requests
// for lack of memory; here it keeps a record with absurd sizes from taking
// the test machine down.
constexpr uint64_t kMaxBitmapBytes = 64u << 20;
std::atomic<uint64_t> g_maxBitmapBytes{kMaxBitmapBytes};

struct Plan {
    unsigned countdown = 0;  // fail when it reaches 0 from 1
    bool always = false;
    std::function<void()> action;
};

struct Desktop {
    std::mutex mu;
    uintptr_t nextHandle = 0x10000;  // never reset: handles are never reused
    std::map<uintptr_t, Bitmap> bitmaps;
    std::map<uintptr_t, Cursor> cursors;
    std::set<uintptr_t> dcs;
    std::map<uintptr_t, DWORD> windows;  // owning process
    std::map<uintptr_t, DWORD> windowThreads;  // the thread that made it
    std::vector<Hook> hooks;
    std::vector<Message> posted;
    Plan plans[kOpCount];

    uintptr_t NewHandle() {
        nextHandle += 0x10;
        return nextHandle;
    }
};

Desktop &Desk() {
    static Desktop desk;
    return desk;
}

std::atomic<uint64_t> g_calls[kOpCount];
// Set while any plan or action exists, so that calls in the common case
// take no lock (the concurrency tests would otherwise serialise on it).
std::atomic<bool> g_planned{false};
std::atomic<DWORD> g_clock{0};
std::atomic<LRESULT> g_chainResult{0};
std::atomic<HCURSOR> g_defaultCursor{nullptr};
std::atomic<HWND> g_underPointer{nullptr};
std::atomic<HWND> g_foreground{nullptr};
std::atomic<bool> g_hiddenByCount{false};
std::atomic<DWORD> g_nextThreadId{0x100};
std::atomic<const volatile LONG *> g_releaseWord{nullptr};
std::function<void()> g_releaseAction;  // written only while g_releaseWord is null
// Bumped by Reset; thread state from an older generation reads as fresh.
std::atomic<uint64_t> g_generation{1};

struct ThreadState {
    uint64_t generation = 0;
    bool hasCursor = false;
    HCURSOR cursor = nullptr;
    DWORD pid = 1;
    std::optional<ChainCall> lastChain;
};
thread_local ThreadState t_state;

// A thread id for each real thread, as GetCurrentThreadId reports it.
DWORD ThreadId() {
    thread_local const DWORD id = g_nextThreadId.fetch_add(4);
    return id;
}

// The hook chains of the mouse events this thread is delivering (nested when
// a hook proc delivers another event): the procs newest first, and the next
// one that CallNextHookEx runs.
struct ChainFrame {
    std::vector<HOOKPROC> procs;
    size_t next;
};
thread_local std::vector<ChainFrame> t_chains;

// Depth of desktop operations on this thread's stack; see InsideDesktop.
thread_local int t_insideDepth = 0;
struct InsideGuard {
    InsideGuard() { ++t_insideDepth; }
    ~InsideGuard() { --t_insideDepth; }
    InsideGuard(const InsideGuard &) = delete;
    InsideGuard &operator=(const InsideGuard &) = delete;
};

ThreadState &Me() {
    const uint64_t gen = g_generation.load(std::memory_order_acquire);
    if (t_state.generation != gen) {
        t_state = ThreadState{};
        t_state.generation = gen;
    }
    return t_state;
}

void RecomputePlanned(Desktop &desk) {
    bool any = false;
    for (const Plan &p : desk.plans) any = any || p.countdown || p.always || p.action;
    g_planned.store(any, std::memory_order_release);
}

// Counts the call, runs its action and tells whether it is to fail.
bool Enter(Op op) {
    g_calls[static_cast<size_t>(op)].fetch_add(1, std::memory_order_relaxed);
    if (!g_planned.load(std::memory_order_acquire)) return false;
    std::function<void()> action;
    bool fail = false;
    {
        Desktop &desk = Desk();
        std::lock_guard<std::mutex> lock(desk.mu);
        Plan &p = desk.plans[static_cast<size_t>(op)];
        if (p.always) {
            fail = true;
        } else if (p.countdown) {
            fail = --p.countdown == 0;
            if (fail) RecomputePlanned(desk);
        }
        action = p.action;
    }
    if (action) action();
    return fail;
}

uintptr_t Key(const void *handle) { return reinterpret_cast<uintptr_t>(handle); }

template <class H>
H AsHandle(uintptr_t key) {
    return reinterpret_cast<H>(key);
}

bool IsBitmapDepth(uint64_t bitsPixel) {
    switch (bitsPixel) {
        case 1: case 4: case 8: case 16: case 24: case 32: return true;
        default: return false;
    }
}

// Row lengths come from the record's own rules: the fake must hand out rows
// exactly as the record stores them.
uint64_t RowBytes16(uint64_t width, uint64_t bitsPixel) {
    return TIRVALE_DeviceRowBytes(static_cast<uint32_t>(width), static_cast<uint32_t>(bitsPixel));
}
uint64_t RowBytes32(uint64_t width, uint64_t bitsPixel) {
    return TIRVALE_DibRowBytes(static_cast<uint32_t>(width), static_cast<uint32_t>(bitsPixel));
}

// Sizes that make a bitmap of at most g_maxBitmapBytes, or none.
bool BitmapFits(int width, int height, int bitsPixel, uint64_t *bytes) {
    if (width <= 0 || height <= 0 || bitsPixel <= 0 || !IsBitmapDepth(static_cast<uint64_t>(bitsPixel))) return false;
    const uint64_t total =
        RowBytes16(static_cast<uint64_t>(width), static_cast<uint64_t>(bitsPixel)) * static_cast<uint64_t>(height);
    if (total > g_maxBitmapBytes.load()) return false;
    *bytes = total;
    return true;
}

// A bitmap object (not yet a handle) in GetBitmapBits layout, from bits that
// are zero padded or cut to size.
std::optional<Bitmap> BuildBitmap(int width, int height, int bitsPixel, const std::vector<uint8_t> &bits) {
    uint64_t bytes = 0;
    if (!BitmapFits(width, height, bitsPixel, &bytes)) return std::nullopt;
    Bitmap bm{width, height, bitsPixel, std::vector<uint8_t>(static_cast<size_t>(bytes), 0)};
    std::copy_n(bits.begin(), std::min(bits.size(), bm.bits.size()), bm.bits.begin());
    return bm;
}

// Adds a bitmap under the lock already held.
HBITMAP AddBitmap(Desktop &desk, Bitmap bm) {
    const uintptr_t key = desk.NewHandle();
    desk.bitmaps.emplace(key, std::move(bm));
    return AsHandle<HBITMAP>(key);
}

HCURSOR AddCursor(Desktop &desk, Cursor c) {
    const uintptr_t key = desk.NewHandle();
    desk.cursors.emplace(key, std::move(c));
    return AsHandle<HCURSOR>(key);
}

const Bitmap *FindBitmap(Desktop &desk, const void *handle) {
    auto it = desk.bitmaps.find(Key(handle));
    return it == desk.bitmaps.end() ? nullptr : &it->second;
}

// Reads a 32-bit-padded DIB row pixel by pixel into B, G, R, A.
struct DibReader {
    const uint8_t *row;
    int bitsPixel;
    const RGBQUAD *table;
    size_t entries;

    void Pixel(int x, uint8_t *out) const {
        const size_t ux = static_cast<size_t>(x);
        switch (bitsPixel) {
            case 32:
                std::memcpy(out, row + 4 * ux, 4);
                return;
            case 24:
                out[0] = row[3 * ux];
                out[1] = row[3 * ux + 1];
                out[2] = row[3 * ux + 2];
                out[3] = 0;
                return;
            case 16: {
                // 5-5-5, top bit unused; each field widened so 31 becomes 255.
                const unsigned v = static_cast<unsigned>(row[2 * ux]) | (static_cast<unsigned>(row[2 * ux + 1]) << 8);
                const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                out[0] = static_cast<uint8_t>((b << 3) | (b >> 2));
                out[1] = static_cast<uint8_t>((g << 3) | (g >> 2));
                out[2] = static_cast<uint8_t>((r << 3) | (r >> 2));
                out[3] = 0;
                return;
            }
            default: {
                // Palette depths: pixels packed from the high bit of each byte.
                const size_t bit = ux * static_cast<size_t>(bitsPixel);
                const unsigned shift = static_cast<unsigned>(8 - bitsPixel - static_cast<int>(bit % 8));
                const size_t index = (row[bit / 8] >> shift) & ((1u << bitsPixel) - 1);
                if (index < entries) {
                    out[0] = table[index].rgbBlue;
                    out[1] = table[index].rgbGreen;
                    out[2] = table[index].rgbRed;
                } else {
                    out[0] = out[1] = out[2] = 0;
                }
                out[3] = 0;
                return;
            }
        }
    }
};

}  // namespace

bool InsideDesktop() { return t_insideDepth > 0; }

namespace internal {
bool EnterOp(Op op) { return Enter(op); }
DWORD CurrentPid() { return Me().pid; }
Inside::Inside() { ++t_insideDepth; }
Inside::~Inside() { --t_insideDepth; }
}  // namespace internal

const char *OpName(Op op) {
    static const char *const kNames[kOpCount] = {
        "SetWindowsHookExA", "UnhookWindowsHookEx", "CallNextHookEx", "GetCursor",     "GetIconInfo",
        "CreateIconIndirect", "DestroyCursor",      "PostMessageA",   "GetDC",         "ReleaseDC",
        "GetWindowThreadProcessId", "GetObjectA",   "GetBitmapBits",  "CreateBitmap",  "CreateCompatibleBitmap",
        "SetDIBits",          "DeleteObject",       "GetCurrentProcessId", "GetTickCount",
        "InterlockedCompareExchange", "CreateDIBSection", "IsWindow", "GetCursorPos", "WindowFromPoint",
        "RegisterWindowMessageA", "ProcessIdToSessionId", "OpenSessionSection", "GetForegroundWindow",
        "GetCursorInfo"};
    const size_t i = static_cast<size_t>(op);
    return i < kOpCount ? kNames[i] : "?";
}

void Reset() {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    desk.bitmaps.clear();
    desk.cursors.clear();
    desk.dcs.clear();
    desk.windows.clear();
    desk.windowThreads.clear();
    desk.hooks.clear();
    desk.posted.clear();
    for (Plan &p : desk.plans) p = Plan{};
    g_planned.store(false, std::memory_order_release);
    for (auto &c : g_calls) c.store(0, std::memory_order_relaxed);
    g_clock.store(0);
    g_chainResult.store(0);
    g_maxBitmapBytes.store(kMaxBitmapBytes);
    g_defaultCursor.store(nullptr);
    g_underPointer.store(nullptr);
    g_foreground.store(nullptr);
    g_hiddenByCount.store(false);
    g_releaseWord.store(nullptr);
    g_releaseAction = nullptr;
    internal::ResetSessions();
    g_generation.fetch_add(1, std::memory_order_acq_rel);
}

void SetMaxBitmapBytes(uint64_t bytes) { g_maxBitmapBytes.store(bytes); }

size_t BitmapRowBytes(int width, int bitsPixel) {
    if (width <= 0 || bitsPixel <= 0) return 0;
    return static_cast<size_t>(RowBytes16(static_cast<uint64_t>(width), static_cast<uint64_t>(bitsPixel)));
}

size_t DibRowBytes(int width, int bitsPixel) {
    if (width <= 0 || bitsPixel <= 0) return 0;
    return static_cast<size_t>(RowBytes32(static_cast<uint64_t>(width), static_cast<uint64_t>(bitsPixel)));
}

HBITMAP MakeBitmap(int width, int height, int bitsPixel, const std::vector<uint8_t> &bits) {
    std::optional<Bitmap> bm = BuildBitmap(width, height, bitsPixel, bits);
    if (!bm) return nullptr;
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return AddBitmap(desk, std::move(*bm));
}

std::optional<Bitmap> ReadBitmap(HBITMAP hbm) {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    const Bitmap *bm = FindBitmap(desk, hbm);
    if (!bm) return std::nullopt;
    return *bm;
}

HCURSOR MakeCursor(DWORD xHotspot, DWORD yHotspot, HBITMAP mask, HBITMAP colour) {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    Cursor c;
    c.xHotspot = xHotspot;
    c.yHotspot = yHotspot;
    if (mask) {
        const Bitmap *bm = FindBitmap(desk, mask);
        if (!bm) return nullptr;
        c.mask = *bm;
    }
    if (colour) {
        const Bitmap *bm = FindBitmap(desk, colour);
        if (!bm) return nullptr;
        c.colour = *bm;
    }
    return AddCursor(desk, std::move(c));
}

HCURSOR MakeMonoCursor(int width, int height, DWORD xHotspot, DWORD yHotspot, const std::vector<uint8_t> &maskBits) {
    if (height <= 0 || height > (1 << 29)) return nullptr;
    Cursor c;
    c.xHotspot = xHotspot;
    c.yHotspot = yHotspot;
    c.mask = BuildBitmap(width, 2 * height, 1, maskBits);
    if (!c.mask) return nullptr;
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return AddCursor(desk, std::move(c));
}

HCURSOR MakeColourCursor(int width, int height, DWORD xHotspot, DWORD yHotspot, const std::vector<uint8_t> &maskBits,
                         const std::vector<uint8_t> &colourBits) {
    Cursor c;
    c.xHotspot = xHotspot;
    c.yHotspot = yHotspot;
    c.mask = BuildBitmap(width, height, 1, maskBits);
    c.colour = BuildBitmap(width, height, 32, colourBits);
    if (!c.mask || !c.colour) return nullptr;
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return AddCursor(desk, std::move(c));
}

std::optional<Cursor> ReadCursor(HCURSOR cursor) {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    auto it = desk.cursors.find(Key(cursor));
    if (it == desk.cursors.end()) return std::nullopt;
    return it->second;
}

void SetThreadCursor(HCURSOR cursor) {
    ThreadState &me = Me();
    me.hasCursor = true;
    me.cursor = cursor;
}

void ClearThreadCursor() {
    ThreadState &me = Me();
    me.hasCursor = false;
    me.cursor = nullptr;
}

void SetDefaultCursor(HCURSOR cursor) { g_defaultCursor.store(cursor); }

HWND MakeWindow(DWORD pid) {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    const uintptr_t key = desk.NewHandle();
    desk.windows.emplace(key, pid);
    desk.windowThreads.emplace(key, ThreadId());
    return AsHandle<HWND>(key);
}

bool DestroyWindow(HWND hwnd) {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    desk.windowThreads.erase(Key(hwnd));
    return desk.windows.erase(Key(hwnd)) == 1;
}

void SetCurrentProcess(DWORD pid) { Me().pid = pid; }

void SetTickCount(DWORD ms) { g_clock.store(ms); }
void AdvanceTickCount(DWORD ms) { g_clock.fetch_add(ms); }

std::vector<Hook> Hooks() {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.hooks;
}

std::optional<ChainCall> LastChainCall() { return Me().lastChain; }

void SetChainResult(LRESULT result) { g_chainResult.store(result); }

LRESULT RetrieveMessage(MSG *msg, int code, WPARAM removal) {
    ChainFrame frame{{}, 1};
    {
        Desktop &desk = Desk();
        std::lock_guard<std::mutex> lock(desk.mu);
        for (auto it = desk.hooks.rbegin(); it != desk.hooks.rend(); ++it)
            if (it->idHook == WH_GETMESSAGE) frame.procs.push_back(it->proc);
    }
    if (frame.procs.empty()) return g_chainResult.load();
    const HOOKPROC first = frame.procs[0];
    t_chains.push_back(std::move(frame));
    const LRESULT result = first(code, removal, reinterpret_cast<LPARAM>(msg));
    t_chains.pop_back();
    return result;
}

LRESULT MouseEvent(HWND target, int code, WPARAM msg) {
    MSG m = {target, static_cast<UINT>(msg), 0, 0, 0, {100, 100}};
    return RetrieveMessage(&m, code, PM_REMOVE);
}

void SetWindowUnderPointer(HWND hwnd) { g_underPointer.store(hwnd); }
void SetForegroundWindow(HWND hwnd) { g_foreground.store(hwnd); }
void SetPointerHiddenByCount(bool hidden) { g_hiddenByCount.store(hidden); }

std::vector<Message> Posted() {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.posted;
}

std::vector<Message> TakePosted() {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    std::vector<Message> out;
    out.swap(desk.posted);
    return out;
}

void ClearPosted() { TakePosted(); }

void FailCall(Op op, unsigned nth) {
    if (op >= Op::kCount || nth == 0) return;
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    desk.plans[static_cast<size_t>(op)].countdown = nth;
    RecomputePlanned(desk);
}

void FailAlways(Op op) {
    if (op >= Op::kCount) return;
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    desk.plans[static_cast<size_t>(op)].always = true;
    RecomputePlanned(desk);
}

void ClearFailures() {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    for (Plan &p : desk.plans) {
        p.countdown = 0;
        p.always = false;
    }
    RecomputePlanned(desk);
}

void OnCall(Op op, std::function<void()> action) {
    if (op >= Op::kCount) return;
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    desk.plans[static_cast<size_t>(op)].action = std::move(action);
    RecomputePlanned(desk);
}

void OnRelease(const volatile LONG *word, std::function<void()> action) {
    g_releaseWord.store(nullptr);
    g_releaseAction = std::move(action);
    g_releaseWord.store(word);
}

void ClearActions() {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    for (Plan &p : desk.plans) p.action = nullptr;
    RecomputePlanned(desk);
}

uint64_t Calls(Op op) {
    if (op >= Op::kCount) return 0;
    return g_calls[static_cast<size_t>(op)].load(std::memory_order_relaxed);
}

uint64_t TotalCalls() {
    uint64_t total = 0;
    for (const auto &c : g_calls) total += c.load(std::memory_order_relaxed);
    return total;
}

void ResetCalls() {
    for (auto &c : g_calls) c.store(0, std::memory_order_relaxed);
}

size_t LiveBitmaps() {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.bitmaps.size();
}

size_t LiveDCs() {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.dcs.size();
}

size_t LiveCursors() {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.cursors.size();
}

size_t LiveHooks() {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.hooks.size();
}

size_t LiveWindows() {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.windows.size();
}

}  // namespace hostdesk

using hostdesk::Desk;
using hostdesk::Enter;
using hostdesk::Op;

// ---- User-interface services ------------------------------------------------

HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::SetWindowsHookExA) || !lpfn) return nullptr;
    const DWORD pid = hostdesk::Me().pid;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    HHOOK handle = hostdesk::AsHandle<HHOOK>(desk.NewHandle());
    desk.hooks.push_back({handle, idHook, lpfn, hmod, dwThreadId, pid});
    return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::UnhookWindowsHookEx)) return FALSE;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    auto it = std::find_if(desk.hooks.begin(), desk.hooks.end(), [hhk](const hostdesk::Hook &h) { return h.handle == hhk; });
    if (it == desk.hooks.end()) return FALSE;
    desk.hooks.erase(it);
    return TRUE;
}

// Inside MouseEvent this runs the next hook of the chain, whatever handle it
// is given (the platform ignores it); past the last hook, or outside an
// event, the result is the configured one of the rest of the chain.
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
    HOOKPROC next = nullptr;
    {
        const hostdesk::InsideGuard inside;
        const bool fail = Enter(Op::CallNextHookEx);
        hostdesk::Me().lastChain = hostdesk::ChainCall{hhk, nCode, wParam, lParam};
        if (fail) return 0;
        if (!hostdesk::t_chains.empty()) {
            hostdesk::ChainFrame &frame = hostdesk::t_chains.back();
            if (frame.next < frame.procs.size()) next = frame.procs[frame.next++];
        }
        if (!next) return hostdesk::g_chainResult.load();
    }
    // The next hook is the library's code again, not the desktop's.
    return next(nCode, wParam, lParam);
}

HCURSOR GetCursor(void) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetCursor)) return nullptr;
    const hostdesk::ThreadState &me = hostdesk::Me();
    return me.hasCursor ? me.cursor : hostdesk::g_defaultCursor.load();
}

// Hands out fresh copies of the cursor's bitmaps, which the caller deletes.
// On failure the structure is left as it was.
BOOL GetIconInfo(HICON hIcon, ICONINFO *piconinfo) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetIconInfo) || !piconinfo) return FALSE;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    auto it = desk.cursors.find(hostdesk::Key(hIcon));
    if (it == desk.cursors.end()) return FALSE;
    const hostdesk::Cursor &c = it->second;
    ICONINFO info;
    info.fIcon = c.fIcon;
    info.xHotspot = c.xHotspot;
    info.yHotspot = c.yHotspot;
    info.hbmMask = c.mask ? hostdesk::AddBitmap(desk, *c.mask) : nullptr;
    info.hbmColor = c.colour ? hostdesk::AddBitmap(desk, *c.colour) : nullptr;
    *piconinfo = info;
    return TRUE;
}

// Needs a live mask; the colour bitmap is optional. Both are copied. (Wine 8
// does not check the mask and makes a cursor even of a deleted one; nothing
// relies on either answer.)
HICON CreateIconIndirect(ICONINFO *piconinfo) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::CreateIconIndirect) || !piconinfo) return nullptr;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    const hostdesk::Bitmap *mask = hostdesk::FindBitmap(desk, piconinfo->hbmMask);
    if (!mask) return nullptr;
    const hostdesk::Bitmap *colour = nullptr;
    if (piconinfo->hbmColor) {
        colour = hostdesk::FindBitmap(desk, piconinfo->hbmColor);
        if (!colour) return nullptr;
    }
    hostdesk::Cursor c;
    c.fIcon = piconinfo->fIcon;
    c.xHotspot = piconinfo->xHotspot;
    c.yHotspot = piconinfo->yHotspot;
    c.mask = *mask;
    if (colour) c.colour = *colour;
    return hostdesk::AddCursor(desk, std::move(c));
}

BOOL DestroyCursor(HCURSOR hCursor) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::DestroyCursor)) return FALSE;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.cursors.erase(hostdesk::Key(hCursor)) == 1 ? TRUE : FALSE;
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::PostMessageA)) return FALSE;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    if (!desk.windows.count(hostdesk::Key(hWnd))) return FALSE;
    desk.posted.push_back({hWnd, Msg, wParam, lParam});
    return TRUE;
}

// A null window is the screen; a live window gets a context too.
HDC GetDC(HWND hWnd) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetDC)) return nullptr;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    if (hWnd && !desk.windows.count(hostdesk::Key(hWnd))) return nullptr;
    const uintptr_t key = desk.NewHandle();
    desk.dcs.insert(key);
    return hostdesk::AsHandle<HDC>(key);
}

int ReleaseDC(HWND /*hWnd*/, HDC hDC) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::ReleaseDC)) return 0;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.dcs.erase(hostdesk::Key(hDC)) == 1 ? 1 : 0;
}

// The thread id is made up from the handle: only its being non-zero matters.
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD *lpdwProcessId) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetWindowThreadProcessId)) return 0;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    auto it = desk.windows.find(hostdesk::Key(hWnd));
    if (it == desk.windows.end()) return 0;
    if (lpdwProcessId) *lpdwProcessId = it->second;
    return desk.windowThreads.at(it->first);
}

// No desktop window and no hung thread on the fake desktop.
HWND GetDesktopWindow(void) { return nullptr; }
BOOL IsHungAppWindow(HWND) { return FALSE; }

HWND GetForegroundWindow(void) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetForegroundWindow)) return nullptr;
    return hostdesk::g_foreground.load();
}

BOOL GetCursorInfo(CURSORINFO *pci) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetCursorInfo) || !pci || pci->cbSize != sizeof(CURSORINFO)) return FALSE;
    const hostdesk::ThreadState &me = hostdesk::Me();
    pci->flags = hostdesk::g_hiddenByCount.load() ? 0 : CURSOR_SHOWING;
    pci->hCursor = me.hasCursor ? me.cursor : hostdesk::g_defaultCursor.load();
    pci->ptScreenPos = {100, 100};
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::IsWindow)) return FALSE;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.windows.count(hostdesk::Key(hWnd)) ? TRUE : FALSE;
}

BOOL GetCursorPos(POINT *lpPoint) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetCursorPos) || !lpPoint) return FALSE;
    *lpPoint = {100, 100};
    return TRUE;
}

// The window set with SetWindowUnderPointer, wherever the point.
HWND WindowFromPoint(POINT) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::WindowFromPoint)) return nullptr;
    return hostdesk::g_underPointer.load();
}

// The same number for the same name in every process, from 0xC000 up.
UINT RegisterWindowMessageA(const char *lpString) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::RegisterWindowMessageA) || !lpString || !*lpString) return 0;
    static std::mutex mu;
    static std::map<std::string, UINT> names;
    std::lock_guard<std::mutex> lock(mu);
    auto it = names.emplace(lpString, static_cast<UINT>(0xC000 + names.size())).first;
    return it->second;
}

// ---- Graphics services --------------------------------------------------------

// As on 64-bit Windows (and Wine x86_64): a size below sizeof(BITMAP) fails
// and fills nothing. A null buffer asks for the size.
int GetObjectA(HGDIOBJ h, int c, LPVOID pv) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetObjectA)) return 0;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    const hostdesk::Bitmap *bm = hostdesk::FindBitmap(desk, h);
    if (!bm) return 0;
    if (!pv) return static_cast<int>(sizeof(BITMAP));
    if (c < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP out;
    out.bmType = 0;
    out.bmWidth = bm->width;
    out.bmHeight = bm->height;
    out.bmWidthBytes = static_cast<LONG>(hostdesk::BitmapRowBytes(bm->width, bm->bitsPixel));
    out.bmPlanes = 1;
    out.bmBitsPixel = static_cast<WORD>(bm->bitsPixel);
    out.bmBits = nullptr;
    std::memcpy(pv, &out, sizeof out);
    return static_cast<int>(sizeof(BITMAP));
}

LONG GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetBitmapBits) || cb <= 0 || !lpvBits) return 0;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    const hostdesk::Bitmap *bm = hostdesk::FindBitmap(desk, hbit);
    if (!bm) return 0;
    const size_t n = std::min(bm->bits.size(), static_cast<size_t>(cb));
    std::memcpy(lpvBits, bm->bits.data(), n);
    return static_cast<LONG>(n);
}

HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void *lpBits) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::CreateBitmap) || nPlanes != 1 || nBitCount > 32) return nullptr;
    uint64_t bytes = 0;
    if (!hostdesk::BitmapFits(nWidth, nHeight, static_cast<int>(nBitCount), &bytes)) return nullptr;
    hostdesk::Bitmap bm{nWidth, nHeight, static_cast<int>(nBitCount), std::vector<uint8_t>(static_cast<size_t>(bytes), 0)};
    if (lpBits) std::memcpy(bm.bits.data(), lpBits, bm.bits.size());
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return hostdesk::AddBitmap(desk, std::move(bm));
}

// The screen's own format: 32 bits per pixel, all zero.
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::CreateCompatibleBitmap)) return nullptr;
    uint64_t bytes = 0;
    if (!hostdesk::BitmapFits(cx, cy, 32, &bytes)) return nullptr;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    if (!desk.dcs.count(hostdesk::Key(hdc))) return nullptr;
    return hostdesk::AddBitmap(desk, hostdesk::Bitmap{cx, cy, 32, std::vector<uint8_t>(static_cast<size_t>(bytes), 0)});
}

// A DIB section whose memory the caller writes. Only the form the library
// asks for is modelled: 32 bpp, BI_RGB, top-down, so that its memory is the
// bitmap's rows as GetBitmapBits gives them. The memory lives as long as the
// bitmap.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, void **ppvBits, HANDLE hSection, DWORD offset) {
    const hostdesk::InsideGuard inside;
    if (ppvBits) *ppvBits = nullptr;
    if (Enter(Op::CreateDIBSection) || !pbmi || usage != DIB_RGB_COLORS || hSection || offset) return nullptr;
    const BITMAPINFOHEADER &header = pbmi->bmiHeader;
    if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biCompression != BI_RGB ||
        header.biBitCount != 32 || header.biHeight >= 0 || header.biHeight == INT32_MIN)
        return nullptr;
    const int width = header.biWidth, height = -header.biHeight;
    uint64_t bytes = 0;
    if (!hostdesk::BitmapFits(width, height, 32, &bytes)) return nullptr;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    if (hdc && !desk.dcs.count(hostdesk::Key(hdc))) return nullptr;
    HBITMAP hbm = hostdesk::AddBitmap(desk, hostdesk::Bitmap{width, height, 32, std::vector<uint8_t>(static_cast<size_t>(bytes), 0)});
    if (ppvBits) *ppvBits = desk.bitmaps.find(hostdesk::Key(hbm))->second.bits.data();
    return hbm;
}

// Uncompressed DIB rows at 1, 4, 8, 16 (5-5-5), 24 and 32 bpp into a 32-bpp
// bitmap. Scan lines count from the bottom of the image whichever way the DIB
// runs, and the bits hold lines start .. start+lines-1 in the DIB's own
// order: bottom-up, bits row i is line start+i; top-down, bits row i lies
// above the next, so the block fills the image from row H-start-lines down.
// With start 0 and fewer lines than the image, a top-down block lands at the
// bottom. Pixels and rows beyond the bitmap are dropped. A first line at or
// past the DIB's height gives 0 here; Wine 8 answers such calls differently
// for each direction, and the library never makes them.
int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void *lpBits, const BITMAPINFO *lpbmi,
              UINT ColorUse) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::SetDIBits) || !lpBits || !lpbmi || ColorUse != DIB_RGB_COLORS) return 0;
    const BITMAPINFOHEADER header = lpbmi->bmiHeader;
    if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biCompression != BI_RGB) return 0;
    const int bitsPixel = header.biBitCount;
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN) return 0;
    if (!hostdesk::IsBitmapDepth(static_cast<uint64_t>(bitsPixel))) return 0;

    // The colour table follows the header: biClrUsed entries, or all that the
    // depth can index when it is 0.
    std::vector<RGBQUAD> table;
    if (bitsPixel <= 8) {
        const size_t full = size_t{1} << bitsPixel;
        const size_t entries = header.biClrUsed ? std::min<size_t>(header.biClrUsed, full) : full;
        table.resize(entries);
        std::memcpy(table.data(), reinterpret_cast<const uint8_t *>(lpbmi) + header.biSize, entries * sizeof(RGBQUAD));
    }

    const bool topDown = header.biHeight < 0;
    const uint64_t dibRows = topDown ? static_cast<uint64_t>(-static_cast<int64_t>(header.biHeight))
                                     : static_cast<uint64_t>(header.biHeight);
    if (start >= dibRows || cLines == 0) return 0;
    const uint64_t lines = std::min<uint64_t>(cLines, dibRows - start);
    const uint64_t stride = hostdesk::RowBytes32(static_cast<uint64_t>(header.biWidth), static_cast<uint64_t>(bitsPixel));
    if (stride * lines > hostdesk::kMaxBitmapBytes) return 0;
    std::vector<uint8_t> src(static_cast<size_t>(stride * lines));
    std::memcpy(src.data(), lpBits, src.size());

    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    if (hdc && !desk.dcs.count(hostdesk::Key(hdc))) return 0;
    auto it = desk.bitmaps.find(hostdesk::Key(hbm));
    if (it == desk.bitmaps.end() || it->second.bitsPixel != 32) return 0;
    hostdesk::Bitmap &bm = it->second;
    const size_t dstStride = hostdesk::BitmapRowBytes(bm.width, 32);
    const int pixels = std::min(header.biWidth, bm.width);
    for (uint64_t i = 0; i < lines; ++i) {
        const uint64_t row = topDown ? dibRows - start - lines + i : dibRows - 1 - (start + i);
        if (row >= static_cast<uint64_t>(bm.height)) continue;
        const hostdesk::DibReader reader{src.data() + i * stride, bitsPixel, table.data(), table.size()};
        uint8_t *dst = bm.bits.data() + static_cast<size_t>(row) * dstStride;
        for (int x = 0; x < pixels; ++x) reader.Pixel(x, dst + 4 * static_cast<size_t>(x));
    }
    return static_cast<int>(lines);
}

BOOL DeleteObject(HGDIOBJ ho) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::DeleteObject)) return FALSE;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.bitmaps.erase(hostdesk::Key(ho)) == 1 ? TRUE : FALSE;
}

// ---- System services -------------------------------------------------------------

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
