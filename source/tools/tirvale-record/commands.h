// The commands of tirvale-record, each in its own file, and the exit
// status they share.
#pragma once

#include "formats.h"

#include <tirvale/record/contact_sheet.h>

#include <string>
#include <vector>

namespace record_tool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // unreadable or malformed input, or output not written
constexpr int kExitUsage = 2;

// info_command.cpp: the header fields and the verdict, as text or one JSON
// object a line.
int Info(const std::vector<std::string> &files, bool json);

// convert_command.cpp: one file to OUT, or each file to outDir under its own
// name with the format's extension. png and cur come here too.
int Convert(const Format &format, const FormatOptions &options, const std::vector<std::string> &files,
            const std::string &out, const std::string &outDir);

// sheet_command.cpp: every record of a folder, or the files given, on one
// contact sheet (or pages of it).
struct SheetArgs {
    tirvale::SheetOptions options;
    bool nameLabels = false;  // label by the number in each name, not by position
};
int Sheet(const std::vector<std::string> &inputs, const std::string &out, const SheetArgs &args);

}  // namespace record_tool
