// Reading the files a watch keeps: .tcr, a record's first cbRecord bytes as
// they stand (CursorRecord, tirvale/record.h), and .tcs, a whole shape's
// first cbShape bytes (CursorShapeHeader and its frames).
//
// The file is only read here, up to the most bytes its kind can have, and
// not checked: hand the bytes to ValidateRecord or DecodeRecord, which trust
// nothing in them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tirvale {

// Reads a .tcr file into *bytes. Fails, with *bytes emptied and one line in
// *error (when not null) naming the path, for a folder, a file that cannot
// be opened or read, and one longer than a record (32,768 bytes).
bool ReadRecordFile(const std::filesystem::path &path, std::vector<uint8_t> *bytes, std::string *error);

// The same for a .tcs file, which may be as long as a whole shape
// (CURSOR_SHAPE_MAX_BYTES); hand the bytes to DecodeShape.
bool ReadShapeFile(const std::filesystem::path &path, std::vector<uint8_t> *bytes, std::string *error);

}  // namespace tirvale
