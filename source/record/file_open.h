// Internal: opening a file by its path on every system. fopen takes the
// ANSI code page on Windows, so there the wide path goes to _wfopen.
#pragma once

#include <tirvale/record/file_path.h>

#include <cstdio>

namespace tirvale {

// As std::fopen; errno is set when it fails.
std::FILE *OpenFile(const std::filesystem::path &path, const char *mode);

}  // namespace tirvale
