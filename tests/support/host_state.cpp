// The fake desktop's state and the helpers its operations share; see
// host_state.h.
#include "host_state.h"

#include <tirvale/record.h>

#include <algorithm>
#include <utility>

namespace hostdesk {

// BitmapFits reads this on each call, so a lowered limit refuses bitmaps from then on and leaves
// those already made alone.
std::atomic<uint64_t> g_maxBitmapBytes{kMaxBitmapBytes};

// Built on first use. It takes no lock, so callers hold desk.mu while they touch what it returns.
Desktop &Desk() {
    static Desktop desk;
    return desk;
}

std::atomic<uint64_t> g_calls[kOpCount];
std::atomic<bool> g_planned{false};
std::atomic<DWORD> g_clock{0};
std::atomic<LRESULT> g_chainResult{0};
std::atomic<HCURSOR> g_defaultCursor{nullptr};
std::atomic<HWND> g_underPointer{nullptr};
std::atomic<HWND> g_foreground{nullptr};
std::atomic<bool> g_hiddenByCount{false};
std::atomic<HCURSOR> g_cursorInForce{nullptr};
std::atomic<HWND> g_capture{nullptr};
std::atomic<bool> g_buttonHeld{false};
std::atomic<bool> g_frameInfoExported{true};
// The action beside this word is not atomic. Whoever swaps the word from its address to null owns
// the action and moves it out, so one arming runs it once even when threads race.
std::atomic<const volatile LONG *> g_releaseWord{nullptr};
std::function<void()> g_releaseAction;
std::atomic<const volatile LONG *> g_exchangeWord{nullptr};
std::function<void()> g_exchangeAction;
std::atomic<uint64_t> g_generation{1};
std::atomic<uint64_t> g_hookCallsInTarget{0};
std::atomic<uint64_t> g_hookCallsAcross{0};

namespace {
std::atomic<DWORD> g_nextThreadId{0x100};
thread_local ThreadState t_state;
}  // namespace

// Drawn on a thread's first call: 0x100, then 0x104, and so on. It is kept outside t_state, so a
// new generation does not change it.
DWORD ThreadId() {
    thread_local const DWORD id = g_nextThreadId.fetch_add(4);
    return id;
}

thread_local std::vector<ChainFrame> t_chains;
thread_local int t_insideDepth = 0;

// One thread cannot clear another's thread_local state, so each thread compares generations here
// and starts afresh on its first call after g_generation has moved.
ThreadState &Me() {
    const uint64_t gen = g_generation.load(std::memory_order_acquire);
    if (t_state.generation != gen) {
        t_state = ThreadState{};
        t_state.generation = gen;
    }
    return t_state;
}

// The position moves on before the hook runs, so a nested call with the same frame reaches the
// following link. With links {across, local} and next 0, the first is only counted, the second
// runs with next at 2, and a call from inside it returns g_chainResult.
LRESULT CallNextInFrame(ChainFrame &frame, int code, WPARAM wParam, LPARAM lParam) {
    // A marshalled call runs the hook on its installer's thread, and the
    // hook's own CallNextHookEx goes on down the chain from there: every
    // hook of this library chains, so the next link is reached either way.
    while (frame.next < frame.links.size() && frame.links[frame.next].acrossProcesses) {
        g_hookCallsAcross.fetch_add(1, std::memory_order_relaxed);
        ++frame.next;
    }
    if (frame.next >= frame.links.size()) return g_chainResult.load();
    const HOOKPROC proc = frame.links[frame.next++].proc;
    g_hookCallsInTarget.fetch_add(1, std::memory_order_relaxed);
    return proc(code, wParam, lParam);
}

int ProcessBits(Desktop &desk, DWORD pid) {
    auto it = desk.processBits.find(pid);
    return it == desk.processBits.end() ? 64 : it->second;
}

// A thread already marked ended keeps its record unchanged, so a late note cannot bring it back to
// life.
void NoteThread(Desktop &desk, DWORD tid, DWORD pid) {
    auto it = desk.threads.find(tid);
    if (it == desk.threads.end()) desk.threads.emplace(tid, ThreadRecord{pid, false});
    else if (!it->second.ended) it->second.pid = pid;
}

// Only queues, never calls a hook. The event range includes both ends, and an idProcess or
// idThread of 0 matches any.
void QueueWinEvent(Desktop &desk, DWORD event, HWND hwnd, DWORD tid, DWORD pid, LONG idObject) {
    for (const WinEventHook &h : desk.winEventHooks) {
        if (event < h.eventMin || event > h.eventMax) continue;
        if ((h.idProcess && h.idProcess != pid) || (h.idThread && h.idThread != tid)) continue;
        if ((h.flags & WINEVENT_SKIPOWNTHREAD) && h.owner == tid) continue;
        if ((h.flags & WINEVENT_SKIPOWNPROCESS) && h.ownerPid == pid) continue;
        desk.winEventQueues[h.owner].push_back({h.handle, h.proc, event, hwnd, tid, g_clock.load(), idObject});
    }
}

void RecomputePlanned(Desktop &desk) {
    bool any = false;
    for (const Plan &p : desk.plans) any = any || p.countdown || p.always || p.action;
    g_planned.store(any, std::memory_order_release);
}

// Call it without desk.mu held: once anything is planned it locks that mutex itself. With nothing
// planned it only counts.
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
            // A countdown of 3 lets two calls pass and fails the third; at 0 the plan no longer
            // fails calls.
            fail = --p.countdown == 0;
            if (fail) RecomputePlanned(desk);
        }
        action = p.action;
    }
    // Run from a copy after the lock is released, so the action can itself call operations that
    // lock the desk. It runs whether or not this call fails.
    if (action) action();
    return fail;
}

