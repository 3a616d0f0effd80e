// The reference the hook is measured against: a global mouse hook that does
// nothing but hand the event on. Installed by the benchmark in place of
// tirvale's, from a DLL of its own, so that Wine loads it into the target
// process and calls it there exactly as it does tirvale.dll.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

HINSTANCE g_self = nullptr;

LRESULT CALLBACK ChainMouseProc(int nCode, WPARAM wParam, LPARAM lParam) {
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstDll, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) g_self = hInstDll;
    return TRUE;
}

// Declared for callers in chain_hook.h.
extern "C" __declspec(dllexport) HHOOK ChainHookInstall(void) {
    return SetWindowsHookExA(WH_MOUSE, ChainMouseProc, g_self, 0);
}
