#include <tirvale/record/file_output.h>

#include "file_open.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int kMaxLinkHops = 40;

bool Writable(const fs::path &file) {
#ifdef _WIN32
    std::error_code ec;
    return (fs::status(file, ec).permissions() & fs::perms::owner_write) != fs::perms::none;
#else
    return access(file.c_str(), W_OK) == 0 || errno != EACCES;
#endif
}

// Gives the open replacement the permissions of the file it replaces, and
// its owner and group as far as we may. The set-id bits are dropped, as
// writing into the file would drop them. Returns errno, or 0.
int TakeModeOf(std::FILE *file, const fs::path &target) {
#ifdef _WIN32
    (void)file;
    (void)target;
    return 0;  // the only permission Windows keeps here is read-only, refused above
#else
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) return errno;
    const int fd = fileno(file);
    // Where neither is ours to give, the replacement is the writer's, as a
    // new file would be.
    if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) errno = 0;
    return fchmod(fd, st.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX)) == 0 ? 0 : errno;
#endif
}

}  // namespace

bool WriteFileSafely(const FilePath &to, const std::vector<uint8_t> &bytes, std::string *error) {
    const std::string path = to.utf8();  // for messages
    std::error_code ec;
    // Follow links one hop at a time, so that a chain ending in a name that
    // does not exist yet still leads to that name and every link stays.
    fs::path target = to.path();
    for (int hops = 0; fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
        if (hops == kMaxLinkHops) return Fail(error, "cannot write " + path + ": too many levels of links");
        const fs::path link = fs::read_symlink(target, ec);
        if (ec) return Fail(error, "cannot read the link " + FilePath(target).utf8() + ": " + ec.message());
        target = link.is_absolute() ? link : target.parent_path() / link;
    }
    const fs::file_status st = fs::status(target, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) {
        if (fs::is_directory(st)) return Fail(error, "cannot write " + path + ": it is a folder");
        // A device or pipe: opening it truncates nothing that can be lost,
        // and it must never be removed.
        std::FILE *file = OpenFile(target, "wb");
        if (!file) return Fail(error, "cannot open " + path + ": " + Reason(errno));
        const int err = WriteAndClose(file, bytes);
        return err ? Fail(error, "cannot write " + path + ": " + Reason(err)) : true;
    }
    const bool replacing = fs::exists(st);
    // The rename would replace a file the user may not write, since it asks
    // only the folder: refuse as writing into the file would.
    if (replacing && !Writable(target)) return Fail(error, "cannot write " + path + ": it is read-only");

    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(dir, ec)) return Fail(error, "cannot create " + path + ": no folder " + FilePath(dir).utf8());
    // A name of our own in the same folder, so the rename cannot cross file
    // systems, and of a fixed short length, so that any name the folder
    // takes can be replaced. "x" opens exclusively: never someone else's
    // file.
    std::random_device seed;
    std::FILE *file = nullptr;
    fs::path temp;
    int err = 0;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, ".tirvale-%08x", static_cast<unsigned>(seed()));
        temp = dir / name;
        errno = 0;
        file = OpenFile(temp, "wbx");
        err = errno;
        if (!file && err == EINVAL && !fs::exists(temp, ec)) {
            // An older C library without "x" (msvcrt): the random name has
            // to do.
            errno = 0;
            file = OpenFile(temp, "wb");
            err = errno;
        }
        if (!file && err != EEXIST) break;
    }
    if (!file) return Fail(error, "cannot create a file in " + FilePath(dir).utf8() + ": " + Reason(err));
    // Before any byte is written: a private file's new bytes are never in a
    // file others may read.
    err = replacing ? TakeModeOf(file, target) : 0;
    if (err) {
        std::fclose(file);
        fs::remove(temp, ec);
        return Fail(error, "cannot give " + path + "'s permissions to its replacement: " + Reason(err));
    }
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
