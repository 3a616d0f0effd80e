// State shared by every process that has the library loaded, and the state
// each process keeps for itself. Internal to the library.
#pragma once

#include "platform/shared_words.h"
#include "platform/win_ops.h"
#include <tirvale/tirvale.h>

#include <cstdint>

// One copy of this block is mapped into every process that loads the DLL
// (the controlling application and every process the hook reaches). Fields
// are plain whole words: a reader sees a store either before or after it,
// never half of one, and no two fields change as a unit. That is enough
// because the record is handed over by a posted message (a full barrier in
// the platform's queue) and captures are serialised by lCaptureLock.
struct SharedBlock {
    // Written by TIRVALE_Initialize (controlling thread); read by the hook.
    // While null no capture runs.
    HWND hwndNotify;
    // Written by TIRVALE_Initialize after hwndNotify; read by the hook for
    // the post, so a capture racing Initialize may post the old number to
    // the new window.
    UINT uNotifyMsg;
    // 1: the next change is reported. Set by TIRVALE_Enable, cleared by the
    // hook before it posts, so a re-arm in answer to the message stands.
    BOOL fArmed;
    // Rewritten by each capture (under lCaptureLock); read by the controlling
    // application between a notification and TIRVALE_Enable.
    CursorRecord cursorRecord;
    // Mask checksum of the last capture that counted as a change. Never reset.
    uint16_t wLastChecksum;
    // Capture lock: 0 when free, else the tick count at which a capture took
    // it (never 0). A hook that finds it taken chains on without waiting; a
    // value older than kCaptureLockStaleMs is taken over, so a process that
    // died inside a capture cannot stop capture for good.
    LONG lCaptureLock;
    // The process whose last capture found no cursor (GetCursor null or
    // GetIconInfo failed), 0 once a cursor has been seen since. The first such
    // capture only sets this; the next one in the same process reports a
    // hidden pointer. Counting per process keeps a pointer that crosses two
    // fresh processes with one event each (each before its thread has set a
    // cursor) from passing for a hidden one.
    DWORD dwNoCursorProcess;
    // 1 while the last report was the hidden pointer. wLastChecksum then holds
    // the empty-mask checksum, which an all-zero mask also gives: any cursor
    // that appears counts as a change, whatever its checksum.
    BOOL fHiddenReported;
};

extern SharedBlock g_shared;

// A capture normally takes well under a millisecond; one that holds the
// lock this long has died or been suspended.
constexpr DWORD kCaptureLockStaleMs = 500;

// Per-process state, in ordinary data: each process has its own copy.
struct ProcessState {
    HINSTANCE hInstDll;  // stored at process attach, handed to SetWindowsHookExA
    HHOOK hMouseHook;    // non-null only in the process whose install succeeded
    // The last full capture in this process: its cursor handle and the shared
    // checksum it left in force. The same handle with the same shared checksum
    // is the same shape, so the capture can stop before touching the platform.
    HCURSOR hLastCursor;
    uint16_t wLastCursorChecksum;
    // The shortcut above can be switched off to measure what it saves.
    bool fShapeMemo;
    // Calls of the hook in this process that have come back from the rest of
    // the chain. Every installing process adds the hook to the chain once
    // more, and the copies run nested, each chaining before it looks: a count
    // that moved while one copy was chaining says that a copy further down
    // has already seen this event. Plain and unlocked: threads of one process
    // seldom take mouse input at the same moment, and a miscount only costs
    // one look at one event.
    uint32_t cHookReturns{};
};

extern ProcessState g_process;

// Process attach and detach, called by DllMain (and by host tests).
void ProcessAttach(HINSTANCE hInstDll);
void ProcessDetach();

// Hook procedure and capture.
LRESULT CALLBACK MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam);
int CaptureCursorShape(HCURSOR cursor);
