#include "record_json.h"

#include "utf8_text.h"

namespace tool_common {

const char *FlagLetters(uint16_t wFlags) {
    const bool mask = (wFlags & CRF_MASK) != 0, color = (wFlags & CRF_COLOR) != 0;
    return mask && color ? "M+C" : mask ? "M" : color ? "C" : "-";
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
        uint32_t cp = 0;
        const size_t len = Utf8At(bytes, i, &cp);
        if (len) {
            out.append(bytes, i, len);
            i += len;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(bytes[i++]);
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string JsonLine(const nlohmann::ordered_json &object) {
    // ensure_ascii: every character outside ASCII, C1 controls and DEL among
    // them, as \uXXXX, so that nothing in a name reaches a terminal raw.
    return object.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tool_common
