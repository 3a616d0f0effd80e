// A global mouse hook that only chains, for comparison (chain_hook.cpp).
#pragma once

#include <windows.h>

// Returns the hook (remove it with UnhookWindowsHookEx), or null.
extern "C" __declspec(dllimport) HHOOK ChainHookInstall(void);
