// The decoder against records with known pixels, one row per kind of cursor.
// Each record sits at the end of an exact-size heap block, so that any read
// past its last byte stops the test under AddressSanitizer.
#include <tirvale/record/cur_file.h>
#include "record_builder.h"
#include <tirvale/record/record_decode.h>
#include "record_fuzz.h"
#include <tirvale/record.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>

using namespace tirvale;
using record_test::Bits;
using record_test::Build;
using record_test::ExactBytes;
using record_test::RecordSpec;

namespace {

using Rgba = std::array<uint8_t, 4>;
constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

// Expected pixels drawn as text, one character a pixel.
std::function<Rgba(uint32_t, uint32_t)> Picture(std::vector<std::string> rows, std::map<char, Rgba> palette) {
    palette.emplace('.', kClear);
    palette.emplace('B', kBlack);   // black
    palette.emplace('W', kWhite);   // white
    palette.emplace('I', kBlack);   // inverting, drawn black
    palette.emplace('o', kWhite);   // outline around inverting pixels
    return [rows, palette](uint32_t x, uint32_t y) { return palette.at(rows.at(y).at(x)); };
}

std::vector<uint8_t> Bgra(std::initializer_list<Rgba> pixels) {
    std::vector<uint8_t> out;
    for (const Rgba &p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> Words(std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> out;
    for (uint16_t w : words) {
        out.push_back(static_cast<uint8_t>(w));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
    return out;
}

struct DecodeCase {
    std::string name;
    std::vector<uint8_t> record;
    uint32_t width, height;
    uint16_t xHotspot, yHotspot;
    std::function<Rgba(uint32_t, uint32_t)> expect;
    std::vector<RecordFault> notes;
};

std::ostream &operator<<(std::ostream &os, const DecodeCase &c) { return os << c.name; }

RecordSpec Mono(uint16_t cx, uint16_t cyHalf, std::vector<std::string> andRows, std::vector<std::string> xorRows) {
    RecordSpec s;
    s.flags = CRF_MASK;
    s.cxMask = cx;
    s.cyMask = static_cast<uint16_t>(2 * cyHalf);
    andRows.insert(andRows.end(), xorRows.begin(), xorRows.end());
    s.mask = Bits(andRows);
    return s;
}

RecordSpec Color(uint16_t cx, uint16_t cy, uint16_t bpp, std::vector<std::string> andRows, std::vector<uint8_t> color) {
    RecordSpec s;
    s.flags = CRF_MASK | CRF_COLOR;
    s.cxMask = s.cxColor = cx;
    s.cyMask = s.cyColor = cy;
    s.cBitsColor = bpp;
    s.mask = Bits(andRows);
    s.color = std::move(color);
    return s;
}

// 96 x 96 at 32 bpp, the size whose colour bits (36,864 bytes) the capture
// cuts at its 24,000-byte limit: 62 whole rows and half of the 63rd.
DecodeCase CutShortCase() {
    RecordSpec s = Color(96, 96, 32, std::vector<std::string>(96, std::string(96, '0')), {});
    for (uint32_t y = 0; y < 96; ++y)
        for (uint32_t x = 0; x < 96; ++x) {
            const uint8_t px[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0x40, 255};
            s.color.insert(s.color.end(), px, px + 4);
        }
    s.color.resize(COLOR_READ_LIMIT);
    s.xHotspot = 47;
    s.yHotspot = 47;
    auto expect = [](uint32_t x, uint32_t y) {
        return y < 62 ? Rgba{0x40, static_cast<uint8_t>(y), static_cast<uint8_t>(x), 255} : kClear;
    };
    return {"cut_short_colour_96x96", Build(s), 96, 96, 47, 47, expect, {RecordFault::kColorTruncated}};
}

std::vector<DecodeCase> DecodeCases() {
    std::vector<DecodeCase> cases;

    // Upper half AND, lower half XOR: the four combinations, and the outline
    // that the inverting pixel gives its transparent neighbours.
    RecordSpec mono = Mono(6, 3, {"100111", "111111", "111111"}, {"001001", "000000", "000000"});
    mono.xHotspot = 2;
    mono.yHotspot = 1;
    cases.push_back({"mono_and_xor", Build(mono), 6, 3, 2, 1, Picture({".BW.oI", "....oo", "......"}, {}), {}});

    // 17 pixels: mask rows of 4 bytes, two of them padding.
    cases.push_back({"mono_17_wide", Build(Mono(17, 2, {"11111111111111110", "01111111111111111"},
                                                {"00000000000000000", "00000000000000000"})),
                     17, 2, 0, 0, Picture({"................B", "B................"}, {}), {}});

    // Some alpha non-zero: the alpha channel rules and the mask (all AND 1
    // here) is ignored. A zero-alpha pixel comes out all zero.
    cases.push_back({"colour32_alpha",
                     Build(Color(2, 2, 32, {"11", "11"},
                                  Bgra({{0, 0, 255, 255}, {255, 0, 0, 128}, {10, 20, 30, 0}, {0, 255, 0, 64}}))),
                     2, 2, 0, 0, Picture({"rb", ".g"}, {{'r', {255, 0, 0, 255}}, {'b', {0, 0, 255, 128}},
                                                        {'g', {0, 255, 0, 64}}}),
                     {}});

    // All alpha zero: the mask decides. AND 1 over black is transparent, AND 1
    // over a colour inverts (drawn black, outlined white).
    cases.push_back({"colour32_no_alpha",
                     Build(Color(3, 2, 32, {"011", "001"},
                                  Bgra({{0, 0, 255, 0}, {0, 0, 0, 0}, {255, 255, 255, 0},
                                        {0, 255, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}))),
                     3, 2, 0, 0, Picture({"roI", "gBo"}, {{'r', {255, 0, 0, 255}}, {'g', {0, 255, 0, 255}}}), {}});

    // 3 pixels at 24 bpp: 9 bytes padded to 10 (a 32-bit padded row would be
    // 12). The pad byte is 0xEE so that a wrong row length shows.
    cases.push_back({"colour24_odd_width",
                     Build(Color(3, 2, 24, {"000", "000"},
                                  {0, 0, 255, 0, 255, 0, 255, 0, 0, 0xEE, 255, 255, 255, 30, 20, 10, 0, 0, 0, 0xEE})),
                     3, 2, 0, 0, Picture({"rgb", "WcB"}, {{'r', {255, 0, 0, 255}}, {'g', {0, 255, 0, 255}},
                                                         {'b', {0, 0, 255, 255}}, {'c', {10, 20, 30, 255}}}),
                     {}});

    // 5-5-5 words, 3 to a row: 6 bytes, where a 32-bit padded row is 8. The
    // white word has the unused top bit set; 'm' has three different fields
    // (16, 8, 4), so a wrong shift or width shows.
    cases.push_back({"colour16_555",
                     Build(Color(3, 2, 16, {"000", "001"}, Words({0x7C00, 0x03E0, 0x001F, 0xFFFF, 0x4104, 0x0000}))),
                     3, 2, 0, 0, Picture({"rgb", "Wm."}, {{'r', {255, 0, 0, 255}}, {'g', {0, 255, 0, 255}},
                                                         {'b', {0, 0, 255, 255}}, {'m', {132, 66, 33, 255}}}),
                     {}});

    cases.push_back(CutShortCase());

    // The capture copied no colour bits at all.
    cases.push_back({"colour_block_empty", Build(Color(2, 2, 32, {"00", "00"}, {})), 2, 2, 0, 0,
                     Picture({"..", ".."}, {}), {RecordFault::kColorBlockEmpty}});

    RecordSpec hidden;
    cases.push_back({"hidden_pointer", Build(hidden), 0, 0, 0, 0, nullptr, {RecordFault::kNoBitmaps}});
    return cases;
}

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesTheKnownPixels) {
    const DecodeCase &c = GetParam();
    const ExactBytes bytes(c.record);
    CursorImage image;
    RecordCheck check;
    ASSERT_TRUE(DecodeRecord(bytes.data(), bytes.size(), &image, &check));
    for (RecordFault note : c.notes) EXPECT_TRUE(check.has(note));
    for (const RecordMessage &m : check.messages)
        EXPECT_EQ(m.severity, RecordSeverity::kNote) << m.text;
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    EXPECT_EQ(image.xHotspot, c.xHotspot);
    EXPECT_EQ(image.yHotspot, c.yHotspot);
    ASSERT_EQ(image.rgba.size(), size_t{c.width} * c.height * 4);
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x) {
            const uint8_t *p = image.pixel(x, y);
            ASSERT_EQ((Rgba{p[0], p[1], p[2], p[3]}), c.expect(x, y)) << "pixel " << x << "," << y;
        }
}

TEST_P(DecodeTest, CurFileReadsBackEqual) {
    const DecodeCase &c = GetParam();
    CursorImage image;
    ASSERT_TRUE(DecodeRecord(c.record.data(), c.record.size(), &image));
    const std::vector<uint8_t> cur = EncodeCur(image);
    if (image.empty()) {
        EXPECT_TRUE(cur.empty());
        return;
    }
    const ExactBytes file(cur);
    CursorImage back;
    std::string error;
    ASSERT_TRUE(DecodeCur(file.data(), file.size(), &back, &error)) << error;
    EXPECT_EQ(back, image);
}

// Every prefix of a good record, and every header word set to 0 and to
// 0xFFFF, through the fuzzing entry point: no read outside the bytes and no
// broken guarantee, whatever the sizes claim.
TEST_P(DecodeTest, PrefixesAndBadHeadersStayInBounds) {
    const DecodeCase &c = GetParam();
    const size_t step = c.record.size() > 4096 ? 97 : 1;
    for (size_t n = 0; n < c.record.size(); n += step) {
        const ExactBytes prefix(c.record, n);
        CursorImage image;
        RecordCheck check;
        DecodeRecord(prefix.data(), prefix.size(), &image, &check);
        // cbRecord counts the bytes, so no proper prefix is a valid record.
        EXPECT_FALSE(check.valid) << n << " bytes";
        tirvale_record_fuzz_one(prefix.data(), prefix.size());
    }
    for (size_t offset = 0; offset < 22; offset += 2)
        for (unsigned value : {0x0000u, 0xFFFFu, 0x8000u}) {
            std::vector<uint8_t> bad = c.record;
            record_test::PutWord(bad, offset, value);
            const ExactBytes bytes(bad);
            tirvale_record_fuzz_one(bytes.data(), bytes.size());
        }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DecodeTest, testing::ValuesIn(DecodeCases()),
                         [](const testing::TestParamInfo<DecodeCase> &row) { return row.param.name; });

// The record header: 16-bpp colour is the screen's own, 5-5-5 as Wine's
// GetBitmapBits hands it out, and "the rebuild and the decoder both read
// 16-bpp colour that way". The rebuild does (SetDIBits, no bit fields); the
// picture must show the same colours the rebuilt cursor does.
TEST(RecordDecode16, ReadsColorAsTheRebuildDoes) {
    RecordSpec s;
    s.flags = 3;
    s.cxMask = s.cxColor = 3;
    s.cyMask = s.cyColor = 1;
    s.cBitsColor = 16;
    s.mask = Bits({"000"});
    // 5-5-5 red, green, blue: 3 words, 6 bytes, a whole number of words.
    s.color = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00};
    const ExactBytes bytes(Build(s));
    CursorImage image;
    ASSERT_TRUE(DecodeRecord(bytes.data(), bytes.size(), &image));
    const uint8_t expected[3][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (uint32_t x = 0; x < 3; ++x) {
        SCOPED_TRACE("pixel " + std::to_string(x));
        const uint8_t *p = image.pixel(x, 0);
        EXPECT_EQ(std::vector<int>(p, p + 4), std::vector<int>(expected[x], expected[x] + 4));
    }
}

}  // namespace
