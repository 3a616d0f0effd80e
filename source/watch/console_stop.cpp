// Ctrl-C, Ctrl-Break or a closed console (StopOnConsoleInterrupt): the
// console's thread posts to the delivering window, whose thread removes the
// hook at once and ends its loop.
#include "watch_impl.h"

namespace tirvale {

using namespace watch_detail;

namespace {

// The window the console handler posts to; written on the starting thread,
// read on the console's.
HWND volatile g_consoleWindow = nullptr;

BOOL WINAPI OnConsoleControl(DWORD) {
    HWND window = g_consoleWindow;
    if (!window) return FALSE;
    PostMessageW(window, kConsoleStopMsg, 0, 0);
    return TRUE;
}

}  // namespace

void watch_detail::ForgetConsoleWindow(HWND window) {
    if (g_consoleWindow == window && window) g_consoleWindow = nullptr;
}

// The hook goes at once, whatever the application's loop does next.
void CursorWatch::Impl::OnConsoleStop() {
    if (hookWindow) SendMessageW(hookWindow, kUninstallMsg, 0, 0);
    PostQuitMessage(0);
}

bool StopOnConsoleInterrupt(CursorWatch *watch) {
    if (!watch || !watch->Running()) return false;
    g_consoleWindow = watch->Window();
    return SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

}  // namespace tirvale
