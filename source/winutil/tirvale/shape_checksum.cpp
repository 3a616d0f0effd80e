// The mask checksum that decides whether a cursor shape changed: the Internet
// checksum (RFC 1071) over 16-bit little-endian words.
#include "shared_block.h"

#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "tirvale reads records as little-endian words and is built for little-endian machines only"
#endif

uint16_t ShapeChecksum(const uint8_t *bytes, size_t count) {
    // Ones' complement sums do not depend on the word size as long as every
    // carry is folded back in: 65536 = 1 modulo 65535. So eight bytes are
    // added at a time as two 32-bit little-endian words into a 64-bit sum,
    // which gives the same result as the 16-bit sum at a fraction of the
    // cost. Each step adds less than 2^33, so the sum cannot overflow for
    // any buffer that fits in memory at 2^31 steps and beyond a record.
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes + i, sizeof w);
        sum += (w & 0xFFFFFFFFu) + (w >> 32);
    }
    for (; i + 2 <= count; i += 2) sum += static_cast<uint32_t>(bytes[i]) | (static_cast<uint32_t>(bytes[i + 1]) << 8);
    if (i < count) sum += bytes[i];  // an odd last byte is the low byte of a word
    while (sum >> 16) sum = (sum >> 16) + (sum & 0xFFFFu);
    return static_cast<uint16_t>(~sum);
}
