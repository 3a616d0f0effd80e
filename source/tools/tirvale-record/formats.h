// The output formats of tirvale-record, one row each: png, cur and ani,
// which are commands of their own, and the protocol formats of convert
// --format. A new encoder is a file in the record library and a row in
// Formats() (formats.cpp); the commands, the usage text and --out-dir's
// extensions all come from the table.
#pragma once

#include <tirvale/record/cursor_masks.h>
#include <tirvale/record/rfb_cursor.h>
#include <tirvale/record/shape_decode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace record_tool {

// What the client on the other end accepts, for the formats that ask.
struct FormatOptions {
    tirvale::RfbPixelFormat pixels;  // RFB client pixel format
    bool large96 = false;            // RDP client set LARGE_POINTER_FLAG_96x96
    uint16_t cacheIndex = 0;         // RDP pointer cache entry
};

struct Encoded {
    std::vector<uint8_t> bytes;  // the output file's contents
    bool writeFile = true;       // false: nothing to write (CSS of a hidden pointer)
    std::string summary;         // printed after the output's name; may be empty
    // A word about what the format did to the cursor (scaled it, moved its
    // hot spot), for stderr: stdout holds only the result, which a user may
    // collect into a style sheet or a script.
    std::string note;
};

// Encodes the cursor, all its frames (a record has one, the hidden pointer
// none); false with the reason in *error. outName is the output file's name
// without its folder, for formats that refer to it.
using EncodeFn = bool (*)(const tirvale::DecodedShape &shape, const FormatOptions &options,
                          const std::string &outName, Encoded *out, std::string *error);

struct Format {
    const char *name;       // as --format takes it
    const char *extension;  // of the files --out-dir writes, with its dot
    const char *help;       // for the usage text; lines after the first start with blanks
    bool command;           // also a command of its own (png, cur)
    bool hiddenOk;          // a hidden pointer has a form in this format
    bool allFrames;         // carries every frame of an animated cursor; others take frame 0
    EncodeFn encode;
};

// Every row, in the order the usage text lists them.
const std::vector<Format> &Formats();

// The row of that name, or null.
const Format *FindFormat(const std::string &name);

}  // namespace record_tool
