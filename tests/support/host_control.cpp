// The fake desktop's test-control API (host_desktop.h): making objects,
// setting what the desktop reports, planning faults, and counting calls and
// live objects.
#include "host_state.h"

#include <algorithm>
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
        "GetCursorInfo", "EnumWindows", "EnumChildWindows", "SetWinEventHook", "UnhookWinEvent", "SetTimer",
        "KillTimer", "OpenProcess", "OpenThread", "CloseHandle", "WaitForSingleObject", "IsWow64Process", "GetGUIThreadInfo",
        "OpenLabelledSection", "GetDIBits", "CursorFrameInfo",
        "GetCursorFrameInfo", "HoldSessionSection"};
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
    desk.windowParents.clear();
    desk.threads.clear();
    desk.processBits.clear();
    desk.kernelHandles.clear();
    desk.winEventHooks.clear();
    desk.winEventQueues.clear();
    desk.timers.clear();
    desk.hooks.clear();
    desk.posted.clear();
    desk.refusingPosts.clear();
    for (Plan &p : desk.plans) p = Plan{};
    g_planned.store(false, std::memory_order_release);
    for (auto &c : g_calls) c.store(0, std::memory_order_relaxed);
    g_hookCallsInTarget.store(0);
    g_hookCallsAcross.store(0);
    g_clock.store(0);
    g_chainResult.store(0);
    g_maxBitmapBytes.store(kMaxBitmapBytes);
    g_defaultCursor.store(nullptr);
    g_underPointer.store(nullptr);
    g_foreground.store(nullptr);
    g_hiddenByCount.store(false);
    g_cursorInForce.store(nullptr);
    g_capture.store(nullptr);
    g_buttonHeld.store(false);
    g_frameInfoExported.store(true);
    g_releaseWord.store(nullptr);
    g_releaseAction = nullptr;
    g_exchangeWord.store(nullptr);
    g_exchangeAction = nullptr;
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

