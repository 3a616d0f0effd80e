#include <tirvale/record/file_path.h>

#include "file_open.h"

#include <cstdint>
#include <cstring>

#ifdef _WIN32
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
std::wstring WideOf(const std::string &utf8) {
    std::wstring wide;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = 0;
        const size_t n = Utf8At(utf8, i, &cp);
        if (n == 0) cp = static_cast<unsigned char>(utf8[i]);  // Latin-1
        i += n ? n : 1;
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
