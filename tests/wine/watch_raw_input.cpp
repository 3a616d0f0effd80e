// watch_raw_input: an application that takes raw input for the whole
// generic-desktop page (RIDEV_PAGEONLY, usage 0) embeds the component. A
// process has one target per usage, and a usage registered on its own takes
// precedence over the page it belongs to, so a registration of the mouse or
// the keyboard by the watch would take the application's own input from it.
// The watch must register neither, and leave the application's page as it
// was, during the watch and after Stop.
//
// It prints RESULT page=0|1 watch_usages=N page_after=0|1 and exits 0 when
// the watch took no usage of the page and the page stood; 2 when the
// platform refused the application's own registration (nothing to show).
#include <tirvale/watch/cursor_watch.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void OnChange(void *, const uint8_t *, size_t) {}

std::vector<RAWINPUTDEVICE> Registered() {
    UINT count = 0;
    if (GetRegisteredRawInputDevices(nullptr, &count, sizeof(RAWINPUTDEVICE)) == static_cast<UINT>(-1) || !count)
        return {};
    std::vector<RAWINPUTDEVICE> devices(count);
    const UINT got = GetRegisteredRawInputDevices(devices.data(), &count, sizeof(RAWINPUTDEVICE));
    if (got == static_cast<UINT>(-1)) return {};
    devices.resize(got);
    return devices;
}

// The application's page registration, to its window, is there.
bool PageStands(HWND app) {
    for (const RAWINPUTDEVICE &d : Registered())
        if (d.usUsagePage == 1 && d.usUsage == 0 && d.hwndTarget == app) return true;
    return false;
}

// Registrations of the mouse (2) or the keyboard (6) on their own.
int UsagesTaken() {
    int n = 0;
    for (const RAWINPUTDEVICE &d : Registered()) n += d.usUsagePage == 1 && (d.usUsage == 2 || d.usUsage == 6);
    return n;
}

}  // namespace

int main() {
    WNDCLASSW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"tv-raw-input";
    RegisterClassW(&wc);
    HWND app = CreateWindowExW(0, wc.lpszClassName, L"tv-raw-input", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               wc.hInstance, nullptr);
    if (!app) return 3;
    RAWINPUTDEVICE page = {1, 0, RIDEV_PAGEONLY | RIDEV_INPUTSINK, app};
    const bool registered = RegisterRawInputDevices(&page, 1, sizeof page) != FALSE;
    const bool pageBefore = registered && PageStands(app);
    if (!pageBefore) {
        std::printf("RESULT page=0 (the platform refused the page: error %lu)\n", GetLastError());
        return 2;
    }

    tirvale::CursorWatch watch;
    tirvale::CursorWatchConfig config;
    config.onChange = OnChange;
    config.startBridge = false;
    if (!watch.Start(config)) {
        std::printf("START failed: %ls\n", watch.Error());
        return 3;
    }
    const int taken = UsagesTaken();
    const bool pageDuring = PageStands(app);
    watch.Stop();
    const bool pageAfter = PageStands(app);
    std::printf("RESULT page=%d watch_usages=%d page_during=%d page_after=%d\n", pageBefore ? 1 : 0, taken,
                pageDuring ? 1 : 0, pageAfter ? 1 : 0);
    std::fflush(stdout);
    return taken == 0 && pageDuring && pageAfter ? 0 : 1;
}
