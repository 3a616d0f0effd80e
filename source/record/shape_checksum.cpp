// The mask checksum that decides whether a cursor shape changed: the Internet
// checksum (RFC 1071) over 16-bit little-endian words.
//
// Ones' complement sums do not depend on how the words are grouped as long as
// every carry is folded back in at the end: the exact sum of all the words,
// folded, is the checksum. Every path below adds up that exact sum.
#include <tirvale/record.h>

#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "tirvale reads records as little-endian words and is built for little-endian machines only"
#endif

// GCC and Clang can build one function for AVX2 and choose it at run time;
// elsewhere the portable loop does all the work.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define TIRVALE_CHECKSUM_AVX2 1
#endif

namespace {

#if defined(TIRVALE_CHECKSUM_AVX2)
// 128 bytes per step in four independent sums. Each word is biased by
// -0x8000 so that the signed multiply-add can add the words in pairs into
// 32-bit lanes (a pair then lies in [-65536, 65534]); the bias is given back
// when the lanes are emptied into the 64-bit sum, every 16,384 steps (2 MB),
// long before a lane could overflow.
__attribute__((target("avx2"))) uint64_t SumAvx2(const uint8_t *bytes, size_t count, size_t *done) {
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i ones = _mm256_set1_epi16(1);
    uint64_t sum = 0;
    size_t i = 0;
    while (count - i >= 128) {
        size_t steps = (count - i) / 128;
        if (steps > 16384) steps = 16384;
        __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
        for (const size_t end = i + steps * 128; i < end; i += 128) {
            const __m256i *p = reinterpret_cast<const __m256i *>(bytes + i);
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_xor_si256(_mm256_loadu_si256(p), bias), ones));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_xor_si256(_mm256_loadu_si256(p + 1), bias), ones));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_xor_si256(_mm256_loadu_si256(p + 2), bias), ones));
            s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_xor_si256(_mm256_loadu_si256(p + 3), bias), ones));
        }
        int32_t lanes[32];
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes), s0);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes + 8), s1);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes + 16), s2);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes + 24), s3);
        int64_t total = 0;
        for (int32_t lane : lanes) total += lane;
        sum += static_cast<uint64_t>(total + static_cast<int64_t>(steps) * 64 * 0x8000);  // 64 words a step
    }
    *done = i;
    return sum;
}

// The CPU and the system both allow AVX2 (the check includes the saved
// register state). The first call reads the CPU's identity; later ones one
// word.
bool HaveAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

// Below this the wide path would not pay for its set-up.
constexpr size_t kWideFrom = 256;

}  // namespace

uint16_t ShapeChecksum(const uint8_t *bytes, size_t count) {
    uint64_t sum = 0;
    size_t i = 0;
#if defined(TIRVALE_CHECKSUM_AVX2)
    if (count >= kWideFrom && HaveAvx2()) sum = SumAvx2(bytes, count, &i);
#endif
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
