// The JSON both tools write about a record (tirvale-record info --json,
// tirvale-watch --json), so that one reader serves both:
//
//   "cbRecord": 4246, "wFlags": 3, "flags": "M+C",
//   "hotspot": {"x": 5, "y": 5},
//   "mask":   {"cx": 32, "cy": 32, "bits": 1, "cb": 128}   or null,
//   "colour": {"cx": 32, "cy": 32, "bits": 32, "bytes": 4096} or null,
//   "checksum": 6699
//
// Numbers are numbers; a bitmap whose flag is clear is null, not its stale
// words. checksum is the mask checksum the DLL decides changes by
// (ShapeChecksum of the mask block). Text is UTF-8 with every character
// outside ASCII escaped, so a line is valid JSON and safe on a terminal.
#pragma once

#include <tirvale/record.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tool_common {

// "M+C", "M", "C" or "-": which bitmaps a record has.
const char *FlagLetters(uint16_t wFlags);

// The mask checksum of a record located by TIRVALE_LocateRecord: of the
// mask block when wFlags has CRF_MASK and the block is sound, else of
// nothing.
uint16_t MaskChecksum(const uint8_t *data, const TirvaleRecordLayout &layout);

// Adds the fields above for a record whose header was read.
void AddRecordFields(nlohmann::ordered_json *object, const uint8_t *data, const TirvaleRecordLayout &layout);

// Bytes as a JSON string's text: a byte that is not part of well-formed
// UTF-8 (a name in a legacy encoding) is read as Latin-1, the likeliest
// meaning of a lone high byte.
std::string ValidUtf8(const std::string &bytes);

// One line of JSON, without its newline.
std::string JsonLine(const nlohmann::ordered_json &object);

}  // namespace tool_common
