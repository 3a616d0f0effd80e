// Global hooks that only chain, for comparison (chain_hook.cpp).
#pragma once

#include <windows.h>

#ifdef TIRVALE_BENCH_CHAIN_DLL
#define TIRVALE_BENCH_CHAIN_API __declspec(dllexport)
#else
#define TIRVALE_BENCH_CHAIN_API __declspec(dllimport)
#endif

// What the counting hooks saw in this process.
struct ChainCounts {
    long mouseCalls;              // WH_MOUSE calls with HC_ACTION
    long retrievals;              // WH_GETMESSAGE calls for a mouse message taken off the queue
    int mouseFirstNoCursor;       // at the first of them, GetCursor gave null (1), a cursor (0), never called (-1)
    int retrievalFirstNoCursor;
};

// kind: WH_MOUSE or WH_GETMESSAGE; counting: the variant that counts (never
// timed). Returns the hook (remove it with UnhookWindowsHookEx), or null.
extern "C" TIRVALE_BENCH_CHAIN_API HHOOK ChainHookInstall(int kind, int counting);
// This process's counts; all zero where the counting hooks never ran.
extern "C" TIRVALE_BENCH_CHAIN_API void ChainHookCounts(ChainCounts *out);
