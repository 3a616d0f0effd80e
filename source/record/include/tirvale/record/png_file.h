// PNG output, on every platform: the writer is stb_image_write, built into
// this library (tirvale::record_png), so nothing beyond it is linked.
#pragma once

#include <tirvale/record/cursor_image.h>
#include <tirvale/record/file_path.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tirvale {

// The image as an 8-bit straight-alpha RGBA PNG file's bytes. On failure
// returns false and says why in *error (when not null); an empty image is
// refused.
bool EncodePng(const CursorImage &image, std::vector<uint8_t> *bytes, std::string *error);

// Writes EncodePng's bytes to path through WriteFileSafely.
bool WritePngFile(const FilePath &path, const CursorImage &image, std::string *error);

// The image's PNG as a data: URL ("data:image/png;base64,..."), for a page
// that takes no file beside it: CssCursor::Declaration(url) gives the CSS.
bool PngDataUrl(const CursorImage &image, std::string *url, std::string *error);

// Reads a PNG file into straight-alpha RGBA (hot spot 0, 0), for checking
// what WritePngFile wrote; files of other origins are not its purpose.
bool ReadPngFile(const FilePath &path, CursorImage *image, std::string *error);

}  // namespace tirvale
