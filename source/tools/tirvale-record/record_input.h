// Reading the record files that tirvale-record is given, with its messages
// about them on stderr.
#pragma once

#include <tirvale/record/cursor_masks.h>
#include <tirvale/record/record_validate.h>

#include <cstdint>
#include <string>
#include <vector>

namespace record_tool {

// Reads a record file named on the command line (tirvale::ReadRecordFile),
// or says on stderr why not (and in *why, when not null).
bool ReadRecordArgument(const std::string &path, std::vector<uint8_t> *bytes, std::string *why = nullptr);

// The check's notes and errors, one line each, after prefix.
void PrintMessages(const tirvale::RecordCheck &check, std::FILE *to, const std::string &prefix);

// Decodes a record file for the commands that write one. Notes go to
// stderr, since the output file is the result. A hidden pointer succeeds
// with empty masks only when hiddenOk.
bool DecodeFileMasks(const std::string &path, tirvale::CursorMasks *masks, bool hiddenOk);

}  // namespace record_tool
