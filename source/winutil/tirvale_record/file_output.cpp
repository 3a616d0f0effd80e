#include "file_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace tirvale {

namespace {

bool Fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

std::string Reason(int err) { return err ? std::strerror(err) : "unknown error"; }

// Writes all bytes to an open stream and closes it; errno of the first
// failure, or 0.
int WriteAndClose(std::FILE *file, const std::vector<uint8_t> &bytes) {
    errno = 0;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int err = written ? 0 : (errno ? errno : EIO);
    errno = 0;
    if (std::fclose(file) != 0 && !err) err = errno ? errno : EIO;
    return err;
}

}  // namespace

bool WriteFileSafely(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error) {
    std::error_code ec;
    fs::path target(path);
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::canonical(target, ec);
        if (ec) {  // a dangling link: create what it names
            const fs::path link = fs::read_symlink(target, ec);
            resolved = link.is_absolute() ? link : target.parent_path() / link;
        }
        target = resolved;
    }
    const fs::file_status st = fs::status(target, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) {
        if (fs::is_directory(st)) return Fail(error, "cannot write " + path + ": it is a folder");
        // A device or pipe: opening it truncates nothing that can be lost,
        // and it must never be removed.
        std::FILE *file = std::fopen(target.string().c_str(), "wb");
        if (!file) return Fail(error, "cannot open " + path + ": " + Reason(errno));
        const int err = WriteAndClose(file, bytes);
        return err ? Fail(error, "cannot write " + path + ": " + Reason(err)) : true;
    }

    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(dir, ec)) return Fail(error, "cannot create " + path + ": no folder " + dir.string());
    // A name of our own in the same folder, so the rename cannot cross file
    // systems. "x" opens exclusively: never someone else's file.
    std::random_device seed;
    std::FILE *file = nullptr;
    fs::path temp;
    int err = 0;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(seed()));
        temp = dir / ("." + target.filename().string() + suffix);
        errno = 0;
        file = std::fopen(temp.string().c_str(), "wbx");
        err = errno;
        if (!file && err == EINVAL && !fs::exists(temp, ec)) {
            // An older C library without "x" (msvcrt): the random name has
            // to do.
            errno = 0;
            file = std::fopen(temp.string().c_str(), "wb");
            err = errno;
        }
        if (!file && err != EEXIST) break;
    }
    if (!file) return Fail(error, "cannot create a file in " + dir.string() + ": " + Reason(err));
    err = WriteAndClose(file, bytes);
    if (err) {
        fs::remove(temp, ec);
        return Fail(error, "cannot write " + path + ": " + Reason(err));
    }
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return Fail(error, "cannot write " + path + ": " + ec.message());
    }
    return true;
}

}  // namespace tirvale
