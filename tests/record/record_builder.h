// Building records byte by byte for the tests, independently of the
// library's own reading code: fields go in as little-endian words at their
// fixed offsets, bits as the capture would store them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace record_test {

struct RecordSpec {
    uint16_t flags = 0;
    uint16_t xHotspot = 0, yHotspot = 0;
    uint16_t cxMask = 0, cyMask = 0, cBitsMask = 1;
    uint16_t cxColor = 0, cyColor = 0, cBitsColor = 0;
    std::vector<uint8_t> mask, color;
    int cbRecord = -1;  // -1: 22 + mask + colour bytes
    int cbMask = -1;    // -1: the mask bytes given
};

inline void PutWord(std::vector<uint8_t> &bytes, size_t offset, unsigned value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline std::vector<uint8_t> Build(const RecordSpec &s) {
    std::vector<uint8_t> bytes(22);
    const size_t total = 22 + s.mask.size() + s.color.size();
    PutWord(bytes, 0, s.cbRecord < 0 ? static_cast<unsigned>(total) : static_cast<unsigned>(s.cbRecord));
    PutWord(bytes, 2, s.flags);
    PutWord(bytes, 4, s.xHotspot);
    PutWord(bytes, 6, s.yHotspot);
    PutWord(bytes, 8, s.cxMask);
    PutWord(bytes, 10, s.cyMask);
    PutWord(bytes, 12, s.cBitsMask);
    PutWord(bytes, 14, s.cxColor);
    PutWord(bytes, 16, s.cyColor);
    PutWord(bytes, 18, s.cBitsColor);
    PutWord(bytes, 20, s.cbMask < 0 ? static_cast<unsigned>(s.mask.size()) : static_cast<unsigned>(s.cbMask));
    bytes.insert(bytes.end(), s.mask.begin(), s.mask.end());
    bytes.insert(bytes.end(), s.color.begin(), s.color.end());
    return bytes;
}

// 1-bpp rows from strings of '0' and '1', leftmost pixel in the top bit,
// each row padded to a whole 16-bit word as GetBitmapBits gives it.
inline std::vector<uint8_t> Bits(const std::vector<std::string> &rows) {
    std::vector<uint8_t> out;
    for (const std::string &row : rows) {
        const size_t rowBytes = 2 * ((row.size() + 15) / 16);
        const size_t start = out.size();
        out.resize(start + rowBytes, 0);
        for (size_t x = 0; x < row.size(); ++x)
            if (row[x] == '1') out[start + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return out;
}

// A copy of the bytes in a heap block of exactly their size, so that a read
// one byte past the end is caught by AddressSanitizer.
class ExactBytes {
public:
    explicit ExactBytes(const std::vector<uint8_t> &bytes, size_t size = SIZE_MAX)
        : size_(size == SIZE_MAX ? bytes.size() : size), data_(new uint8_t[size_]()) {
        if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), std::min(size_, bytes.size()));
    }
    const uint8_t *data() const { return data_.get(); }
    size_t size() const { return size_; }

private:
    size_t size_;
    std::unique_ptr<uint8_t[]> data_;
};

}  // namespace record_test
