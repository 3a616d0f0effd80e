#include "watch_options.h"

#include "whole_number.h"
#include "utf8_text.h"

#include <CLI/CLI.hpp>

#include <climits>
#include <vector>

const char kWatchUsage[] =
    "usage: tirvale-watch [options]\n"
    "Reports every change of the mouse cursor shape on this desktop, one line each:\n"
    "  ms since start, flags (M mask, C colour, - none), hot spot, mask size,\n"
    "  colour size and depth, cbRecord, mask checksum.\n"
    "options:\n"
    "  -o, --out DIR      write each new shape once, as NNN.tcr (the raw record)\n"
    "                     and NNN.cur (a standard cursor file)\n"
    "  -n, --count N      stop after N changes (0, the default: no limit)\n"
    "  -t, --seconds S    stop after S seconds (0, the default: no limit; at most\n"
    "                     2147483, about 24 days)\n"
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

}  // namespace

bool ParseWatchOptions(int argc, wchar_t **argv, WatchOptions *options, std::wstring *error) {
    using tool_common::AddWholeNumber;
    CLI::App app("tirvale-watch", "tirvale-watch");
    std::string outDir, dll;
    app.add_option("-o,--out", outDir);
    app.add_option("--dll", dll);
    AddWholeNumber(app, "-n,--count", &options->maxChanges, 0, ULONG_MAX, "a whole number of changes (0: no limit)");
    AddWholeNumber(app, "-t,--seconds", &options->maxSeconds, 0, kMaxSeconds,
                   "a whole number of seconds up to " + std::to_string(kMaxSeconds) + " (0: no limit)");
    AddWholeNumber(app, "--look-ms", &options->lookMs, 0, kMaxLookMs,
                   "a whole number of milliseconds up to " + std::to_string(kMaxLookMs) + ", or 0 for no looks");
    app.add_flag("-q,--quiet", options->quiet);
    app.add_flag("--json", options->json);
    bool noBridge = false;
    app.add_flag("--no-bridge", noBridge);

    // wmain's arguments are UTF-16; CLI11 reads UTF-8, and the paths go
    // back to UTF-16 for the file calls.
    std::vector<std::string> args;
    for (int i = argc - 1; i >= 1; --i) args.push_back(tool_common::Utf8FromWide(argv[i]));
    try {
        app.parse(args);  // takes them last first
    } catch (const CLI::CallForHelp &) {
        options->help = true;
        return true;
    } catch (const CLI::ParseError &e) {
        *error = tool_common::WideFromUtf8(e.what());
        return false;
    }
    options->outDir = tool_common::WideFromUtf8(outDir);
    options->dll = tool_common::WideFromUtf8(dll);
    options->bridge = !noBridge;
    return true;
}
