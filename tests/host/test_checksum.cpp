// The mask checksum: worked values, and agreement with the plain word-by-word
// sum over buffers of every kind of length and alignment.
#include "fixture.h"

#include <string>

namespace tirtest {
namespace {

struct WorkedValue {
    const char *name;
    std::vector<uint8_t> bytes;
    uint16_t expected;
};

TEST(ShapeChecksum, WorkedValues) {
    const WorkedValue cases[] = {
        {"no bytes", {}, 0xFFFF},
        {"one word, first byte low", {0x01, 0x02}, 0xFDFE},
        {"odd last byte is a low byte", {0x01, 0x02, 0x03}, 0xFDFB},
        {"carry of the first fold comes back", {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}, 0xFFFE},
        {"all ones sum to zero", {0xFF, 0xFF}, 0x0000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShapeChecksum(c.bytes.data(), c.bytes.size()), c.expected);
        EXPECT_EQ(ReferenceChecksum(c.bytes), c.expected) << "the reference itself is off";
    }
}

TEST(ShapeChecksum, MatchesPlainSumAtEveryLengthAndAlignment) {
    // The fast path adds eight bytes at a time; lengths around each multiple
    // of 8 and every start offset exercise its tail and the odd byte.
    const std::vector<uint8_t> pool = Pattern(70000 + 8, 7);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {1023u, 1024u, 1025u, 4096u, 32745u, 32746u, 32747u, 32768u, 65535u, 65536u, 70000u})
        lengths.push_back(n);
    for (size_t n : lengths) {
        for (size_t offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE("length " + std::to_string(n) + " offset " + std::to_string(offset));
            ASSERT_EQ(ShapeChecksum(pool.data() + offset, n), ReferenceChecksum(pool.data() + offset, n));
        }
    }
}

TEST(ShapeChecksum, MatchesPlainSumWhereCarriesPileUp) {
    // All ones and near-all-ones make every addition carry.
    for (uint8_t fill : {uint8_t{0xFF}, uint8_t{0xFE}, uint8_t{0x80}, uint8_t{0x00}}) {
        for (size_t n : {7u, 8u, 9u, 32746u, 65535u, 1u << 20}) {
            SCOPED_TRACE("fill " + std::to_string(fill) + " length " + std::to_string(n));
            const std::vector<uint8_t> buf(n, fill);
            ASSERT_EQ(ShapeChecksum(buf.data(), n), ReferenceChecksum(buf));
        }
    }
}

TEST(ShapeChecksum, SwappedWordsCollideButByteOrderCounts) {
    // A checksum, not a hash: masks differing only in word order count as the
    // same shape, while swapping the two bytes of a word does not.
    const std::vector<uint8_t> a = {0x12, 0x34, 0x56, 0x78};
    const std::vector<uint8_t> wordsSwapped = {0x56, 0x78, 0x12, 0x34};
    const std::vector<uint8_t> bytesSwapped = {0x34, 0x12, 0x56, 0x78};
    EXPECT_EQ(ShapeChecksum(a.data(), 4), ShapeChecksum(wordsSwapped.data(), 4));
    EXPECT_NE(ShapeChecksum(a.data(), 4), ShapeChecksum(bytesSwapped.data(), 4));
}

}  // namespace
}  // namespace tirtest
