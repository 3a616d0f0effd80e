// .cur bytes against a hand-computed file, PNG round trips (read back by
// libpng, a reader apart from the writer), and what a contact sheet shows.
#include <tirvale/record/contact_sheet.h>
#include <tirvale/record/css_cursor.h>
#include <tirvale/record/cur_file.h>
#include <tirvale/record/png_file.h>
#include "record_builder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace tirvale;
using record_test::ExactBytes;

namespace {

// 2 x 2: red opaque, transparent / half-transparent blue, green opaque.
CursorImage Tiny() {
    CursorImage image;
    image.width = 2;
    image.height = 2;
    image.xHotspot = 1;
    image.yHotspot = 0;
    image.rgba = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 128, 0, 255, 0, 255};
    return image;
}

std::string TempPath(const std::string &name) {
    return (std::filesystem::path(testing::TempDir()) / name).string();
}

TEST(CurFile, MatchesTheHandMadeBytes) {
    const std::vector<uint8_t> expected = {
        0, 0, 2, 0, 1, 0,                           // cursor directory, one image
        2, 2, 0, 0, 1, 0, 0, 0, 64, 0, 0, 0, 22, 0, 0, 0,  // 2x2, hot spot 1,0, 64 bytes at 22
        40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0,  // header: height doubled, 32 bpp
        0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        255, 0, 0, 128, 0, 255, 0, 255,             // XOR, bottom row first, BGRA
        0, 0, 255, 255, 0, 0, 0, 0,
        0x00, 0, 0, 0,                              // AND, bottom row: both shown
        0x40, 0, 0, 0,                              // top row: the second pixel clear
    };
    EXPECT_EQ(EncodeCur(Tiny()), expected);
}

TEST(CurFile, LargeSidesAndBadFiles) {
    CursorImage wide;
    wide.width = 256;
    wide.height = 1;
    wide.rgba.assign(256 * 4, 255);
    const std::vector<uint8_t> cur = EncodeCur(wide);
    ASSERT_FALSE(cur.empty());
    EXPECT_EQ(cur[6], 0) << "256 is stored as 0 in the entry";
    EXPECT_EQ(cur[7], 1);
    CursorImage back;
    ASSERT_TRUE(DecodeCur(cur.data(), cur.size(), &back, nullptr));
    EXPECT_EQ(back, wide);

    EXPECT_TRUE(EncodeCur(CursorImage()).empty());

    const std::vector<uint8_t> tiny = EncodeCur(Tiny());
    for (size_t n = 0; n < tiny.size(); ++n) {
        const ExactBytes prefix(tiny, n);
        std::string error;
        EXPECT_FALSE(DecodeCur(prefix.data(), prefix.size(), &back, &error)) << n;
        EXPECT_FALSE(error.empty());
    }
}

TEST(CurFile, WrittenFileReadsBack) {
    const std::string path = TempPath("tiny.cur");
    std::string error;
    ASSERT_TRUE(WriteCurFile(path.c_str(), Tiny(), &error)) << error;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    CursorImage back;
    ASSERT_TRUE(DecodeCur(bytes.data(), bytes.size(), &back, &error)) << error;
    EXPECT_EQ(back, Tiny());
    EXPECT_FALSE(WriteCurFile(TempPath("no/such/dir/x.cur").c_str(), Tiny(), &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos);
}

TEST(PngFile, RoundTripsStraightAlpha) {
    const std::string path = TempPath("tiny.png");
    std::string error;
    ASSERT_TRUE(WritePngFile(path.c_str(), Tiny(), &error)) << error;
    CursorImage back;
    ASSERT_TRUE(ReadPngFile(path.c_str(), &back, &error)) << error;
    CursorImage expected = Tiny();
    expected.xHotspot = expected.yHotspot = 0;  // a PNG has no hot spot
    EXPECT_EQ(back, expected);
    EXPECT_FALSE(WritePngFile(path.c_str(), CursorImage(), &error));
    EXPECT_FALSE(WritePngFile(TempPath("no/such/dir/x.png").c_str(), Tiny(), &error));
}

// PNG bytes decoded by libpng's own reader.
CursorImage ReadWithLibpng(const std::vector<uint8_t> &bytes) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    CursorImage image;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return image;
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) return image;
    image.width = png.width;
    image.height = png.height;
    image.rgba = std::move(pixels);
    return image;
}

