#include <tirvale/record/record_file.h>

#include <tirvale/record.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace tirvale {

namespace {

// Reads at most limit bytes; a longer file is refused as not of its kind.
bool ReadBounded(const fs::path &path, size_t limit, const char *kind, std::vector<uint8_t> *bytes,
                 std::string *error) {
    bytes->clear();
    const std::string shown = path.u8string();
    auto fail = [&](const std::string &why) {
        bytes->clear();
        if (error) *error = why;
        return false;
    };
    std::error_code ec;
    if (fs::is_directory(path, ec)) return fail(shown + ": is a folder, not a " + kind + " file");
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot open " + shown + ": " + (errno ? std::strerror(errno) : "unknown error"));
    // In chunks, so that a short file takes no more than its size.
    const uintmax_t known = fs::file_size(path, ec);
    if (!ec) bytes->reserve(static_cast<size_t>(known < limit ? known : limit) + 1);
    char chunk[65536];
    while (bytes->size() <= limit && in.read(chunk, sizeof chunk).gcount() > 0)
        bytes->insert(bytes->end(), chunk, chunk + in.gcount());
    if (in.bad()) return fail("cannot read " + shown);
    if (bytes->size() > limit)
        return fail(shown + ": more than " + std::to_string(limit) + " bytes, longer than any " + kind);
    return true;
}

}  // namespace

bool ReadRecordFile(const fs::path &path, std::vector<uint8_t> *bytes, std::string *error) {
    return ReadBounded(path, CURSOR_RECORD_BYTES, "record", bytes, error);
}

bool ReadShapeFile(const fs::path &path, std::vector<uint8_t> *bytes, std::string *error) {
    return ReadBounded(path, CURSOR_SHAPE_MAX_BYTES, "shape", bytes, error);
}

}  // namespace tirvale
