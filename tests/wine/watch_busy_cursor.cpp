// watch_busy_cursor: a window of another process whose thread sets the busy
// cursor and then works for 2.5 s without taking messages (not long enough
// to count as hung). Its look goes untaken, so the component's fallback reads
// the cursor in force from the controller. Under Wine that read of another
// process's cursor fails (GetIconInfo, error 1402): the watch must then
// report nothing, and in particular never the hidden pointer; on Windows it
// reports the busy cursor.
//
// Run without arguments it is the controller, and starts itself with the
// argument "window" as the other process. Prints RESULT and exits 0 when no
// wrong change was told, 2 when the window never got going.
#include <tirvale/watch/cursor_watch.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

constexpr wchar_t kWorking[] = L"tv-busy-cursor-working";
constexpr wchar_t kDone[] = L"tv-busy-cursor-done";

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void Pump(int rounds) {
    MSG m;
    for (int i = 0; i < rounds; ++i) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
}

int Window() {
    HANDLE working = OpenEventW(EVENT_MODIFY_STATE, FALSE, kWorking);
    HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, kDone);
    if (!working || !done) return 1;
    WNDCLASSW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"tv-busy";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"tv-busy", WS_POPUP | WS_VISIBLE, 100, 100, 300, 300,
                             nullptr, nullptr, wc.hInstance, nullptr);
    if (!w) return 1;
    SetForegroundWindow(w);
    SetCursorPos(250, 250);
    Pump(40);
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    SetEvent(working);
    Sleep(2500);  // works: no message is taken
    SetEvent(done);
    DestroyWindow(w);
    return 0;
}

volatile LONG g_busy = 0;
volatile LONG g_changes = 0;
volatile LONG g_busyChanges = 0;
volatile LONG g_busyHidden = 0;

void OnChange(void *, const uint8_t *record, size_t bytes) {
    InterlockedIncrement(&g_changes);
    if (!g_busy) return;
    InterlockedIncrement(&g_busyChanges);
    const CursorRecord *r = reinterpret_cast<const CursorRecord *>(record);
    if (bytes >= CURSOR_HEADER_BYTES && !(r->wFlags & (CRF_MASK | CRF_COLOR))) InterlockedIncrement(&g_busyHidden);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "window") == 0) return Window();

    HANDLE working = CreateEventW(nullptr, TRUE, FALSE, kWorking);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, kDone);
    tirvale::CursorWatch watch;
    tirvale::CursorWatchConfig config;
    config.onChange = OnChange;
    config.lookPeriodMs = 50;
    if (!working || !done || !watch.Start(config)) {
        std::printf("START failed: %ls\n", watch.Error());
        return 3;
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t command[MAX_PATH + 16];
    std::swprintf(command, MAX_PATH + 16, L"\"%ls\" window", self);
    STARTUPINFOW si;
    std::memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 3;

    MSG m;
    auto pumpUntil = [&](HANDLE event, DWORD ms) {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            HANDLE both[2] = {event, pi.hProcess};
            const DWORD r = MsgWaitForMultipleObjects(2, both, FALSE, 20, QS_ALLINPUT);
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            if (r == WAIT_OBJECT_0 || r == WAIT_OBJECT_0 + 1) return r == WAIT_OBJECT_0;
        }
        return false;
    };
    const bool going = pumpUntil(working, 15000);
    InterlockedExchange(&g_busy, 1);
    // What the fallback sees from here: the handle in force, and whether it
    // reads in this process.
    CURSORINFO info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    DWORD readError = 0;
    if (going && GetCursorInfo(&info) && info.hCursor) {
        ICONINFO icon;
        if (GetIconInfo(info.hCursor, &icon)) {
            if (icon.hbmMask) DeleteObject(icon.hbmMask);
            if (icon.hbmColor) DeleteObject(icon.hbmColor);
        } else {
            readError = GetLastError();
        }
    }
    if (going) pumpUntil(done, 5000);
    InterlockedExchange(&g_busy, 0);
    watch.Stop();
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::printf("RESULT changes=%ld busy_changes=%ld busy_hidden=%ld read_error=%lu\n", static_cast<long>(g_changes),
                static_cast<long>(g_busyChanges), static_cast<long>(g_busyHidden),
                static_cast<unsigned long>(readError));
    std::fflush(stdout);
    if (!going) return 2;
    // A cursor the controller cannot read is no change at all.
    if (readError && g_busyChanges) return 1;
    return g_busyHidden ? 1 : 0;
}
