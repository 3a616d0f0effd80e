// The README's controller, as a user writes it against tirvale::watch: the
// component and its 32-bit helper's starter, by their installed names, with
// tirvale_deploy putting tirvale.dll (and x86\) beside it. Without
// arguments it watches until Ctrl-C.
//
// `watcher --check off|running|unavailable` is the package test's short run:
// it starts the watch, lets the loop run for a moment, and says where the
// tirvale.dll it loaded lies and what the watch told of the other
// architecture. It exits 0 only when that DLL is the one beside this program
// and the state told is the one named (a 32-bit watch on 64-bit Windows:
// unavailable, saying that 64-bit windows are not watched).
#include <tirvale/watch/arch_bridge.h>
#include <tirvale/watch/cursor_watch.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

static void OnChange(void *, const uint8_t *record, size_t bytes) {
    std::printf("change: %zu bytes, wFlags %u\n", bytes, bytes >= 4 ? record[2] | record[3] << 8 : 0u);
}

namespace {

struct Seen {
    tirvale::BridgeState state = tirvale::BridgeState::kOff;
    std::wstring message;
};

void OnBridgeState(void *context, tirvale::BridgeState state, const wchar_t *message) {
    Seen *seen = static_cast<Seen *>(context);
    seen->state = state;
    seen->message = message ? message : L"";
}

std::wstring FolderOf(HMODULE module) {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(module, path, static_cast<DWORD>(sizeof path / sizeof path[0]));
    if (n == 0 || n >= sizeof path / sizeof path[0]) return L"";
    std::wstring folder(path, n);
    const size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"" : folder.substr(0, slash);
}

int Check(const wchar_t *expected) {
    Seen seen;
    tirvale::CursorWatch watch;
    tirvale::CursorWatchConfig config;
    config.onChange = OnChange;
    config.onBridgeState = OnBridgeState;
    config.context = &seen;
    if (!watch.Start(config)) {
        std::fwprintf(stderr, L"WATCHER no start: %ls\n", watch.Error());
        return 1;
    }
    // The helper's outcome is the first thing the callbacks hear, from this
    // loop; a moment of it is enough.
    SetTimer(nullptr, 0, 1000, nullptr);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_TIMER && m.hwnd == nullptr) break;
        DispatchMessageW(&m);
    }
    const HMODULE loaded = GetModuleHandleW(L"tirvale.dll");
    const std::wstring dll = loaded ? FolderOf(loaded) : L"";
    const std::wstring self = FolderOf(nullptr);
    watch.Stop();
    const wchar_t *state = L"off";
    if (seen.state == tirvale::BridgeState::kRunning) state = L"running";
    else if (seen.state == tirvale::BridgeState::kUnavailable) state = L"unavailable";
    else if (seen.state != tirvale::BridgeState::kOff) state = L"other";
    std::wprintf(L"WATCHER dll=%ls program=%ls bridge=%ls %ls\n", dll.c_str(), self.c_str(), state,
                 seen.message.c_str());
    if (dll.empty() || _wcsicmp(dll.c_str(), self.c_str()) != 0) {
        std::wprintf(L"WATCHER FAIL: tirvale.dll was not loaded from beside the program\n");
        return 1;
    }
    if (std::wcscmp(state, expected) != 0) {
        std::wprintf(L"WATCHER FAIL: the helper is %ls, not %ls\n", state, expected);
        return 1;
    }
    // A 32-bit watch on 64-bit Windows says why, once, and names what would.
    if (sizeof(void *) == 4 && seen.state == tirvale::BridgeState::kUnavailable &&
        seen.message.find(L"64-bit windows are not watched") == std::wstring::npos) {
        std::wprintf(L"WATCHER FAIL: a 32-bit watch on 64-bit Windows does not say that 64-bit windows go unwatched\n");
        return 1;
    }
    std::wprintf(L"WATCHER ok\n");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"--check") == 0) return Check(argv[2]);
    tirvale::CursorWatch watch;
    tirvale::CursorWatchConfig config;
    config.onChange = OnChange;
    config.lookPeriodMs = 100; /* 0: no looks */
    if (!watch.Start(config)) {
        std::fwprintf(stderr, L"%ls\n", watch.Error());
        return 1;
    }
    tirvale::StopOnConsoleInterrupt(&watch); /* Ctrl-C: hook removed, loop ends */
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    watch.Stop();
    return 0;
}
