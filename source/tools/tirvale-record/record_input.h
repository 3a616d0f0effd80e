// Reading the files that tirvale-record is given, with its messages about
// them on stderr: records (.tcr, a CursorRecord's first cbRecord bytes) and
// whole shapes (.tcs, every frame uncut), told apart by their extension.
#pragma once

#include <tirvale/record/cursor_masks.h>
#include <tirvale/record/record_validate.h>
#include <tirvale/record/shape_decode.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace record_tool {

// A .tcs file holds a whole shape; anything else is read as a record.
bool IsShapeName(const std::filesystem::path &path);
// .tcr or .tcs, any case: what a folder given to sheet contributes.
bool IsCursorFileName(const std::filesystem::path &path);

// Reads a file named on the command line (tirvale::ReadRecordFile or
// ReadShapeFile), or says on stderr why not (and in *why, when not null).
bool ReadCursorFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *why = nullptr);

// The check's notes and errors, one line each, after prefix.
void PrintMessages(const tirvale::RecordCheck &check, std::FILE *to, const std::string &prefix);

// A file decoded: its frames (a record gives one, the hidden pointer none).
struct DecodedFile {
    bool isShape = false;
    tirvale::DecodedShape shape;
    bool colorCut = false;  // a record's colour block was cut by the capture
};

// Reads and decodes a file. Notes go to stderr with errors, prefixed with
// the name, since the caller's output is the result; false for a file that
// cannot be read or does not decode.
bool DecodeCursorFile(const std::string &path, DecodedFile *decoded);

}  // namespace record_tool
