// The viewer side of a user: a record arrives as bytes (here, from a file
// or made on the spot), is checked and decoded to RGBA. Needs nothing but
// the installed record library and tirvale/record.h.
#include <tirvale/record.h>

#include <tirvale/record/record_decode.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char **argv) {
    std::vector<uint8_t> bytes;
    if (argc > 1) {
        std::ifstream in(argv[1], std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        // A 16 x 16 monochrome cursor: AND rows all 1, XOR rows all 0.
        bytes.assign(CURSOR_HEADER_BYTES + 64, 0);
        const uint16_t header[11] = {CURSOR_HEADER_BYTES + 64, CRF_MASK, 1, 2, 16, 32, 1, 0, 0, 0, 64};
        for (int i = 0; i < 11; ++i) {
            bytes[2 * i] = static_cast<uint8_t>(header[i]);
            bytes[2 * i + 1] = static_cast<uint8_t>(header[i] >> 8);
        }
        for (int i = 0; i < 32; ++i) bytes[CURSOR_HEADER_BYTES + i] = 0xFF;
    }
    TirvaleRecordLayout layout;
    const TirvaleRecordStatus status = TIRVALE_LocateRecord(bytes.data(), bytes.size(), &layout);
    tirvale::CursorImage image;
    tirvale::RecordCheck check;
    const bool decoded = tirvale::DecodeRecord(bytes.data(), bytes.size(), &image, &check);
    std::printf("receiver: tirvale %s, status %d, decoded %d, %ux%u, hot spot %u,%u, mask checksum 0x%04X\n",
                TIRVALE_VERSION_STRING, static_cast<int>(status), decoded ? 1 : 0, image.width, image.height,
                layout.xHotspot, layout.yHotspot, ShapeChecksum(bytes.data() + layout.maskOffset, layout.maskBytes));
    return status == TIRVALE_RECORD_OK && decoded ? 0 : 1;
}
