// The viewer side of a user: a record arrives as bytes (here, from a file
// or made on the spot), is checked and decoded to RGBA, and kept as a .tcr
// file and read back by the one loader that takes .tcr and .tcs alike.
// Needs nothing but the installed record library and tirvale/record.h.
#include <tirvale/record.h>

#include <tirvale/record/record_decode.h>
#include <tirvale/record/record_file.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    std::string error;
    tirvale::CursorFile file;
    if (argc > 1) {
        // A .tcr or a .tcs: the loader tells them apart by their content.
        if (!tirvale::LoadCursorFile(argv[1], &file, &error)) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
        std::printf("receiver: %s, %zu frames\n", tirvale::CursorFileKindName(file.kind), file.shape.frames.size());
        return 0;
    }
    // A 16 x 16 monochrome cursor: AND rows all 1, XOR rows all 0.
    std::vector<uint8_t> bytes(CURSOR_HEADER_BYTES + 64, 0);
    const uint16_t header[11] = {CURSOR_HEADER_BYTES + 64, CRF_MASK, 1, 2, 16, 32, 1, 0, 0, 0, 64};
    for (int i = 0; i < 11; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(header[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(header[i] >> 8);
    }
    for (int i = 0; i < 32; ++i) bytes[CURSOR_HEADER_BYTES + i] = 0xFF;
    TirvaleRecordLayout layout;
    const TirvaleRecordStatus status = TIRVALE_LocateRecord(bytes.data(), bytes.size(), &layout);
    tirvale::CursorImage image;
    tirvale::RecordCheck check;
    const bool decoded = tirvale::DecodeRecord(bytes.data(), bytes.size(), &image, &check);

    // Kept under a name beyond ASCII: wide on Windows, UTF-8 elsewhere.
#ifdef _WIN32
    const std::filesystem::path kept = std::filesystem::temp_directory_path() / L"receiver-\u00e9\u4e00.tcr";
    const std::wstring path = kept.native();
#else
    const std::string path = (std::filesystem::temp_directory_path() / "receiver-\xC3\xA9\xE4\xB8\x80.tcr").string();
#endif
    const bool kept_ = tirvale::WriteRecordFile(path, bytes.data(), bytes.size(), &error) &&
                       tirvale::LoadCursorFile(path, &file, &error) && file.kind == tirvale::CursorFileKind::kRecord &&
                       file.masks().width == 16;
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(path), ignored);
    if (!kept_) std::fprintf(stderr, "receiver: %s\n", error.c_str());
    std::printf("receiver: tirvale %s, status %d, decoded %d, %ux%u, hot spot %u,%u, mask checksum 0x%04X, kept %d\n",
                TIRVALE_VERSION_STRING, static_cast<int>(status), decoded ? 1 : 0, image.width, image.height,
                layout.xHotspot, layout.yHotspot, ShapeChecksum(bytes.data() + layout.maskOffset, layout.maskBytes),
                kept_ ? 1 : 0);
    return status == TIRVALE_RECORD_OK && decoded && kept_ ? 0 : 1;
}
