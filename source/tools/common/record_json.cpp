#include "record_json.h"

namespace tool_common {

const char *FlagLetters(uint16_t wFlags) {
    const bool mask = (wFlags & CRF_MASK) != 0, colour = (wFlags & CRF_COLOR) != 0;
    return mask && colour ? "M+C" : mask ? "M" : colour ? "C" : "-";
}

uint16_t MaskChecksum(const uint8_t *data, const TirvaleRecordLayout &layout) {
    // TIRVALE_LocateRecord leaves maskBytes 0 when cbRecord cannot hold the
    // mask: there is no block to sum.
    if (!(layout.wFlags & CRF_MASK) || !layout.maskBytes) return ShapeChecksum(nullptr, 0);
    return ShapeChecksum(data + layout.maskOffset, layout.maskBytes);
}

void AddRecordFields(nlohmann::ordered_json *object, const uint8_t *data, const TirvaleRecordLayout &l) {
    nlohmann::ordered_json &j = *object;
    j["cbRecord"] = l.cbRecord;
    j["wFlags"] = l.wFlags;
    j["flags"] = FlagLetters(l.wFlags);
    j["hotspot"] = {{"x", l.xHotspot}, {"y", l.yHotspot}};
    j["mask"] = nullptr;
    if (l.wFlags & CRF_MASK) j["mask"] = {{"cx", l.cxMask}, {"cy", l.cyMask}, {"bits", l.cBitsMask}, {"cb", l.cbMask}};
    j["colour"] = nullptr;
    if (l.wFlags & CRF_COLOR)
        j["colour"] = {{"cx", l.cxColor}, {"cy", l.cyColor}, {"bits", l.cBitsColor}, {"bytes", l.colorBytes}};
    j["checksum"] = MaskChecksum(data, l);
}

std::string ValidUtf8(const std::string &bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (len > 1 && i + len <= bytes.size()) {
            uint32_t v = c & (0x7Fu >> len);
            for (size_t k = 1; k < len && len; ++k) {
                const unsigned char t = static_cast<unsigned char>(bytes[i + k]);
                if ((t & 0xC0) != 0x80) len = 0;
                v = v << 6 | (t & 0x3Fu);
            }
            // Shortest form, no surrogates, at most U+10FFFF.
            if ((len == 3 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) ||
                (len == 4 && (v < 0x10000 || v > 0x10FFFF)))
                len = 0;
        } else if (len > 1) {
            len = 0;
        }
        if (len) {
            out.append(bytes, i, len);
            i += len;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
    return out;
}

std::string JsonLine(const nlohmann::ordered_json &object) {
    // ensure_ascii: every character outside ASCII, C1 controls and DEL among
    // them, as \uXXXX, so that nothing in a name reaches a terminal raw.
    return object.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tool_common
