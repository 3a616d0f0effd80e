// The fake desktop's test-control API (host_desktop.h): making objects,
// setting what the desktop reports, planning faults, and counting calls and
// live objects.
#include "host_state.h"

#include <utility>

namespace hostdesk {

bool InsideDesktop() { return t_insideDepth > 0; }

const char *OpName(Op op) {
    static const char *const kNames[kOpCount] = {
        "SetWindowsHookExA", "UnhookWindowsHookEx", "CallNextHookEx", "GetCursor",     "GetIconInfo",
        "CreateIconIndirect", "DestroyCursor",      "PostMessageA",   "GetDC",         "ReleaseDC",
        "GetWindowThreadProcessId", "GetObjectA",   "GetBitmapBits",  "CreateBitmap",  "CreateCompatibleBitmap",
        "SetDIBits",          "DeleteObject",       "GetCurrentProcessId", "GetTickCount",
        "InterlockedCompareExchange", "CreateDIBSection", "IsWindow", "GetCursorPos", "WindowFromPoint",
        "RegisterWindowMessageA", "ProcessIdToSessionId", "OpenSessionSection", "GetForegroundWindow",
        "GetCursorInfo", "GetDIBits", "CursorFrameInfo", "GetCursorFrameInfo"};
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
    g_frameInfoExported.store(true);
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

HCURSOR MakeAnimatedCursor(const std::vector<HCURSOR> &frames, const std::vector<DWORD> &rates) {
    if (frames.empty() || frames.size() != rates.size()) return nullptr;
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    auto first = desk.cursors.find(Key(frames[0]));
    if (first == desk.cursors.end()) return nullptr;
    for (HCURSOR f : frames)
        if (!desk.cursors.count(Key(f))) return nullptr;
    Cursor c = first->second;
    c.steps = frames;
    c.rates = rates;
    return AddCursor(desk, std::move(c));
}

void SetCursorFrameInfoExported(bool exported) { g_frameInfoExported = exported; }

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
