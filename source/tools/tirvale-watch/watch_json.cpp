#include "watch_json.h"

#include <tirvale/record.h>

#include <cstdio>

namespace {

// Paths arrive as UTF-16 on Windows; each unit that is not plain ASCII
// goes out as \uXXXX, which is valid JSON for surrogate pairs too.
std::string JsonString(const std::wstring &text) {
    std::string out = "\"";
    for (wchar_t wc : text) {
        const unsigned c = static_cast<unsigned>(wc);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c & 0xFFFFu);
            out += esc;
        }
    }
    return out + "\"";
}

}  // namespace

std::string ChangeJson(unsigned long long ms, const ShapeSummary &shape, const std::wstring &tcr) {
    const TirvaleRecordLayout &h = shape.layout;
    const bool mask = (h.wFlags & CRF_MASK) != 0, colour = (h.wFlags & CRF_COLOR) != 0;
    char buf[256];
    std::snprintf(buf, sizeof buf, "{\"ms\":%llu,\"flags\":\"%s\",\"hotspot\":[%u,%u],", ms,
                  FlagLetters(h.wFlags), h.xHotspot, h.yHotspot);
    std::string out = buf;
    if (mask)
        std::snprintf(buf, sizeof buf, "\"mask\":[%u,%u],", h.cxMask, h.cyMask);
    else
        std::snprintf(buf, sizeof buf, "\"mask\":null,");
    out += buf;
    if (colour)
        std::snprintf(buf, sizeof buf, "\"colour\":[%u,%u,%u],", h.cxColor, h.cyColor, h.cBitsColor);
    else
        std::snprintf(buf, sizeof buf, "\"colour\":null,");
    out += buf;
    std::snprintf(buf, sizeof buf, "\"cbRecord\":%u,\"checksum\":\"0x%04X\",\"tcr\":", h.cbRecord, shape.checksum);
    out += buf;
    out += tcr.empty() ? "null" : JsonString(tcr);
    return out + "}";
}
