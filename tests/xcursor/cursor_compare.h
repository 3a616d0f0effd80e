// The comparison of xcursor_probe, apart from the X server so that the host
// tests can hold it to known images: the cursor the screen shows, as XFIXES
// hands it over (premultiplied ARGB), against what the watch reported, a
// CursorRecord or a whole shape.
//
// Alpha must agree exactly, and each colour channel within one step after
// premultiplying what the watch says (premultiplying twice may round
// differently). Pixels a masked cursor inverts, and their eight neighbours,
// are left out: X cannot invert, and Wine draws those its own way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xcursor {

// The cursor the screen shows: one premultiplied ARGB word a pixel, top row
// first.
struct ScreenCursor {
    unsigned long serial = 0;
    uint32_t width = 0, height = 0;
    uint32_t xHot = 0, yHot = 0;
    std::vector<uint32_t> argb;
};

// What the watch says each pixel shows: straight RGBA, and whether the
// screen can be held to it there (no inversion nearby).
struct Expected {
    uint32_t width = 0, height = 0;
    uint32_t xHot = 0, yHot = 0;
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> checked;
    bool hidden = false;
    uint32_t cutRows = 0;  // rows at the bottom the form does not carry
};

// The record as the watch reported it; rows its colour block lost to the cut
// are not held against it but counted in cutRows. False, with *why, when
// the record does not decode.
bool ExpectedFromRecord(const std::vector<uint8_t> &bytes, Expected *out, std::string *why);

// Each frame of a whole shape (.tcs), drawn as the record library draws a
// record; the hidden pointer is one hidden frame. False, with *why, when the
// shape is refused.
bool ExpectedFromShape(const std::vector<uint8_t> &bytes, std::vector<Expected> *frames, std::string *why);

enum class Verdict { kMatch, kMatchCut, kMismatch };

// Whether the screen shows what e says: wholly, or in every row that a cut
// form carries; *why tells the first difference, or how much was cut
// ("carried=A of=B").
Verdict Agrees(const ScreenCursor &x, const Expected &e, std::string *why);

// A 32-bit checksum of a screen cursor, to tell images apart.
uint32_t Fingerprint(const ScreenCursor &x);

}  // namespace xcursor
