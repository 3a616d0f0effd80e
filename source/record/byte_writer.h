// Internal: appending integers to a byte vector in either byte order, for
// the encoders.
#pragma once

#include <cstdint>
#include <vector>

namespace tirvale {

inline void PutLe16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(std::vector<uint8_t> &out, uint32_t v) {
    PutLe16(out, v & 0xFFFFu);
    PutLe16(out, v >> 16);
}
inline void PutBe16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
inline void PutBe32(std::vector<uint8_t> &out, uint32_t v) {
    PutBe16(out, v >> 16);
    PutBe16(out, v & 0xFFFFu);
}

}  // namespace tirvale
