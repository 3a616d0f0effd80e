// PNG output through libpng (host builds only).
#pragma once

#include <tirvale/record/cursor_image.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tirvale {

// The image as an 8-bit straight-alpha RGBA PNG file's bytes. On failure
// returns false and says why in *error (when not null); an empty image is
// refused.
bool EncodePng(const CursorImage &image, std::vector<uint8_t> *bytes, std::string *error);

// Writes EncodePng's bytes to path through WriteFileSafely.
bool WritePngFile(const char *path, const CursorImage &image, std::string *error);

// Reads any PNG into straight-alpha RGBA (hot spot 0, 0); for checking what
// WritePngFile wrote.
bool ReadPngFile(const char *path, CursorImage *image, std::string *error);

}  // namespace tirvale
