// The shared block, the per-process state and the control exports.
#include "shared_block.h"

// Initial values are those of the image: they hold when the first process
// maps the library and last for as long as any process keeps it loaded.
TIRVALE_SHARED_SECTION SharedBlock g_shared = {
    nullptr,  // hwndNotify
    WM_USER,  // uNotifyMsg
    TRUE,     // fArmed
    {},       // cursorRecord: all zero, so cbRecord reads 0 before any capture
    0,        // wLastChecksum
    0,        // lCaptureLock
    0,        // dwNoCursorProcess
    FALSE,    // fHiddenReported
};

ProcessState g_process = {nullptr, nullptr, nullptr, 0, true};

void ProcessAttach(HINSTANCE hInstDll) {
    g_process.hInstDll = hInstDll;
}

// Detach touches no shared field: the block outlives this process for every
// other process that has the library loaded.
void ProcessDetach() { TIRVALE_Uninstall(); }

extern "C" {

void TIRVALE_CALL TIRVALE_Initialize(HWND hwndNotify, UINT uNotifyMsg) {
    StoreWord(g_shared.hwndNotify, hwndNotify);
    // Release keeps the documented order: the window is stored first.
    StoreRelease(g_shared.uNotifyMsg, uNotifyMsg);
}

void TIRVALE_CALL TIRVALE_Enable(void) { StoreRelease(g_shared.fArmed, BOOL{TRUE}); }

CursorRecord *TIRVALE_CALL TIRVALE_CursorCapture(void) { return &g_shared.cursorRecord; }

BOOL TIRVALE_CALL TIRVALE_Install(void) {
    if (g_process.hMouseHook) return TRUE;
    // Thread id 0 hooks every thread on the desktop: the platform loads the
    // library into each process whose threads take mouse input.
    g_process.hMouseHook = SetWindowsHookExA(WH_MOUSE, MouseHookProc, g_process.hInstDll, 0);
    return g_process.hMouseHook ? TRUE : FALSE;
}

BOOL TIRVALE_CALL TIRVALE_Uninstall(void) {
    HHOOK hook = g_process.hMouseHook;
    if (hook) {
        // Forget the handle whatever the result: a hook the platform will not
        // remove is one this process can do nothing more about.
        g_process.hMouseHook = nullptr;
        UnhookWindowsHookEx(hook);
    }
    return TRUE;
}

}  // extern "C"
