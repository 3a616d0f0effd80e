// tirvale-record: look at cursor records (.tcr files, exactly cbRecord bytes
// each) and whole shapes (.tcs) on any machine: their header and verdict,
// their picture as PNG, a Windows .cur or .ani file, the cursor as RFB, RDP
// or CSS would carry it, or many of them on one contact sheet.
//
// This file reads the command line; each command has a file of its own, and
// the output formats are the rows of formats.cpp.
#include "commands.h"
#include "formats.h"
#include "terminal_text.h"
#include "whole_number.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace record_tool;

namespace {

// The fixed parts of the help text. PrintUsage puts the rows of Formats() between them, so a new
// format needs no edit here. Descriptions of commands start at column 28, and PrintUsage passes
// the same number for the command rows it builds.
const char kUsageHead[] =
    "usage: tirvale-record COMMAND [OPTIONS] ARGS...\n"
    "\n"
    "Reads cursor records (.tcr files: the first cbRecord bytes of a captured\n"
    "CursorRecord) and whole shapes (.tcs files: every frame of a cursor, uncut,\n"
    "as tirvale-watch -o writes them) on any machine. A format without\n"
    "animation takes an animated cursor's first frame.\n"
    "\n"
    "commands:\n"
    "  info [--json] FILE...     the header fields, then the validation verdict\n"
    "                            and its notes and errors; --json: one JSON\n"
    "                            object a line per file (\"error\" and \"valid\":\n"
    "                            false for one that cannot be read)\n";
// Ends with a colon because the list of formats is printed straight after it.
const char kUsageConvert[] =
    "  convert --format F FILE OUT\n"
    "                            the cursor in another format:\n";
// Goes on with the options of convert, whose descriptions start at column 19 like those of the
// format rows printed just before.
const char kUsageTail[] =
    "    --pixel-format 32|16|8  RFB client pixel format: 32 bpp depth 24\n"
    "                   (red shift 16), 16 bpp 5-6-5, or 8 bpp 3-3-2 (default 32)\n"
    "    --big-endian   RFB client pixels are big-endian\n"
    "    --large96      RDP client set LARGE_POINTER_FLAG_96x96 (96x96 allowed)\n"
    "    --cache-index N  RDP pointer cache entry (default 0)\n"
    "  sheet [--scale N] [--columns N] [--labels position|name] (DIR | FILE...) OUT.png\n"
    "                            every cursor on one contact sheet, each frame\n"
    "                            of an animated one in a cell (scaled up on\n"
    "                            a checkerboard, hot spot marked in red), in\n"
    "                            capture order (numbers in names compare as\n"
    "                            numbers); labelled by position or by the number\n"
    "                            in each file's name; split into OUT-1.png,\n"
    "                            OUT-2.png... when too large for one picture\n"
    "  --help                    show this text\n"
    "\n"
    "png, cur, ani and convert take several files with --out-dir DIR instead of OUT:\n"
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
    // Pads the name to the column, or by one blank when it is too long, so that name and help
    // never touch. With a lead of two blanks, "png FILE OUT.png" takes 18 characters and is filled
    // up to 28.
    std::string first = lead + name;
    first.resize(std::max(column, first.size() + 1), ' ');
    size_t at = 0;
    // The test is <= and not <, so an empty help text still prints its name: find gives npos at
    // once, one row goes out and the loop ends. Lines after the first get blanks in place of the
    // name.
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
    // This pass takes just the rows that are commands of their own; the one below lists the whole
    // table, since convert accepts any row.
    for (const Format &f : Formats())
        if (f.command) PrintHelpRows("  ", std::string(f.name) + " FILE OUT" + f.extension, f.help, 28);
    std::fputs(kUsageConvert, stdout);
    for (const Format &f : Formats()) PrintHelpRows("      ", f.name, f.help, 19);
    std::fputs(kUsageTail, stdout);
}

// Reports a command line that cannot be carried out and returns the status for main to return. The
// full help is not printed, so the reason stays in view.
int Usage(const std::string &why) {
    Error(why);
    std::fputs("try 'tirvale-record --help'\n", stderr);
    return kExitUsage;
}

// No command writes a record or a shape, so an OUT named as one is a slip
// (a glob such as *.tcr without OUT names the last record as the output),
// and writing it would replace a capture.
bool NamesARecord(const std::string &out) {
    std::string ext = std::filesystem::path(out).extension().string();
    // The cast to unsigned char matters: tolower is undefined for a negative char, which a byte
    // outside ASCII can be.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".tcr" || ext == ".tcs";
}

// Returns the bad usage status, and its callers in main return before Sheet or Convert is started,
// so "nothing written" holds.
int RefuseRecordOut(const std::string &command, const std::string &out) {
    return Usage(command + ": OUT " + out + " is named as a record, which " + command +
                 " would replace; nothing written");
}

// Takes "32", "16" or "8", which the option's check has made sure of. For "32" the defaults of
// RfbPixelFormat are returned as they are. Byte order is not set here; main adds it afterwards.
tirvale::RfbPixelFormat PixelFormat(const std::string &bits) {
    tirvale::RfbPixelFormat f;
    if (bits == "16") {
        // A channel's max is its mask before shifting: 5, 6 and 5 bits give 31, 63 and 31. Full
        // red is 31 << 11 = 0xF800.
        f.bitsPerPixel = 16, f.depth = 16, f.redMax = 31, f.greenMax = 63, f.blueMax = 31;
        f.redShift = 11, f.greenShift = 5, f.blueShift = 0;
    } else if (bits == "8") {
        // Red has the lowest three bits here and blue the top two, unlike the 16-bit layout. White
        // is 7 + (7 << 3) + (3 << 6) = 7 + 56 + 192 = 255.
        f.bitsPerPixel = 8, f.depth = 8, f.redMax = 7, f.greenMax = 7, f.blueMax = 3;
        f.redShift = 0, f.greenShift = 3, f.blueShift = 6;
    }
    return f;
}

