// Reading the files that tirvale-record is given, with its messages about
// them on stderr: records (.tcr, a CursorRecord's first cbRecord bytes) and
// whole shapes (.tcs, every frame uncut), told apart by their content
// (tirvale::CursorFileKindOf), whatever their names.
#pragma once

#include <tirvale/record/record_file.h>
#include <tirvale/record/record_validate.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace record_tool {

// Named .tcs, any case: in a folder given to sheet, NNN.tcs is taken
// instead of the NNN.tcr beside it.
bool IsShapeName(const std::filesystem::path &path);
// .tcr or .tcs, any case: what a folder given to sheet contributes.
bool IsCursorFileName(const std::filesystem::path &path);

// Reads a file named on the command line (tirvale::ReadCursorFile), or
// says on stderr why not (and in *why, when not null).
bool ReadInput(const std::string &path, std::vector<uint8_t> *bytes, std::string *why = nullptr);

// The check's notes and errors, one line each, after prefix.
void PrintMessages(const tirvale::RecordCheck &check, std::FILE *to, const std::string &prefix);

// Reads and decodes a file of either kind. A record's notes go to stderr
// with its errors, prefixed with the name, since the caller's output is the
// result; false for a file that cannot be read or does not decode.
bool DecodeInput(const std::string &path, tirvale::CursorFile *file);

}  // namespace record_tool
