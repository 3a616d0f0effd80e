// Internal: the record's byte layout, taken from the public header, and the
// little-endian reads that every decoder here goes through.
#pragma once

#include <tirvale/record.h>

#include <cstddef>
#include <cstdint>

namespace tirvale {

constexpr size_t kHeaderBytes = CURSOR_HEADER_BYTES;
constexpr size_t kRecordBytes = CURSOR_RECORD_BYTES;
constexpr uint16_t kFlagMask = CRF_MASK;
constexpr uint16_t kFlagColour = CRF_COLOR;

constexpr size_t kOffCbRecord = offsetof(CursorRecord, cbRecord);
constexpr size_t kOffFlags = offsetof(CursorRecord, wFlags);
constexpr size_t kOffXHotspot = offsetof(CursorRecord, xHotspot);
constexpr size_t kOffYHotspot = offsetof(CursorRecord, yHotspot);
constexpr size_t kOffCxMask = offsetof(CursorRecord, cxMask);
constexpr size_t kOffCyMask = offsetof(CursorRecord, cyMask);
constexpr size_t kOffBitsMask = offsetof(CursorRecord, cBitsMask);
constexpr size_t kOffCxColor = offsetof(CursorRecord, cxColor);
constexpr size_t kOffCyColor = offsetof(CursorRecord, cyColor);
constexpr size_t kOffBitsColor = offsetof(CursorRecord, cBitsColor);
constexpr size_t kOffCbMask = offsetof(CursorRecord, cbMask);

// The caller has checked that offset + 2 bytes lie inside the data.
inline uint16_t ReadWord(const uint8_t *data, size_t offset) {
    return static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
}

inline uint32_t ReadDword(const uint8_t *data, size_t offset) {
    return static_cast<uint32_t>(data[offset]) | (static_cast<uint32_t>(data[offset + 1]) << 8) |
           (static_cast<uint32_t>(data[offset + 2]) << 16) | (static_cast<uint32_t>(data[offset + 3]) << 24);
}

}  // namespace tirvale
