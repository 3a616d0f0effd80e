// A receiver that also makes PNG pictures, against tirvale::record_png, on
// any platform.
#include <tirvale/record.h>

#include <tirvale/record/png_file.h>
#include <tirvale/record/record_decode.h>

#include <cstdio>
#include <vector>

int main() {
    // The hidden pointer has no picture; a 1 x 2 monochrome mask has one
    // black pixel (AND 0, XOR 0).
    std::vector<uint8_t> bytes(CURSOR_HEADER_BYTES + 4, 0);
    const uint16_t header[11] = {CURSOR_HEADER_BYTES + 4, CRF_MASK, 0, 0, 1, 2, 1, 0, 0, 0, 4};
    for (int i = 0; i < 11; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(header[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(header[i] >> 8);
    }
    tirvale::CursorImage image;
    std::vector<uint8_t> png;
    std::string error;
    if (!tirvale::DecodeRecord(bytes.data(), bytes.size(), &image) || !tirvale::EncodePng(image, &png, &error)) {
        std::printf("png_receiver: %s\n", error.c_str());
        return 1;
    }
    std::printf("png_receiver: %zu bytes of PNG\n", png.size());
    return png.size() > 8 && png[1] == 'P' && png[2] == 'N' && png[3] == 'G' ? 0 : 1;
}
