#include <tirvale/record/file_path.h>

#include "file_open.h"

#include <cstdint>
#include <cstring>

#ifdef _WIN32
// For the ANSI code page's conversion only: the record library is no part
// of the platform layer that the tree's Windows prelude serves.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>
#endif

namespace tirvale {

namespace {

// The code point of the well-formed UTF-8 sequence at text[i] (shortest
// form, no surrogates, at most U+10FFFF) and its length, or 0.
size_t Utf8At(const std::string &text, size_t i, uint32_t *cp) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) return *cp = b, 1;
    const size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || (b >= 0xF0 && n != 4) || i + n > text.size()) return 0;
    uint32_t v = b & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        v = v << 6 | (byte(i + k) & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kLeast[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    return *cp = v, n;
}

void PutUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

#ifdef _WIN32
bool WellFormedUtf8(const std::string &text) {
    uint32_t cp = 0;
    for (size_t i = 0, n = 0; i < text.size(); i += n)
        if ((n = Utf8At(text, i, &cp)) == 0) return false;
    return true;
}

// A name that is not UTF-8 came from the ANSI code page, as a program's
// argv and every A function hand names out; a Western name there is
// hardly ever well-formed UTF-8 as well.
std::wstring WideOfAnsi(const std::string &ansi) {
    if (ansi.empty() || ansi.size() > 0x7FFFFFFF) return std::wstring();
    const int length = static_cast<int>(ansi.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, &wide[0], n);
    return wide;
}

std::wstring WideOf(const std::string &utf8) {
    if (!WellFormedUtf8(utf8)) return WideOfAnsi(utf8);
    std::wstring wide;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = 0;
        const size_t n = Utf8At(utf8, i, &cp);
        i += n;
        if (cp >= 0x10000) {
            wide += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(cp);
        }
    }
    return wide;
}
#endif

}  // namespace

#ifdef _WIN32
FilePath::FilePath(const char *utf8) : path_(WideOf(utf8 ? utf8 : "")) {}
FilePath::FilePath(const std::string &utf8) : path_(WideOf(utf8)) {}
FilePath::FilePath(const wchar_t *wide) : path_(std::wstring(wide ? wide : L"")) {}
FilePath::FilePath(const std::wstring &wide) : path_(wide) {}

std::string FilePath::utf8() const {
    const std::wstring &w = path_.native();
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t cp = static_cast<uint16_t>(w[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint16_t>(w[++i]) - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        PutUtf8(out, cp);
    }
    return out;
}

std::FILE *OpenFile(const std::filesystem::path &path, const char *mode) {
    std::wstring wmode(mode, mode + std::strlen(mode));
    return _wfopen(path.c_str(), wmode.c_str());
}
#else
FilePath::FilePath(const char *utf8) : path_(std::string(utf8 ? utf8 : "")) {}
FilePath::FilePath(const std::string &utf8) : path_(utf8) {}

std::string FilePath::utf8() const {
    // The bytes of a name in another encoding are shown as Latin-1, so that
    // a message is always UTF-8.
    const std::string &bytes = path_.native();
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        uint32_t cp = 0;
        const size_t n = Utf8At(bytes, i, &cp);
        if (n == 0) cp = static_cast<unsigned char>(bytes[i]);
        PutUtf8(out, cp);
        i += n ? n : 1;
    }
    return out;
}

std::FILE *OpenFile(const std::filesystem::path &path, const char *mode) { return std::fopen(path.c_str(), mode); }
#endif

}  // namespace tirvale
