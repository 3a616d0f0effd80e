// A file's path as the record library's file functions take it.
//
// A char path is UTF-8 on every system, Windows included, whatever the
// ANSI code page there; on Windows a char path that is not well-formed
// UTF-8 is taken in the ANSI code page, as main's argv and the A functions
// give names, so that such a name reaches its file too. On Windows a wide path (wchar_t, as wmain, the
// shell and the W functions hand it out) is taken too, as it stands, so a
// name in any script reaches the file. A std::filesystem::path is taken as
// it stands on every system. Each function that takes a FilePath therefore
// takes all of these, e.g. WriteRecordFile(L"C:\\caps\\001.tcr", ...) or
// WriteRecordFile(utf8Name, ...).
#pragma once

#include <filesystem>
#include <string>

namespace tirvale {

class FilePath {
public:
    // UTF-8. Elsewhere than on Windows a path is its bytes, taken as they
    // are; on Windows a path that is not well-formed UTF-8 is taken in the
    // ANSI code page. A null pointer is the empty path, which names no file.
    FilePath(const char *utf8);
    FilePath(const std::string &utf8);
#ifdef _WIN32
    FilePath(const wchar_t *wide);
    FilePath(const std::wstring &wide);
#endif
    FilePath(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path &path() const { return path_; }
    // The path as UTF-8, for messages (a lone surrogate of a wide path
    // shows as U+FFFD).
    std::string utf8() const;

private:
    std::filesystem::path path_;
};

}  // namespace tirvale
