// The references the hook is measured against: global hooks that do nothing
// but hand the event on, one of each kind tirvale could use (WH_MOUSE, called
// before WM_SETCURSOR; WH_GETMESSAGE, called as the thread retrieves any
// message). Installed by the benchmark in place of tirvale's, from a DLL of
// their own, so that Wine loads them into the target process and calls them
// there exactly as it does tirvale.dll.
//
// The counting variants, never timed, tell what each kind sees of the mouse
// in a target: how many calls, and whether the thread had a cursor yet at the
// first one (the reason for the first-event rule of the hidden pointer).
#include "win_api.h"

#include "chain_hook.h"

namespace {

HINSTANCE g_self = nullptr;
ChainCounts g_counts = {0, 0, -1, -1};  // per process: the DLL's data is not shared

LRESULT CALLBACK ChainMouseProc(int nCode, WPARAM wParam, LPARAM lParam) {
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

LRESULT CALLBACK ChainGetMessageProc(int nCode, WPARAM wParam, LPARAM lParam) {
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

bool IsMouseMessage(UINT m) {
    return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCXBUTTONDBLCLK);
}

LRESULT CALLBACK CountMouseProc(int nCode, WPARAM wParam, LPARAM lParam) {
    if (nCode == HC_ACTION && ++g_counts.mouseCalls == 1) g_counts.mouseFirstNoCursor = GetCursor() == nullptr;
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

LRESULT CALLBACK CountGetMessageProc(int nCode, WPARAM wParam, LPARAM lParam) {
    const MSG *m = reinterpret_cast<const MSG *>(lParam);
    if (nCode == HC_ACTION && wParam == PM_REMOVE && m && IsMouseMessage(m->message) &&
        ++g_counts.retrievals == 1)
        g_counts.retrievalFirstNoCursor = GetCursor() == nullptr;
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstDll, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) g_self = hInstDll;
    return TRUE;
}

extern "C" __declspec(dllexport) HHOOK ChainHookInstall(int kind, int counting) {
    HOOKPROC proc = kind == WH_MOUSE ? (counting ? CountMouseProc : ChainMouseProc)
                                     : (counting ? CountGetMessageProc : ChainGetMessageProc);
    return SetWindowsHookExA(kind, proc, g_self, 0);
}

extern "C" __declspec(dllexport) void ChainHookCounts(ChainCounts *out) { *out = g_counts; }
