// Internal: the little-endian reads that the decoders here go through, for
// the files they read (.cur) and the record's colour words. The record's
// header is read once, by TIRVALE_LocateRecord in tirvale/record.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tirvale {

// The caller has checked that offset + 2 (or + 4) bytes lie inside the data.
inline uint16_t ReadWord(const uint8_t *data, size_t offset) {
    return static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
}

inline uint32_t ReadDword(const uint8_t *data, size_t offset) {
    return static_cast<uint32_t>(data[offset]) | (static_cast<uint32_t>(data[offset + 1]) << 8) |
           (static_cast<uint32_t>(data[offset + 2]) << 16) | (static_cast<uint32_t>(data[offset + 3]) << 24);
}

}  // namespace tirvale
