#include <tirvale/record/png_file.h>

#include <tirvale/record/file_output.h>

#include <png.h>

#include <cstring>

namespace tirvale {

namespace {

bool Fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool EncodePng(const CursorImage &image, std::vector<uint8_t> *bytes, std::string *error) {
    bytes->clear();
    if (image.empty()) return Fail(error, "the image is empty");
    if (image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        return Fail(error, "the image's pixels do not match its size");
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Once to learn the size, once to write.
    if (png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), 0, nullptr)) {
        bytes->resize(size);
        if (png_image_write_to_memory(&png, bytes->data(), &size, 0, image.rgba.data(), 0, nullptr)) {
            bytes->resize(size);
            return true;
        }
    }
    const std::string why = png.message;
    png_image_free(&png);
    bytes->clear();
    return Fail(error, why);
}

bool WritePngFile(const char *path, const CursorImage &image, std::string *error) {
    std::string why;
    if (!error) error = &why;
    std::vector<uint8_t> bytes;
    if (!EncodePng(image, &bytes, error)) return Fail(error, std::string("cannot write ") + path + ": " + *error);
    return WriteFileSafely(path, bytes, error);
}

bool ReadPngFile(const char *path, CursorImage *image, std::string *error) {
    *image = CursorImage();
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) return Fail(error, std::string("cannot read ") + path + ": " + png.message);
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        const std::string why = std::string("cannot read ") + path + ": " + png.message;
        png_image_free(&png);
        return Fail(error, why);
    }
    image->width = png.width;
    image->height = png.height;
    image->rgba = std::move(pixels);
    return true;
}

}  // namespace tirvale
