/*
 * Converts CursorImage pictures to PNG and back with stb, working on memory buffers. EncodePng
 * does the checks and the compression for both WritePngFile and PngDataUrl, which then add the
 * file write or the base64 text. ReadPngFile goes the other way, from a file to RGBA pixels. A
 * failure returns false and leaves one line in the error string, if the caller gave one.
 */
#include <tirvale/record/png_file.h>

#include <tirvale/record/file_output.h>

#include "file_open.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// stb_image_write and stb_image, header-only, compiled here with internal
// linkage so that a program with its own copy of them links as well. Only
// the PNG parts, and no stdio: files go through WriteFileSafely and fopen
// here.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

namespace tirvale {

namespace {

bool Fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

// stb hands context back untouched: it is the vector EncodePng passed in, so the cast must match
// the type given there.
void Append(void *context, void *data, int size) {
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    const auto *bytes = static_cast<const uint8_t *>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// stb counts the filtered rows' bytes, a filter byte and width * 4 each,
// in an int; a contact sheet has at most 64 million pixels.
constexpr uint64_t kMaxRowBytesTotal = uint64_t{1} << 30;

}  // namespace

bool EncodePng(const CursorImage &image, std::vector<uint8_t> *bytes, std::string *error) {
    bytes->clear();
    if (image.empty()) return Fail(error, "the image is empty");
    if (image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        return Fail(error, "the image's pixels do not match its size");
    // A 256 x 256 image counts (256 * 4 + 1) * 256 = 262,400 bytes. Passing this test also means
    // that the stride w * 4 fits in an int.
    if ((uint64_t{image.width} * 4 + 1) * image.height > kMaxRowBytesTotal)
        return Fail(error, "the image is too large for the PNG writer (about 256 million pixels at most)");
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    if (!stbi_write_png_to_func(Append, bytes, w, h, 4, image.rgba.data(), w * 4)) {
        bytes->clear();
        return Fail(error, "the PNG writer failed");
    }
    return true;
}

bool WritePngFile(const FilePath &path, const CursorImage &image, std::string *error) {
    std::string why;
    // The message below reads *error back to put the path in front of it, so a null pointer is
    // replaced by a local string.
    if (!error) error = &why;
    std::vector<uint8_t> bytes;
    if (!EncodePng(image, &bytes, error)) return Fail(error, "cannot write " + path.utf8() + ": " + *error);
    return WriteFileSafely(path, bytes, error);
}

bool PngDataUrl(const CursorImage &image, std::string *url, std::string *error) {
    url->clear();
    std::vector<uint8_t> png;
    if (!EncodePng(image, &png, error)) return false;
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "data:image/png;base64,";
    out.reserve(out.size() + (png.size() + 2) / 3 * 4);
    for (size_t i = 0; i < png.size(); i += 3) {
        const size_t n = png.size() - i < 3 ? png.size() - i : 3;
        // Three bytes form 24 bits, cut into four 6-bit digits: 0x89 0x50 0x4E gives 34, 21, 1,
        // 14, or "iVBO". In a short last group the absent bytes count as zero and their digits
        // become '='.
        const uint32_t v = static_cast<uint32_t>(png[i]) << 16 | (n > 1 ? png[i + 1] << 8 : 0) | (n > 2 ? png[i + 2] : 0);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += n > 1 ? kDigits[(v >> 6) & 63] : '=';
        out += n > 2 ? kDigits[v & 63] : '=';
    }
    *url = std::move(out);
    return true;
}

bool ReadPngFile(const FilePath &path, CursorImage *image, std::string *error) {
    *image = CursorImage();
    std::FILE *file = OpenFile(path.path(), "rb");
    if (!file) return Fail(error, "cannot read " + path.utf8() + ": " + std::strerror(errno));
    constexpr size_t kMaxFile = 64u << 20;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got;
    // Reading may run one chunk past the limit; that excess is how the code below recognises a
    // file that is too large.
    while (bytes.size() <= kMaxFile && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    int w = 0, h = 0, channels = 0;
    stbi_uc *pixels = bytes.size() > kMaxFile ? nullptr
                                              : stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w,
                                                                      &h, &channels, 4);
    if (!pixels) return Fail(error, "cannot read " + path.utf8() + ": not a PNG file this reader takes");
    image->width = static_cast<uint32_t>(w);
    image->height = static_cast<uint32_t>(h);
    // stb converts to the four channels requested whatever the file holds, hence the factor 4. The
    // pixels are copied before stb's buffer is freed.
    image->rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
    stbi_image_free(pixels);
    return true;
}

}  // namespace tirvale