HCURSOR MakeCursor(DWORD xHotspot, DWORD yHotspot, HBITMAP mask, HBITMAP color) {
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
    if (color) {
        const Bitmap *bm = FindBitmap(desk, color);
        if (!bm) return nullptr;
        c.color = *bm;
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

HCURSOR MakeColorCursor(int width, int height, DWORD xHotspot, DWORD yHotspot, const std::vector<uint8_t> &maskBits,
                         const std::vector<uint8_t> &colorBits) {
    Cursor c;
    c.xHotspot = xHotspot;
    c.yHotspot = yHotspot;
    c.mask = BuildBitmap(width, height, 1, maskBits);
    c.color = BuildBitmap(width, height, 32, colorBits);
    if (!c.mask || !c.color) return nullptr;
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

bool SetSystemCursor(HCURSOR systemCursor, HCURSOR picture) {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    auto target = desk.cursors.find(Key(systemCursor));
    auto from = desk.cursors.find(Key(picture));
    if (target == desk.cursors.end() || from == desk.cursors.end() || target == from) return false;
    target->second = from->second;
    desk.cursors.erase(from);
    return true;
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

// As on Windows, a new shape raises EVENT_OBJECT_NAMECHANGE for OBJID_CURSOR
// to the out-of-context listeners (Wine raises none).
void SetThreadCursor(HCURSOR cursor) {
    ThreadState &me = Me();
    const bool changed = !me.hasCursor || me.cursor != cursor;
    me.hasCursor = true;
    me.cursor = cursor;
    if (!changed) return;
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    QueueWinEvent(desk, EVENT_OBJECT_NAMECHANGE, nullptr, ThreadId(), me.pid, OBJID_CURSOR);
}

void ClearThreadCursor() {
    ThreadState &me = Me();
    me.hasCursor = false;
    me.cursor = nullptr;
}

void SetDefaultCursor(HCURSOR cursor) { g_defaultCursor.store(cursor); }

namespace {
HWND AddWindow(uintptr_t parent, DWORD pid) {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    if (parent && !desk.windows.count(parent)) return nullptr;
    const uintptr_t key = desk.NewHandle();
    desk.windows.emplace(key, pid);
    desk.windowThreads.emplace(key, ThreadId());
    desk.windowParents.emplace(key, parent);
    NoteThread(desk, ThreadId(), pid);
    QueueWinEvent(desk, EVENT_OBJECT_CREATE, AsHandle<HWND>(key), ThreadId(), pid);
    return AsHandle<HWND>(key);
}

void EraseWindow(Desktop &desk, uintptr_t key) {
    std::vector<uintptr_t> children;
    for (const auto &w : desk.windowParents)
        if (w.second == key) children.push_back(w.first);
    for (uintptr_t child : children) EraseWindow(desk, child);
    desk.windowParents.erase(key);
    desk.windowThreads.erase(key);
    desk.windows.erase(key);
}
}  // namespace

HWND MakeWindow(DWORD pid) { return AddWindow(0, pid); }
HWND MakeChildWindow(HWND parent, DWORD pid) { return parent ? AddWindow(Key(parent), pid) : nullptr; }

bool DestroyWindow(HWND hwnd) {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    if (!desk.windows.count(Key(hwnd))) return false;
    EraseWindow(desk, Key(hwnd));
    return true;
}

void SetCurrentProcess(DWORD pid) {
    Me().pid = pid;
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    NoteThread(desk, ThreadId(), pid);
}

void SetProcessArchitecture(DWORD pid, int bits) {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    desk.processBits[pid] = bits;
}

void EndThread() {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    const DWORD me = ThreadId();
    std::vector<uintptr_t> mine;
    for (const auto &w : desk.windowThreads)
        if (w.second == me) mine.push_back(w.first);
    for (uintptr_t key : mine)
        if (desk.windows.count(key)) EraseWindow(desk, key);
    auto &hooks = desk.hooks;
    hooks.erase(std::remove_if(hooks.begin(), hooks.end(),
                               [me](const Hook &h) { return h.threadId == me || h.installerThread == me; }),
                hooks.end());
    auto &events = desk.winEventHooks;
    events.erase(std::remove_if(events.begin(), events.end(), [me](const WinEventHook &h) { return h.owner == me; }),
                 events.end());
    desk.winEventQueues.erase(me);
    auto &timers = desk.timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [me](const Timer &t) { return t.owner == me; }),
                 timers.end());
    auto it = desk.threads.find(me);
    if (it == desk.threads.end()) desk.threads.emplace(me, ThreadRecord{Me().pid, true});
    else it->second.ended = true;
}

size_t PumpMessages() {
    const DWORD me = ThreadId();
    std::vector<QueuedEvent> events;
    {
        Desktop &desk = Desk();
        std::lock_guard<std::mutex> lock(desk.mu);
        auto it = desk.winEventQueues.find(me);
        if (it != desk.winEventQueues.end()) events.swap(it->second);
    }
    size_t calls = 0;
    for (const QueuedEvent &e : events) {
        {
            // A hook removed by an earlier callback of this pump gets nothing more.
            Desktop &desk = Desk();
            std::lock_guard<std::mutex> lock(desk.mu);
            if (std::none_of(desk.winEventHooks.begin(), desk.winEventHooks.end(),
                             [&](const WinEventHook &h) { return h.handle == e.hook; }))
                continue;
        }
        e.proc(e.hook, e.event, e.hwnd, e.idObject, CHILDID_SELF, e.eventThread, e.time);
        ++calls;
    }
    std::vector<Timer> due;
    {
        Desktop &desk = Desk();
        std::lock_guard<std::mutex> lock(desk.mu);
        const DWORD now = g_clock.load();
        for (Timer &t : desk.timers)
            if (t.owner == me && static_cast<int32_t>(now - t.due) >= 0) {
                due.push_back(t);
                t.due = now + t.ms;
            }
    }
    for (const Timer &t : due) {
        {
            Desktop &desk = Desk();
            std::lock_guard<std::mutex> lock(desk.mu);
            if (std::none_of(desk.timers.begin(), desk.timers.end(),
                             [&](const Timer &x) { return x.owner == me && x.id == t.id; }))
                continue;
        }
        t.proc(nullptr, WM_TIMER, t.id, g_clock.load());
        ++calls;
    }
    return calls;
}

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
    ChainFrame frame{{}, 0};
    {
        Desktop &desk = Desk();
        std::lock_guard<std::mutex> lock(desk.mu);
        const DWORD me = ThreadId();
        const int bits = ProcessBits(desk, Me().pid);
        for (int pass = 0; pass < 2; ++pass) {
            // The thread's own hooks first, then the global ones.
            const DWORD wanted = pass == 0 ? me : 0;
            for (auto it = desk.hooks.rbegin(); it != desk.hooks.rend(); ++it)
                if (it->idHook == WH_GETMESSAGE && it->threadId == wanted)
                    frame.links.push_back({it->proc, ProcessBits(desk, it->pid) != bits});
        }
    }
    if (frame.links.empty()) return g_chainResult.load();
    t_chains.push_back(std::move(frame));
    const LRESULT result = CallNextInFrame(t_chains.back(), code, removal, reinterpret_cast<LPARAM>(msg));
    t_chains.pop_back();
    return result;
}

uint64_t HookCallsInTarget() { return g_hookCallsInTarget.load(); }
uint64_t HookCallsAcrossProcesses() { return g_hookCallsAcross.load(); }

LRESULT MouseEvent(HWND target, int code, WPARAM msg) {
    MSG m = {target, static_cast<UINT>(msg), 0, 0, 0, {100, 100}};
    return RetrieveMessage(&m, code, PM_REMOVE);
}

void SetWindowUnderPointer(HWND hwnd) { g_underPointer.store(hwnd); }
void SetForegroundWindow(HWND hwnd) { g_foreground.store(hwnd); }
void SetPointerHiddenByCount(bool hidden) { g_hiddenByCount.store(hidden); }
void SetCursorInForce(HCURSOR cursor) { g_cursorInForce.store(cursor); }
void SetCaptureWindow(HWND hwnd) { g_capture.store(hwnd); }
void SetButtonHeld(bool held) { g_buttonHeld.store(held); }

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

void RefusePostsTo(HWND hwnd) {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    desk.refusingPosts.insert(Key(hwnd));
}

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

void OnExchange(const volatile LONG *word, std::function<void()> action) {
    g_exchangeWord.store(nullptr);
    g_exchangeAction = std::move(action);
    g_exchangeWord.store(word);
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
    g_hookCallsInTarget.store(0);
    g_hookCallsAcross.store(0);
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

namespace hostdesk {

size_t LiveKernelHandles() {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.kernelHandles.size();
}

size_t LiveWinEventHooks() {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.winEventHooks.size();
}

size_t LiveTimers() {
    Desktop &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.timers.size();
}

}  // namespace hostdesk
