// PNG output through libpng (host builds only).
#pragma once

#include "cursor_image.h"

#include <string>

namespace tirvale {

// Writes the image as 8-bit straight-alpha RGBA. On failure returns false and
// says why in *error (when not null); an empty image is refused.
bool WritePngFile(const char *path, const CursorImage &image, std::string *error);

// Reads any PNG into straight-alpha RGBA (hot spot 0, 0); for checking what
// WritePngFile wrote.
bool ReadPngFile(const char *path, CursorImage *image, std::string *error);

}  // namespace tirvale
