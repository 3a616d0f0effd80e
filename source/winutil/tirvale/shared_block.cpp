// The session's shared block, the per-process state and the control exports.
#include "shared_block.h"

#include "whole_shape.h"

#include <cstddef>
#include <cstring>

ProcessState g_process;

namespace {

// What TIRVALE_CursorCapture gives where there is no block: a record that
// reads as empty (cbRecord 0), so that a caller never gets a null address.
CursorRecord g_noRecord;

}  // namespace

UINT LookMessage() {
    UINT look = LoadWord(g_process.uLookMsg);
    if (!look) {
        look = RegisterWindowMessageA(TIRVALE_LOOK_MESSAGE_NAME);
        StoreWord(g_process.uLookMsg, look);
    }
    return look;
}

// The window under the pointer looks at the cursor again: its thread
// captures when it retrieves the look message, as at a mouse message.
bool AskForLook() {
    const UINT look = LookMessage();
    POINT pt;
    if (!look || !GetCursorPos(&pt)) return false;
    const HWND hwnd = WindowFromPoint(pt);
    // Not the desktop window (its thread never set a cursor: a look there
    // reports the pointer hidden), nor a thread that takes no messages (the
    // looks would only pile up in its queue).
    if (!hwnd || hwnd == GetDesktopWindow() || IsHungAppWindow(hwnd)) return false;
    return PostMessageA(hwnd, look, 0, 0) != 0;
}

// The state of a block when its first process maps it: no window, messages
// WM_USER, armed, an all-zero record (cbRecord reads 0 before any capture),
// checksum 0 and the hidden pointer as the published whole shape.
void InitialiseBlock(SharedBlock *block) {
    // Not the shape slots: a new section is zero already, and writing them
    // would make every page of them cost memory.
    std::memset(block, 0, offsetof(SharedBlock, abShapes));
    block->uNotifyMsg = WM_USER;
    block->fArmed = 1;
    InitialiseShapes(*block);
}

// Only what needs no other library: DllMain runs under the loader lock, and
// the block's security checks may load one. The hook opens the block at its
// first message (HookBlock); a controlling application makes it at its
// first export call (ControllerBlock).
void ProcessAttach(HINSTANCE hInstDll) {
    g_process.hInstDll = hInstDll;
    DWORD session = 0;
    if (ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
        g_process.dwSession = session;
        g_process.fSessionKnown = true;
    }
}

SharedBlock *HookBlock() {
    if (SharedBlock *b = LoadAcquire(g_process.block)) return b;
    // One try per process; a thread that loses the race chains on this once.
    if (LoadWord(g_process.lBlockOpened) || InterlockedCompareExchange(&g_process.lBlockOpened, 1, 0) != 0)
        return LoadAcquire(g_process.block);
    bool created = false;
    const SessionSection section = OpenSessionSection(TIRVALE_BLOCK_NAME, sizeof(SharedBlock), false, &created);
    if (!section.view) return nullptr;
    SharedBlock *b = static_cast<SharedBlock *>(section.view);
    if (SharedBlock *other = CompareExchangePointer(&g_process.block, b, static_cast<SharedBlock *>(nullptr))) {
        CloseSessionSection(section);  // made by this process's controller meanwhile
        return other;
    }
    g_process.section = section;
    return b;
}

// Detach touches no shared field: the block outlives this process for every
// other process that has it open. When the process is ending, its other
// threads may have been stopped anywhere, holding locks: nothing is called
// then, and the platform frees the hook and the view itself.
void ProcessDetach(bool processEnding) {
    if (processEnding) return;
    TIRVALE_Uninstall();
    SharedBlock *block = g_process.block;
    g_process.block = nullptr;
    if (block) CloseSessionSection(g_process.section);
    g_process.section = {};
}

SharedBlock *ControllerBlock() {
    if (SharedBlock *b = LoadAcquire(g_process.block)) return b;
    bool created = false;
    const SessionSection section = OpenSessionSection(TIRVALE_BLOCK_NAME, sizeof(SharedBlock), true, &created);
    if (!section.view) return nullptr;
    SharedBlock *b = static_cast<SharedBlock *>(section.view);
    // A new section is all zero. Until it holds its first values another
    // process sees no window, so nothing captures meanwhile.
    if (created) InitialiseBlock(b);
    if (SharedBlock *other = CompareExchangePointer(&g_process.block, b, static_cast<SharedBlock *>(nullptr))) {
        // Another thread of this process opened it first: keep that view.
        CloseSessionSection(section);
        return other;
    }
    g_process.section = section;
    return b;
}

extern "C" {

void TIRVALE_CALL TIRVALE_Initialize(HWND hwndNotify, UINT uNotifyMsg) {
    SharedBlock *b = ControllerBlock();
    if (!b) return;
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
    SharedBlock *b = ControllerBlock();
    if (!b) return;
    StoreRelease(b->fArmed, uint32_t{1});
    // Mouse input went by while the record was held: a change may have come
    // with it, and the pointer may rest now, so no event would report it.
    if (LoadWord(b->fLookOwed)) {
        StoreWord(b->fLookOwed, uint32_t{0});
        AskForLook();
    }
}

BOOL TIRVALE_CALL TIRVALE_RequestLook(void) {
    // The look message is each process's own registration, so this needs no
    // block; the hook in the target thread decides what the look finds.
    return AskForLook() ? TRUE : FALSE;
}

DWORD TIRVALE_CALL TIRVALE_ChangeSequence(void) {
    SharedBlock *b = ControllerBlock();
    return b ? LoadAcquire(b->dwPublishSeq) : 0;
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