bool IsBitmapDepth(uint64_t bitsPixel) {
    switch (bitsPixel) {
        case 1: case 4: case 8: case 16: case 24: case 32: return true;
        default: return false;
    }
}

uint64_t RowBytes16(uint64_t width, uint64_t bitsPixel) {
    return TIRVALE_DeviceRowBytes(static_cast<uint32_t>(width), static_cast<uint32_t>(bitsPixel));
}
uint64_t RowBytes32(uint64_t width, uint64_t bitsPixel) {
    return TIRVALE_DibRowBytes(static_cast<uint32_t>(width), static_cast<uint32_t>(bitsPixel));
}

// The signs are tested before the casts, as -1 would turn into a huge unsigned size. *bytes is
// written only on success.
bool BitmapFits(int width, int height, int bitsPixel, uint64_t *bytes) {
    if (width <= 0 || height <= 0 || bitsPixel <= 0 || !IsBitmapDepth(static_cast<uint64_t>(bitsPixel))) return false;
    const uint64_t total =
        RowBytes16(static_cast<uint64_t>(width), static_cast<uint64_t>(bitsPixel)) * static_cast<uint64_t>(height);
    if (total > g_maxBitmapBytes.load()) return false;
    *bytes = total;
    return true;
}

std::optional<Bitmap> BuildBitmap(int width, int height, int bitsPixel, const std::vector<uint8_t> &bits) {
    uint64_t bytes = 0;
    if (!BitmapFits(width, height, bitsPixel, &bytes)) return std::nullopt;
    Bitmap bm{width, height, bitsPixel, std::vector<uint8_t>(static_cast<size_t>(bytes), 0)};
    // Short input leaves the remaining bytes zero; surplus input is dropped.
    std::copy_n(bits.begin(), std::min(bits.size(), bm.bits.size()), bm.bits.begin());
    return bm;
}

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

// The pointer is good only until the bitmap is erased, so use it under the same lock as the
// lookup.
const Bitmap *FindBitmap(Desktop &desk, const void *handle) {
    auto it = desk.bitmaps.find(Key(handle));
    return it == desk.bitmaps.end() ? nullptr : &it->second;
}

namespace internal {
bool EnterOp(Op op) { return Enter(op); }
DWORD CurrentPid() { return Me().pid; }
// A depth rather than a flag, so leaving a nested operation does not end the outer one.
Inside::Inside() { ++t_insideDepth; }
Inside::~Inside() { --t_insideDepth; }
}  // namespace internal

}  // namespace hostdesk
