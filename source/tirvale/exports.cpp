// The exports through which a controlling application steers the watch, and
// through which a helper of the other architecture adds its hooks. The state
// they read and write is the session's block (shared_block.h), published by
// publication.h; the look they ask for follows the one rule of
// look_request.cpp.
#include "look_request.h"
#include "message_hook.h"
#include "publication.h"
#include "steering.h"

namespace {

// What TIRVALE_CursorCapture gives where there is no block: a record that
// reads as empty (cbRecord 0), so that a caller never gets a null address.
CursorRecord g_noRecord;

}  // namespace

extern "C" {

void TIRVALE_CALL TIRVALE_Initialize(HWND hwndNotify, UINT uNotifyMsg) {
    SharedBlock *b = ControllerBlock();
    if (!b) return;
    // The steering first, at this controller's own level, where no lesser
    // process can change it; then the block says whose it is. Without a
    // steering section of its own (a lesser process planted one under its
    // name) nothing could reach this controller: capture stops, and Install
    // says why.
    Steering *s = ControllerSteering();
    if (!s) {
        StoreWord(b->hwndNotify, uint32_t{0});
        return;
    }
    StoreWord(s->hwndNotify, HandleWord(hwndNotify));
    StoreRelease(s->uNotifyMsg, uint32_t{uNotifyMsg});
    StoreWord(b->dwSteeringLevel, uint32_t{OwnIntegrity()});
    StoreWord(b->hwndNotify, HandleWord(hwndNotify));
    // Release keeps the documented order: the window is stored first.
    StoreRelease(b->uNotifyMsg, uint32_t{uNotifyMsg});
    // A new controller is told the shape in force at the next capture, even
    // when an earlier controller was told of it already.
    if (hwndNotify) {
        StoreWord(b->dwPostFailedTick, uint32_t{0});
        StoreRelease(b->fReportNext, uint32_t{1});
    }
}

void TIRVALE_CALL TIRVALE_Enable(void) {
    if (SharedBlock *b = ControllerBlock()) Arm(*b);
}

DWORD TIRVALE_CALL TIRVALE_TakeChange(void *record, DWORD cbRecordBuffer, DWORD *pcbRecord, void *shape,
                                      DWORD cbShapeBuffer, DWORD *pcbShape) {
    SharedBlock *b = ControllerBlock();
    if (!b) {
        if (pcbRecord) *pcbRecord = 0;
        if (pcbShape) *pcbShape = 0;
        return 0;
    }
    return TakeChange(*b, record, record ? cbRecordBuffer : 0, pcbRecord, shape, shape ? cbShapeBuffer : 0,
                      pcbShape);
}

BOOL TIRVALE_CALL TIRVALE_RequestLook(void) {
    // The block holds the looks on their way, so that a controller's timer
    // never piles them up in a thread that does not take them.
    return AskForLook(ControllerBlock()) ? TRUE : FALSE;
}

BOOL TIRVALE_CALL TIRVALE_CaptureInForce(DWORD dwUnansweredMs) {
    SharedBlock *b = ControllerBlock();
    if (!b || !LookUnanswered(*b, dwUnansweredMs)) return FALSE;
    const Steering *s = ControllerSteering();
    if (!s) return FALSE;
    // The pointer hidden, or no cursor in force: the hook of the window's
    // thread is the one to say so, never a read from afar.
    CURSORINFO info;
    info.cbSize = sizeof info;
    if (!GetCursorInfo(&info) || !(info.flags & CURSOR_SHOWING) || !info.hCursor) return FALSE;
    return CaptureInForce(*b, *s, info.hCursor) ? TRUE : FALSE;
}

CursorRecord *TIRVALE_CALL TIRVALE_CursorCapture(void) {
    SharedBlock *b = ControllerBlock();
    return b ? &b->cursorRecord : &g_noRecord;
}

BOOL TIRVALE_CALL TIRVALE_Install(void) {
    if (g_process.hHook) return TRUE;
    // A hook without the block would watch for nobody; GetLastError says
    // why the block could not be had.
    if (!ControllerBlock()) return FALSE;
    // The steering is made here too, not only by Initialize: a controller
    // may install first, and a hook whose steering a lesser process planted
    // could never report.
    if (!ControllerSteering() || LoadWord(g_process.fSteeringRefused)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Thread id 0 hooks every thread on the desktop: the platform loads the
    // library into each process whose threads retrieve messages.
    g_process.hHook = SetWindowsHookExA(WH_GETMESSAGE, MessageHookProc, g_process.hInstDll, 0);
    return g_process.hHook ? TRUE : FALSE;
}

HHOOK TIRVALE_CALL TIRVALE_InstallThread(DWORD dwThreadId) {
    // Thread 0 would be a second global hook that Uninstall knows nothing of.
    if (dwThreadId == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!ControllerBlock()) return nullptr;
    // Not kept in g_process.hHook: the hook procedure chains with that
    // handle, and this hook is the caller's to remove.
    return SetWindowsHookExA(WH_GETMESSAGE, MessageHookProc, g_process.hInstDll, dwThreadId);
}

BOOL TIRVALE_CALL TIRVALE_Uninstall(void) {
    HHOOK hook = g_process.hHook;
    if (hook) {
        // Forget the handle whatever the result: a hook the platform will not
        // remove is one this process can do nothing more about.
        g_process.hHook = nullptr;
        UnhookWindowsHookEx(hook);
    }
    return TRUE;
}

}  // extern "C"
