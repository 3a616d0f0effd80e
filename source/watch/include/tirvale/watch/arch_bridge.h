// The 32-bit side of a 64-bit controller: starts and stops tirvale-bridge,
// the 32-bit helper that hooks the 32-bit processes with tirvale32.dll, the
// 32-bit build of tirvale.dll under a name of its own: a 32-bit and a 64-bit
// DLL that serve one hook must have different names (SetWindowsHookEx). Both DLLs map the session's one block, compare with its one
// last reported shape and post to the window the controller gave
// TIRVALE_Initialize, so the controller's notifications, copies and re-arms
// stay exactly as they are: the helper adds reports, never a protocol.
//
// Where it looks: the folder x86\ beside the 64-bit tirvale.dll that this
// process has loaded (beside the program when none is loaded), for
// tirvale-bridge.exe and tirvale32.dll. That is the layout that
// the 32-bit build's companion component gives on top of a 64-bit install:
//   cmake --install build/win64 --prefix P
//   cmake --install build/win32 --prefix P --component companion
//
// Lifetime: the helper waits on this process's handle, so it ends when this
// process ends, however it ends (killed included), and removes its hooks
// then. StopArchBridge ends it earlier.
//
// Liveness: the helper's thread that hooks new 32-bit threads counts a word
// of a small mapping that it shares with this process, at each turn of its
// loop and at least every kBridgeBeatMs. A helper whose count stands still
// for kBridgeSilentMs hooks nothing new any more (stopped, hung, or stuck in
// a call): CheckArchBridge says so, and the caller replaces it. The word
// answers for the thread that matters without any message to it, so a
// helper that stops answering costs this process nothing to notice.
#pragma once

#include <windows.h>

#include "helper_beat.h"

#include <string>

namespace tirvale {

enum class BridgeStatus {
    kStarted,    // the helper runs and has hooked the 32-bit side
    kNotNeeded,  // a 32-bit process on 32-bit Windows: its own hook covers every window
    kNoHelper,   // no tirvale-bridge.exe where it was looked for
    kNoDll,      // no tirvale32.dll beside it
    kFailed,     // it could not be started, or ended at once (it said why on stderr)
    kNotPossible,  // a 32-bit process on 64-bit Windows: no hook of its own reaches 64-bit windows
};

// Short name of a status, for logs: "started", "not-needed", "no-helper",
// "no-dll", "failed", "not-possible".
const char *BridgeStatusName(BridgeStatus status);

struct BridgeOptions {
    // The folder that holds tirvale-bridge.exe and tirvale32.dll;
    // empty: x86\ beside the 64-bit DLL (dll, or the loaded tirvale.dll;
    // beside the program when none is loaded). A relative folder is taken
    // against the current directory at the call; a helper whose folder
    // cannot be known is never started.
    std::wstring folder;
    HMODULE dll = nullptr;
    // How long StartArchBridge waits for the helper to have hooked the
    // 32-bit side. A first 32-bit program in a fresh Wine prefix can take
    // seconds to start.
    DWORD readyTimeoutMs = 15000;
    // The helper says what it hooks and unhooks on stderr.
    bool verbose = false;
};

// A running helper; all null when none runs. Owned by one thread.
struct ArchBridge {
    HANDLE process = nullptr;
    HANDLE stop = nullptr;  // set to end the helper
    DWORD pid = 0;
    // The word the helper counts (see Liveness), and what was seen of it.
    HANDLE beatMapping = nullptr;
    volatile LONG *beat = nullptr;
    HelperBeat seen;
};

enum class BridgeHealth {
    kAnswering,  // the count moved within kBridgeSilentMs (or the helper is still starting)
    kSilent,     // it stood still for kBridgeSilentMs, or never moved within kBridgeStartMs (helper_beat.h)
    kEnded,      // the process ended
    kNone,       // no helper runs
};

// Starts the helper for this process, after TIRVALE_Initialize (the helper
// reports to the window set there) and before or after TIRVALE_Install.
// *message receives one line for the user on every outcome but kStarted
// (then it may hold a note, or be empty); a file that is missing or will
// not start is named there with the system's text for the error and where
// the file belongs. In a 32-bit process: kNotNeeded on 32-bit Windows,
// kNotPossible with OtherArchitectureUnwatched() on 64-bit Windows. On any failure the 64-bit side
// watches on as before, without the 32-bit windows. A bridge that runs
// already is stopped first. bridge and message must not be null.
BridgeStatus StartArchBridge(ArchBridge *bridge, std::wstring *message, const BridgeOptions &options = {});

// Reads the helper's count and judges it (HelperBeat, helper_beat.h); call
// it more often than kBridgeSilentMs (the component does every 250 ms).
// nowMs is GetTickCount64(). On the thread that owns the bridge.
BridgeHealth CheckArchBridge(ArchBridge *bridge, ULONGLONG nowMs);

// Ends the helper, which removes its hooks; waits up to waitMs for it, then
// terminates it (0: at once, for a helper that no longer answers). Does
// nothing for a bridge that never started; safe to call twice.
void StopArchBridge(ArchBridge *bridge, DWORD waitMs = 2000);

// For a 32-bit process on 64-bit Windows, a sentence saying that 64-bit
// windows are not watched and why, from IsWow64Process2 (or IsWow64Process
// where it is missing); empty for a 64-bit process and on 32-bit Windows.
std::wstring OtherArchitectureUnwatched();

}  // namespace tirvale
