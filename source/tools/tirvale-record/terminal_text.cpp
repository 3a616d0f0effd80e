#include "terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace record_tool {

namespace {

// The length of the well-formed UTF-8 sequence at text[i] (shortest form,
// no surrogates, at most U+10FFFF) with its code point in *cp, or 0.
size_t Utf8At(const std::string &text, size_t i, uint32_t *cp) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return *cp = c, 1;
    const size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (!len || i + len > text.size()) return 0;
    uint32_t v = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        const unsigned char t = static_cast<unsigned char>(text[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        v = v << 6 | (t & 0x3F);
    }
    if ((len == 3 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)))
        return 0;
    return *cp = v, len;
}

bool IsControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string Shown(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        size_t len = Utf8At(text, i, &cp);
        if (len && !(IsControl(cp) && text[i] != '\n')) {
            out.append(text, i, len);
            i += len;
            continue;
        }
        for (len = len ? len : 1; len; --len, ++i) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += esc;
        }
    }
    return out;
}

void Error(const std::string &text) { std::fprintf(stderr, "tirvale-record: %s\n", Shown(text).c_str()); }

}  // namespace record_tool
