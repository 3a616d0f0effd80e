// tirvale-record: look at cursor records (.tcr files, exactly cbRecord bytes
// each) on any machine: their header and verdict, their picture as PNG, a
// Windows .cur file, the cursor as RFB, RDP or CSS would carry it, or many
// of them on one contact sheet.
//
// This file reads the command line; each command has a file of its own, and
// the output formats are the rows of formats.cpp.
#include "commands.h"
#include "formats.h"
#include "terminal_text.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace record_tool;

namespace {

const char kUsageHead[] =
    "usage: tirvale-record COMMAND [OPTIONS] ARGS...\n"
    "\n"
    "Reads cursor records (.tcr files: the first cbRecord bytes of a captured\n"
    "CursorRecord) on any machine.\n"
    "\n"
    "commands:\n"
    "  info [--json] FILE...     the header fields, then the validation verdict\n"
    "                            and its notes and errors; --json: one JSON\n"
    "                            object a line per file (\"error\" and \"valid\":\n"
    "                            false for one that cannot be read)\n";
const char kUsageConvert[] =
    "  convert --format F FILE OUT\n"
    "                            the cursor in another format:\n";
const char kUsageTail[] =
    "    --pixel-format 32|16|8  RFB client pixel format: 32 bpp depth 24\n"
    "                   (red shift 16), 16 bpp 5-6-5, or 8 bpp 3-3-2 (default 32)\n"
    "    --big-endian   RFB client pixels are big-endian\n"
    "    --large96      RDP client set LARGE_POINTER_FLAG_96x96 (96x96 allowed)\n"
    "    --cache-index N  RDP pointer cache entry (default 0)\n"
    "  sheet [--scale N] [--columns N] [--labels position|name] (DIR | FILE...) OUT.png\n"
    "                            every record on one contact sheet (scaled up on\n"
    "                            a checkerboard, hot spot marked in red), in\n"
    "                            capture order (numbers in names compare as\n"
    "                            numbers); labelled by position or by the number\n"
    "                            in each file's name; split into OUT-1.png,\n"
    "                            OUT-2.png... when too large for one picture\n"
    "  --help                    show this text\n"
    "\n"
    "png, cur and convert take several files with --out-dir DIR instead of OUT:\n"
    "each FILE's output goes to DIR with the file's name and a new extension\n"
    "(two FILEs of one name are refused, before anything is written).\n"
    "\n"
    "A picture cannot invert the screen: inverting pixels are drawn black with\n"
    "a white outline (png, css, rfb-cursor, rfb-alpha, rdp-pointer, rdp-large).\n"
    "A hidden pointer gives a 0x0 RFB rectangle, the RDP system pointer\n"
    "SYSPTR_NULL, and 'cursor: none'.\n"
    "\n"
    "exit status: 0 done, 1 a file could not be read or written, a record is\n"
    "malformed or a format refused the cursor (sheet: written all the same, bad\n"
    "records crossed out), 2 bad usage.\n";

// A help text's lines, the first after the name, the rest below it.
void PrintHelpRows(const std::string &lead, const std::string &name, const std::string &help, size_t column) {
    std::string first = lead + name;
    first.resize(std::max(column, first.size() + 1), ' ');
    size_t at = 0;
    for (bool firstLine = true; at <= help.size(); firstLine = false) {
        const size_t nl = help.find('\n', at);
        const std::string line = help.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        std::printf("%s%s\n", firstLine ? first.c_str() : std::string(column, ' ').c_str(), line.c_str());
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
}

void PrintUsage() {
    std::fputs(kUsageHead, stdout);
    for (const Format &f : Formats())
        if (f.command) PrintHelpRows("  ", std::string(f.name) + " FILE OUT" + f.extension, f.help, 28);
    std::fputs(kUsageConvert, stdout);
    for (const Format &f : Formats()) PrintHelpRows("      ", f.name, f.help, 19);
    std::fputs(kUsageTail, stdout);
}

int Usage(const std::string &why) {
    Error(why);
    std::fputs("try 'tirvale-record --help'\n", stderr);
    return kExitUsage;
}

bool ParseUnsigned(const std::string &text, unsigned long max, unsigned long *value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *value = std::stoul(text);
    return *value <= max;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("no command given");
    if (std::find_if(args.begin(), args.end(), [](const std::string &a) { return a == "--help" || a == "-h"; }) !=
        args.end()) {
        PrintUsage();
        return kExitOk;
    }
    const std::string command = args[0];
    FormatOptions convert;
    std::string format;
    SheetArgs sheet;
    bool json = false;
    std::string outDir;
    std::vector<std::string> operands;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        const bool hasValue = i + 1 < args.size();
        unsigned long v = 0;
        auto value = [&](unsigned long max, const char *what) {
            if (!hasValue || !ParseUnsigned(args[i + 1], max, &v)) {
                Usage(a + " takes " + what);
                return false;
            }
            ++i;
            return true;
        };
        if (a == "--json" && command == "info") {
            json = true;
        } else if (a == "--out-dir" && (command == "png" || command == "cur" || command == "convert")) {
            if (!hasValue) return Usage("--out-dir takes a folder");
            outDir = args[++i];
        } else if (a == "--format" && command == "convert") {
            if (!hasValue) return Usage("--format takes a format name");
            format = args[++i];
        } else if (a == "--pixel-format" && command == "convert") {
            if (!hasValue) return Usage("--pixel-format takes 32, 16 or 8");
            const std::string p = args[++i];
            tirvale::RfbPixelFormat &f = convert.pixels;
            if (p == "16") {
                f.bitsPerPixel = 16, f.depth = 16, f.redMax = 31, f.greenMax = 63, f.blueMax = 31;
                f.redShift = 11, f.greenShift = 5, f.blueShift = 0;
            } else if (p == "8") {
                f.bitsPerPixel = 8, f.depth = 8, f.redMax = 7, f.greenMax = 7, f.blueMax = 3;
                f.redShift = 0, f.greenShift = 3, f.blueShift = 6;
            } else if (p != "32") {
                return Usage("--pixel-format takes 32, 16 or 8, not '" + p + "'");
            }
        } else if (a == "--big-endian" && command == "convert") {
            convert.pixels.bigEndian = true;
        } else if (a == "--large96" && command == "convert") {
            convert.large96 = true;
        } else if (a == "--cache-index" && command == "convert") {
            if (!value(0xFFFF, "a cache index from 0 to 65535")) return kExitUsage;
            convert.cacheIndex = static_cast<uint16_t>(v);
        } else if (a == "--scale" && command == "sheet") {
            if (!value(16, "a whole scale from 1 to 16")) return kExitUsage;
            if (v == 0) return Usage("--scale takes a whole scale from 1 to 16");
            sheet.options.scale = static_cast<unsigned>(v);
        } else if (a == "--columns" && command == "sheet") {
            if (!value(100000, "a number of columns")) return kExitUsage;
            if (v == 0) return Usage("--columns takes 1 or more");
            sheet.options.columns = static_cast<unsigned>(v);
        } else if (a == "--labels" && command == "sheet") {
            if (!hasValue || (args[i + 1] != "position" && args[i + 1] != "name"))
                return Usage("--labels takes position or name");
            sheet.nameLabels = args[++i] == "name";
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return Usage("unknown option '" + a + "' for " + command);
        } else {
            operands.push_back(a);
        }
    }

    if (command == "info") {
        if (operands.empty()) return Usage("info takes one FILE or more");
        return Info(operands, json);
    }
    const Format *named = FindFormat(command);
    if (command == "convert" || (named && named->command)) {
        if (command == "convert") {
            if (format.empty()) return Usage("convert needs --format");
            named = FindFormat(format);
            if (!named) return Usage("unknown format '" + format + "'");
        }
        if (outDir.empty() && operands.size() != 2)
            return Usage(command + " takes two arguments: FILE OUT" + named->extension + " (or --out-dir DIR FILE...)");
        if (!outDir.empty() && operands.empty()) return Usage(command + " --out-dir DIR takes one FILE or more");
        return Convert(*named, convert, operands, outDir.empty() ? operands[1] : std::string(), outDir);
    }
    if (command == "sheet") {
        if (operands.size() < 2) return Usage("sheet takes DIR OUT.png, or FILE... OUT.png");
        const std::string out = operands.back();
        operands.pop_back();
        return Sheet(operands, out, sheet);
    }
    return Usage("unknown command '" + command + "'");
}
