// Standard Windows .cur files: one image, 32-bpp BGRA with an AND mask.
//
// The file is an icon directory of type 2 whose one entry carries the hot
// spot, followed by a device-independent bitmap: a BITMAPINFOHEADER with
// twice the image height, the XOR image bottom row first at 32 bpp, then the
// 1-bpp AND mask, bottom row first, rows padded to 32 bits.
//
// An alpha cursor keeps its alpha; its transparent pixels are written as
// AND 1 over a zero colour, so a reader that ignores the alpha channel still
// sees them as transparent rather than inverting. A masked cursor
// (monochrome, or colour without alpha) is written with every alpha byte
// zero, which tells the system to use the AND mask: each pixel keeps its
// AND bit and XOR colour, so inverting pixels still invert. The capture's
// cut rows are transparent.
#pragma once

#include <tirvale/record/cursor_image.h>
#include <tirvale/record/cursor_masks.h>
#include <tirvale/record/file_path.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tirvale {

// The file's bytes; empty when the cursor is empty, inconsistent or above
// 65535 pixels on a side.
std::vector<uint8_t> EncodeCur(const CursorMasks &masks);
// A picture, as an alpha cursor.
std::vector<uint8_t> EncodeCur(const CursorImage &image);

// Writes EncodeCur(masks) to path through WriteFileSafely. On failure
// returns false and says why in *error (when not null).
bool WriteCurFile(const FilePath &path, const CursorMasks &masks, std::string *error);
bool WriteCurFile(const FilePath &path, const CursorImage &image, std::string *error);

// Reads the first image of a .cur file if it is a 32-bpp uncompressed
// bitmap, as EncodeCur writes them. Alpha is used when any pixel has some,
// otherwise the AND mask. Never reads outside [data, data + size). On
// failure returns false with *image emptied and the reason in *error.
// DecodeCur gives PictureOf the masks.
bool DecodeCurMasks(const uint8_t *data, size_t size, CursorMasks *masks, std::string *error);
bool DecodeCur(const uint8_t *data, size_t size, CursorImage *image, std::string *error);

}  // namespace tirvale