// One subcommand for each row that is a command of its own, and convert
// for all of them.
struct ConvertCommand {
    // Owned by the CLI::App that made it, so it must not be used after that object is gone.
    CLI::App *app;
    // Points into the table behind Formats(), which therefore has to stay where it is while main
    // runs.
    const Format *format;  // null for convert: --format names it
};

}  // namespace

int main(int argc, char **argv) {
    using tool_common::AddWholeNumber;
    CLI::App app("tirvale-record", "tirvale-record");
    // Exactly one subcommand is accepted. This is also why the commands below can share outDir and
    // operands: one command line fills them once.
    app.require_subcommand(1);

    bool json = false;
    std::vector<std::string> infoFiles;
    CLI::App *info = app.add_subcommand("info");
    info->add_flag("--json", json);
    info->add_option("FILE", infoFiles)->required();

    FormatOptions options;
    std::string formatName, pixelBits = "32", outDir;
    std::vector<std::string> operands;
    std::vector<ConvertCommand> converts;
    for (const Format &f : Formats())
        if (f.command) converts.push_back({app.add_subcommand(f.name), &f});
    converts.push_back({app.add_subcommand("convert"), nullptr});
    for (ConvertCommand &c : converts) {
        c.app->add_option("--out-dir", outDir);
        c.app->add_option("FILE", operands);
        // The options from here on belong to convert alone. The other commands keep the defaults:
        // 32-bit pixels, little or big-endian as RfbPixelFormat starts out, and cache index 0.
        if (c.format) continue;
        // An empty string tells CLI11 that the value is good; other text becomes the parse error.
        // The use of FindFormat's result after parsing relies on this check.
        c.app->add_option("--format", formatName)->required()->check([](const std::string &name) {
            return FindFormat(name) ? std::string() : "unknown format '" + name + "'";
        });
        c.app->add_option("--pixel-format", pixelBits)->check(CLI::IsMember({"32", "16", "8"}));
        c.app->add_flag("--big-endian", options.pixels.bigEndian);
        c.app->add_flag("--large96", options.large96);
        // The range is what the uint16_t cacheIndex can hold.
        AddWholeNumber(*c.app, "--cache-index", &options.cacheIndex, 0, 0xFFFF, "a cache index from 0 to 65535");
    }

    SheetArgs sheet;
    std::vector<std::string> sheetOperands;
    std::string labels = "position";
    CLI::App *sheetApp = app.add_subcommand("sheet");
    AddWholeNumber(*sheetApp, "--scale", &sheet.options.scale, 1, 16, "a whole scale from 1 to 16");
    AddWholeNumber(*sheetApp, "--columns", &sheet.options.columns, 1, 100000, "a number of columns from 1 to 100000");
    sheetApp->add_option("--labels", labels)->check(CLI::IsMember({"position", "name"}));
    sheetApp->add_option("FILE", sheetOperands);

    // CallForHelp derives from ParseError, so it has to be caught first; the other way round
    // --help would end as bad usage. The help printed is the whole text of PrintUsage, not the one
    // CLI11 would build.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        PrintUsage();
        return kExitOk;
    } catch (const CLI::ParseError &e) {
        return Usage(e.what());
    }

    if (info->parsed()) return Info(infoFiles, json);
    if (sheetApp->parsed()) {
        // At least one input and OUT. The check comes before back() and pop_back(), which need an
        // operand to work on.
        if (sheetOperands.size() < 2) return Usage("sheet takes DIR OUT.png, or FILE... OUT.png");
        const std::string out = sheetOperands.back();
        if (NamesARecord(out)) return RefuseRecordOut("sheet", out);
        // The inputs and OUT arrive in one list, since both are plain operands; with OUT taken
        // off, the rest are the inputs.
        sheetOperands.pop_back();
        sheet.nameLabels = labels == "name";
        return Sheet(sheetOperands, out, sheet);
    }
    for (const ConvertCommand &c : converts) {
        if (!c.app->parsed()) continue;
        // FindFormat cannot give null here: --format is required for convert, and its check has
        // refused unknown names.
        const Format &format = c.format ? *c.format : *FindFormat(formatName);
        const std::string command = c.app->get_name();
        // The format is built from the bit count and then replaces options.pixels as a whole, so
        // the --big-endian flag that parsing stored there is carried over first.
        options.pixels = [&] {
            tirvale::RfbPixelFormat f = PixelFormat(pixelBits);
            f.bigEndian = options.pixels.bigEndian;
            return f;
        }();
        // The count is settled before operands[1] is read below. Without --out-dir there is one
        // input and one output, so three files need --out-dir.
        if (outDir.empty() && operands.size() != 2)
            return Usage(command + " takes two arguments: FILE OUT" + format.extension + " (or --out-dir DIR FILE...)");
        if (!outDir.empty() && operands.empty()) return Usage(command + " --out-dir DIR takes one FILE or more");
        // With two files in a folder, "png *.tcr" passes the count as a.tcr b.tcr; this is where
        // b.tcr is kept from being overwritten.
        if (outDir.empty() && NamesARecord(operands[1])) return RefuseRecordOut(command, operands[1]);
        return Convert(format, options, operands, outDir.empty() ? operands[1] : std::string(), outDir);
    }
    return Usage("no command given");
}