std::vector<uint8_t> Base64Decoded(const std::string &text) {
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int have = 0;
    for (const char c : text) {
        if (c == '=') break;
        bits = bits << 6 | static_cast<uint32_t>(kDigits.find(c));
        if ((have += 6) >= 8) out.push_back(static_cast<uint8_t>(bits >> (have -= 8)));
    }
    return out;
}

// Images of 1 to 3 columns, so the PNG's bytes end on each of base64's
// three remainders in some of them.
TEST(PngFile, LibpngReadsWhatWeWriteAndTheDataUrlHoldsIt) {
    for (uint32_t w = 1; w <= 3; ++w) {
        for (uint32_t h = 1; h <= 3; ++h) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            CursorImage image;
            image.width = w;
            image.height = h;
            for (uint32_t i = 0; i < w * h * 4; ++i) image.rgba.push_back(static_cast<uint8_t>(i * 37 + w * 11 + h));
            std::vector<uint8_t> png;
            std::string error;
            ASSERT_TRUE(EncodePng(image, &png, &error)) << error;
            EXPECT_EQ(ReadWithLibpng(png), image);
            std::string url;
            ASSERT_TRUE(PngDataUrl(image, &url, &error)) << error;
            const std::string prefix = "data:image/png;base64,";
            ASSERT_EQ(url.compare(0, prefix.size(), prefix), 0) << url;
            EXPECT_EQ(url.size() % 4, prefix.size() % 4) << "base64 comes in groups of four";
            EXPECT_EQ(Base64Decoded(url.substr(prefix.size())), png);
        }
    }
    std::string url = "stale";
    std::string error;
    EXPECT_FALSE(PngDataUrl(CursorImage(), &url, &error));
    EXPECT_TRUE(url.empty());
}

size_t Count(const CursorImage &sheet, uint8_t r, uint8_t g, uint8_t b) {
    size_t n = 0;
    for (size_t i = 0; i < sheet.rgba.size(); i += 4)
        n += sheet.rgba[i] == r && sheet.rgba[i + 1] == g && sheet.rgba[i + 2] == b;
    return n;
}

