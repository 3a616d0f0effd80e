// Turning a CursorRecord into a picture, on any platform.
//
// What each kind of record does on the screen (CursorMasks says it exactly;
// the picture draws it as described there):
//
//   monochrome (mask only; upper half AND, lower half XOR, MSB first)
//     AND 1 XOR 0  transparent        AND 0 XOR 0  opaque black
//     AND 0 XOR 1  opaque white       AND 1 XOR 1  inverts the screen
//   colour, 32 bpp, some alpha non-zero: BGRA as stored, the mask ignored
//   colour, 32 bpp with all alpha zero, and 24 bpp (BGR) and 16 bpp (5-5-5):
//     AND 0        the colour, opaque
//     AND 1        transparent where the colour is black, otherwise the
//                  colour is XORed onto the screen
//
// 32-bpp colour is straight alpha, not premultiplied: an alpha cursor's
// bitmap is an ARGB DIB as an icon file holds it, and the system
// premultiplies only when it draws.
//
// 16 bpp is read as 5-5-5 (blue in the low five bits, the top bit unused):
// that is what GetBitmapBits hands out for a 16-bpp bitmap on a 16-bit
// screen under Wine, measured with pure green (0x03E0) and pure red
// (0x7C00), and what the rebuild gives SetDIBits as BI_RGB. A record does
// not say which layout its screen had.
//
// Colour rows are device rows padded to 16 bits, as the capture stores them.
// A colour block cut short gives its whole rows; the rows below are
// transparent.
#pragma once

#include <tirvale/record/cursor_image.h>
#include <tirvale/record/cursor_masks.h>
#include <tirvale/record/record_validate.h>

#include <cstddef>
#include <cstdint>

namespace tirvale {

// Decodes size bytes at data. Returns false, with *image emptied, when
// ValidateRecord finds an error; the findings go to *check when it is not
// null. A hidden pointer decodes to an empty image and returns true. Never
// reads outside [data, data + size).
bool DecodeRecord(const uint8_t *data, size_t size, CursorImage *image, RecordCheck *check = nullptr);

// The same, giving what each pixel does (AND bit and colour) instead of a
// picture; DecodeRecord is PictureOf of these masks. A hidden pointer gives
// empty masks.
bool DecodeRecordMasks(const uint8_t *data, size_t size, CursorMasks *masks, RecordCheck *check = nullptr);

}  // namespace tirvale
