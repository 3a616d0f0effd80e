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
    bytes->resize(limit + 1);
    in.read(reinterpret_cast<char *>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (in.bad()) return fail("cannot read " + shown);
    const size_t got = static_cast<size_t>(in.gcount());
    if (got > limit)
        return fail(shown + ": more than " + std::to_string(limit) + " bytes, longer than any " + kind);
    bytes->resize(got);
    return true;
}

}  // namespace

bool ReadRecordFile(const fs::path &path, std::vector<uint8_t> *bytes, std::string *error) {
    return ReadBounded(path, CURSOR_RECORD_BYTES, "record", bytes, error);
}

}  // namespace tirvale
