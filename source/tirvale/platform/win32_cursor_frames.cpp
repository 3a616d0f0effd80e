// The run-time look-up of user32's GetCursorFrameInfo (see win_ops.h).
#include "shared_words.h"
#include "win_ops.h"

namespace {

// Looked up once per process: user32 is loaded before this library (it
// imports it) and stays, so the answer never changes. Threads that race
// store the same value.
CursorFrameInfoProc g_proc;
LONG g_lookedUp;

}  // namespace

CursorFrameInfoProc LookUpCursorFrameInfo() {
    if (LoadAcquire(g_lookedUp)) return LoadWord(g_proc);
    CursorFrameInfoProc proc = nullptr;
    if (const HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        // Through a generic function type: GCC warns of a cast between two
        // unrelated function types, and GetProcAddress's is unrelated.
        proc = reinterpret_cast<CursorFrameInfoProc>(
            reinterpret_cast<void (*)(void)>(GetProcAddress(user32, "GetCursorFrameInfo")));
    }
    StoreWord(g_proc, proc);
    StoreRelease(g_lookedUp, LONG{1});
    return proc;
}
