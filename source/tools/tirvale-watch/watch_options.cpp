#include "watch_options.h"

#include <cerrno>
#include <climits>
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
    "  -t, --seconds S    stop after S seconds (at most 2147483, about 24 days)\n"
    "  -q, --quiet        print no table, only the summary\n"
    "      --json         print each change as one JSON object a line, naming\n"
    "                     the .tcr file that holds its shape; the summary goes\n"
    "                     to stderr\n"
    "      --dll PATH     the tirvale.dll to load (default: beside this program)\n"
    "      --look-ms N    while the pointer rests, have the window under it look\n"
    "                     again every N ms, so that a change without mouse input\n"
    "                     is reported (default 100; 0: never, at most 60000)\n"
    "      --no-bridge    a 64-bit watch watches 64-bit processes only (by\n"
    "                     default it starts x86\\tirvale-bridge.exe beside its\n"
    "                     DLL, which watches 32-bit ones through the 32-bit DLL)\n"
    "  -h, --help         this text\n"
    "Ctrl-C stops the watch and removes the hook.\n";

namespace {

// SetTimer takes milliseconds in a UINT and caps them at USER_TIMER_MAXIMUM
// (0x7FFFFFFF); seconds beyond this would wrap or be cut short.
constexpr unsigned long kMaxSeconds = 0x7FFFFFFFul / 1000;
// A look less often than once a minute would leave a change unseen for longer
// than anyone waits for it.
constexpr unsigned long kMaxLookMs = 60000;

// Digits only: wcstoul itself would skip blanks and take a sign, so that
// " -5" became a huge count.
bool ParseNumber(const wchar_t *text, unsigned long max, unsigned long *value) {
    if (!text || !*text) return false;
    for (const wchar_t *p = text; *p; ++p)
        if (*p < L'0' || *p > L'9') return false;
    errno = 0;
    wchar_t *end = nullptr;
    const unsigned long long v = std::wcstoull(text, &end, 10);
    if (errno == ERANGE || *end != L'\0' || v > max) return false;
    *value = static_cast<unsigned long>(v);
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
        } else if (arg == L"--json") {
            options->json = true;
        } else if (arg == L"-o" || arg == L"--out") {
            if (!needValue()) return false;
            options->outDir = next;
            ++i;
        } else if (arg == L"--dll") {
            if (!needValue()) return false;
            options->dll = next;
            ++i;
        } else if (arg == L"--no-bridge") {
            options->bridge = false;
        } else if (arg == L"--look-ms") {
            if (!needValue()) return false;
            unsigned long ms = 0;
            if (!ParseNumber(next, kMaxLookMs, &ms)) {
                *error = L"option --look-ms takes a whole number of milliseconds up to " + std::to_wstring(kMaxLookMs) +
                         L", or 0 for no looks, not '" + next + L"'";
                return false;
            }
            options->lookMs = static_cast<unsigned>(ms);
            ++i;
        } else if (arg == L"-n" || arg == L"--count" || arg == L"-t" || arg == L"--seconds") {
            if (!needValue()) return false;
            const bool count = arg == L"-n" || arg == L"--count";
            if (!ParseNumber(next, count ? ULONG_MAX : kMaxSeconds, count ? &options->maxChanges : &options->maxSeconds)) {
                *error = L"option " + arg + L" takes a whole number" +
                         (count ? std::wstring() : L" of seconds up to " + std::to_wstring(kMaxSeconds)) + L", not '" +
                         next + L"'";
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
