#include "terminal_text.h"

#include "utf8_text.h"

#include <cstdint>
#include <cstdio>

namespace record_tool {

namespace {

bool IsControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string Shown(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        size_t len = tool_common::Utf8At(text, i, &cp);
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
