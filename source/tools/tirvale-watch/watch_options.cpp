#include "watch_options.h"

#include <cwchar>

const char kWatchUsage[] =
    "usage: tirvale-watch [options]\n"
    "Reports every change of the mouse cursor shape on this desktop, one line each:\n"
    "  ms since start, flags (M mask, C colour, - none), hot spot, mask size,\n"
    "  colour size and depth, cbRecord, mask checksum.\n"
    "options:\n"
    "  -o, --out DIR      write each new shape once, as NNN.tcr (the raw record)\n"
    "                     and NNN.cur (a standard cursor file)\n"
    "  -n, --count N      stop after N changes\n"
    "  -t, --seconds S    stop after S seconds\n"
    "  -q, --quiet        print no table, only the summary\n"
    "      --dll PATH     the tirvale.dll to load (default: beside this program)\n"
    "  -h, --help         this text\n"
    "Ctrl-C stops the watch and removes the hook.\n";

namespace {

bool ParseCount(const wchar_t *text, unsigned long *value) {
    if (!text || !*text) return false;
    wchar_t *end = nullptr;
    const unsigned long v = std::wcstoul(text, &end, 10);
    if (*end != L'\0' || text[0] == L'-') return false;
    *value = v;
    return true;
}

}  // namespace

bool ParseWatchOptions(int argc, wchar_t **argv, WatchOptions *options, std::wstring *error) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const wchar_t *next = i + 1 < argc ? argv[i + 1] : nullptr;
        auto needValue = [&]() {
            if (next) return true;
            *error = L"option " + arg + L" needs a value";
            return false;
        };
        if (arg == L"-h" || arg == L"--help") {
            options->help = true;
        } else if (arg == L"-q" || arg == L"--quiet") {
            options->quiet = true;
        } else if (arg == L"-o" || arg == L"--out") {
            if (!needValue()) return false;
            options->outDir = next;
            ++i;
        } else if (arg == L"--dll") {
            if (!needValue()) return false;
            options->dll = next;
            ++i;
        } else if (arg == L"-n" || arg == L"--count" || arg == L"-t" || arg == L"--seconds") {
            if (!needValue()) return false;
            unsigned long *target = (arg == L"-n" || arg == L"--count") ? &options->maxChanges : &options->maxSeconds;
            if (!ParseCount(next, target)) {
                *error = L"option " + arg + L" takes a whole number, not '" + next + L"'";
                return false;
            }
            ++i;
        } else {
            *error = L"unknown argument '" + arg + L"'";
            return false;
        }
    }
    return true;
}
