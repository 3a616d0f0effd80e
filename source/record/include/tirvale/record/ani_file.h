// Animated Windows cursors, .ani: a whole shape's frames in a RIFF file of
// form ACON, as LoadCursorFromFile reads it.
//
//   RIFF 'ACON'
//     'anih'  36 bytes: cbSize 36, nFrames, nSteps, then width, height,
//             bit count and planes 0 (the frames are cursor files), the
//             default rate in jiffies (1/60 s), and flags AF_ICON (1) and
//             AF_SEQUENCE (2)
//     'rate'  nSteps rates, one 32-bit word each, in jiffies
//     'seq '  nSteps frame numbers, the frame each step shows
//     LIST 'fram'
//       'icon'  a .cur file (cur_file.h) for each distinct frame
//
// All little-endian; each chunk is padded to an even length. Frames that
// are equal pixel for pixel (with their hot spot) are written once and
// shown again through 'seq '. A step whose rate is 0 (a still cursor) is
// written as 1 jiffy, since a rate of 0 would have no step end.
#pragma once

#include <tirvale/record/file_path.h>
#include <tirvale/record/shape_decode.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tirvale {

// The file's bytes; empty for the hidden pointer, or when a frame cannot be
// a .cur file (EncodeCur).
std::vector<uint8_t> EncodeAni(const DecodedShape &shape);

// Writes EncodeAni(shape) to path through WriteFileSafely. On failure
// returns false and says why in *error (when not null).
bool WriteAniFile(const FilePath &path, const DecodedShape &shape, std::string *error);

}  // namespace tirvale
