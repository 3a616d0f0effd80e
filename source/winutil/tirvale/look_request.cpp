// The look message: which window is asked to look at its cursor again, and
// how. The DLL's own looks (TIRVALE_Enable, the hook after a skipped
// message) and every controller's look timer (TIRVALE_RequestLook) come
// here, so the rule has one owner.
#include "shared_block.h"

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