TEST(ContactSheet, ScalesMarksAndNumbersEachCursor) {
    CursorImage red;
    red.width = 2;
    red.height = 2;
    red.xHotspot = 1;
    red.yHotspot = 0;
    red.rgba.assign(16, 0);
    for (int i = 0; i < 4; ++i) red.rgba[i * 4] = 255, red.rgba[i * 4 + 3] = 255;
    const CursorImage hidden;

    CursorImage farHotspot = red;
    farHotspot.xHotspot = farHotspot.yHotspot = 100;  // outside the cell: no mark

    const CursorImage alone = RenderContactSheet({{&red, 1}}, {4, 0});
    const CursorImage unmarked = RenderContactSheet({{&farHotspot, 1}}, {4, 0});
    const CursorImage three = RenderContactSheet({{&red, 1}, {nullptr, 2}, {&hidden, 3}}, {4, 3});
    ASSERT_FALSE(alone.empty());
    ASSERT_FALSE(three.empty());
    EXPECT_EQ(three.height, alone.height) << "three cells in one row";
    EXPECT_GT(three.width, 2 * alone.width);
    for (size_t i = 3; i < three.rgba.size(); i += 4) ASSERT_EQ(three.rgba[i], 255) << "the sheet is opaque";

    // The cursor, scaled by 4, is a block of 8 x 8 pure red pixels.
    EXPECT_EQ(Count(unmarked, 255, 0, 0), 64u);
    EXPECT_EQ(Count(unmarked, 230, 0, 0), 0u);
    uint32_t left = unmarked.width, top = unmarked.height;
    for (uint32_t y = 0; y < unmarked.height; ++y)
        for (uint32_t x = 0; x < unmarked.width; ++x)
            if (unmarked.pixel(x, y)[0] == 255 && unmarked.pixel(x, y)[1] == 0)
                left = std::min(left, x), top = std::min(top, y);
    for (uint32_t y = top; y < top + 8; ++y)
        for (uint32_t x = left; x < left + 8; ++x) ASSERT_EQ(unmarked.pixel(x, y)[0], 255) << x << "," << y;
    // The hot spot (1, 0) is boxed just outside its scaled pixel, which
    // itself stays red.
    EXPECT_EQ(alone.pixel(left + 3, top + 2)[0], 230);
    EXPECT_EQ(alone.pixel(left + 8, top + 2)[0], 230);
    EXPECT_EQ(alone.pixel(left + 5, top + 4)[0], 230);
    for (uint32_t y = top; y < top + 4; ++y)
        for (uint32_t x = left + 4; x < left + 8; ++x) ASSERT_EQ(alone.pixel(x, y)[0], 255) << x << "," << y;
    // Labels are drawn, the bad entry is crossed, the hidden one is bare
    // checkerboard.
    EXPECT_GT(Count(alone, 240, 240, 240), 0u);
    EXPECT_GT(Count(three, 230, 0, 0), Count(alone, 230, 0, 0));
    EXPECT_GT(Count(three, 240, 240, 240), Count(alone, 240, 240, 240));
    EXPECT_TRUE(RenderContactSheet({}).empty());
}

// CursorImage is a plain struct a caller fills: one whose pixels do not
// match its size is drawn as an entry that would not decode (crossed out),
// and none of its pixels is read.
TEST(ContactSheet, AnImageWhosePixelsDoNotMatchItsSizeIsCrossedOut) {
    CursorImage shortPixels;
    shortPixels.width = shortPixels.height = 256;
    shortPixels.rgba.assign(16, 255);
    const CursorImage crossed = RenderContactSheet({{nullptr, 1}}, {1, 0});
    const CursorImage sheet = RenderContactSheet({{&shortPixels, 1}}, {1, 0});
    EXPECT_EQ(sheet, crossed);
}

}  // namespace

// The declaration names the written file whatever its name: the URL asks
// for that very file and the url() stays one token of CSS.
TEST(CssCursor, DeclarationHoldsAnyFileName) {
    CssCursor css;
    css.image = Tiny();
    const struct {
        const char *file, *declaration;
    } cases[] = {
        {"c.png", "cursor: url(c.png) 1 0, auto;"},
        {"my cursor (1).png", "cursor: url(my%20cursor%20\\28 1\\29 .png) 1 0, auto;"},
        {"50%#1?.png", "cursor: url(50%25%231%3F.png) 1 0, auto;"},
        {"a:b\"c\\d.png", "cursor: url(a%3Ab%22c%5Cd.png) 1 0, auto;"},
        {"caf\xC3\xA9.png", "cursor: url(caf%C3%A9.png) 1 0, auto;"},
        {"cursors/new set/a.png", "cursor: url(cursors/new%20set/a.png) 1 0, auto;"},
        {"it's & more.png", "cursor: url(it\\27 s%20\\26 %20more.png) 1 0, auto;"},
    };
    for (const auto &c : cases) EXPECT_EQ(css.Declaration(CssFileUrl(c.file)), c.declaration) << c.file;
    EXPECT_EQ(css.Declaration("a\"b\\c\n)"), "cursor: url(a\\22 b\\5c c\\a \\29 ) 1 0, auto;")
        << "a URL given as it is still makes one url() token";
    EXPECT_EQ(CssCursor().Declaration("x.png"), "cursor: none;");
}
