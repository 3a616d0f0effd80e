// Command line of tirvale-watch.
#pragma once

#include <string>

#include <tirvale/watch/look_period.h>

struct WatchOptions {
    std::wstring dll;        // empty: tirvale.dll beside the program
    std::wstring outDir;     // empty: write no files
    unsigned long maxChanges = 0;  // 0: no limit
    unsigned long maxSeconds = 0;  // 0: no limit
    unsigned lookMs = tirvale::kDefaultLookPeriodMs;  // look timer period; 0: no timer
    bool quiet = false;
    bool json = false;  // one JSON object a line for each change; the summary to stderr
    bool bridge = true;  // a 64-bit watch starts its 32-bit helper
    bool help = false;
};

// Parses argv[1..]; on a fault returns false with the message in *error.
bool ParseWatchOptions(int argc, wchar_t **argv, WatchOptions *options, std::wstring *error);

extern const char kWatchUsage[];
