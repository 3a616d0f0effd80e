// The mask checksum that decides whether a cursor shape changed: the Internet
// checksum (RFC 1071) over 16-bit little-endian words.
#include "shared_block.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TIRVALE_CHECKSUM_SSE2 1
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "tirvale reads records as little-endian words and is built for little-endian machines only"
#endif

namespace {

// Ones' complement sums do not depend on how the words are grouped as long
// as every carry is folded back in at the end: the exact sum of all words,
// folded, is the checksum. Both paths below compute that exact sum.

#if defined(TIRVALE_CHECKSUM_SSE2)
// Sixty-four bytes per step, in four independent sums. Each 16-byte load is
// biased by 0x8000 a word so that the signed multiply-add can add its words
// in pairs into 32-bit lanes (a pair then lies in [-65536, 65534]); the bias,
// 65536 a pair, is given back when the lanes are emptied into the 64-bit sum.
// That happens every 16,384 steps (1 MB), long before a lane could overflow.
uint64_t SumWide(const uint8_t *bytes, size_t count, size_t *done) {
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i ones = _mm_set1_epi16(1);
    uint64_t sum = 0;
    size_t i = 0;
    while (count - i >= 64) {
        size_t steps = (count - i) / 64;
        if (steps > 16384) steps = 16384;
        __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
        for (const size_t end = i + steps * 64; i < end; i += 64) {
            const __m128i *p = reinterpret_cast<const __m128i *>(bytes + i);
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(p), bias), ones));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(p + 1), bias), ones));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(p + 2), bias), ones));
            s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_xor_si128(_mm_loadu_si128(p + 3), bias), ones));
        }
        int32_t lanes[16];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), s0);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes + 4), s1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes + 8), s2);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes + 12), s3);
        int64_t total = 0;
        for (int32_t lane : lanes) total += lane;
        // 32 words a step, each biased by -0x8000.
        sum += static_cast<uint64_t>(total + static_cast<int64_t>(steps) * 32 * 0x8000);
    }
    *done = i;
    return sum;
}
#else
uint64_t SumWide(const uint8_t *, size_t, size_t *done) {
    *done = 0;
    return 0;
}
#endif

}  // namespace

uint16_t ShapeChecksum(const uint8_t *bytes, size_t count) {
    size_t i = 0;
    uint64_t sum = SumWide(bytes, count, &i);
    // Eight bytes at a time as two 32-bit words: each is the sum of two
    // 16-bit words modulo 65535, and a step adds less than 2^33, so the
    // 64-bit sum cannot overflow for any buffer that fits in memory.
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
