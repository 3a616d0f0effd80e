// The faithfulness scenario's verdicts come from this comparison: each case
// holds it to a screen image made from known pixels, for records (whole, cut
// as the capture cuts them, monochrome with inverting pixels) and for whole
// shapes (frames, the hidden pointer, a forged shape).
#include "cursor_compare.h"

#include <tirvale/record.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using xcursor::Expected;
using xcursor::ScreenCursor;
using xcursor::Verdict;
using Argb = std::function<uint32_t(uint32_t x, uint32_t y)>;  // straight ARGB

void Put16(std::vector<uint8_t> &v, size_t at, uint32_t value) {
    v[at] = static_cast<uint8_t>(value);
    v[at + 1] = static_cast<uint8_t>(value >> 8);
}
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t value) {
    Put16(v, at, value & 0xFFFF);
    Put16(v, at + 2, value >> 16);
}
void SetBit(uint8_t *rows, size_t rowBytes, uint32_t x, uint32_t y) {
    rows[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

// A 32-bpp record as the capture writes it: AND 1 where alpha is 0, colour
// rows of w * 4 bytes, cut at the capture's limit.
std::vector<uint8_t> ColorRecord(uint32_t w, uint32_t h, uint32_t hotX, uint32_t hotY, const Argb &argb) {
    const size_t maskRow = TIRVALE_DeviceRowBytes(w, 1), cbMask = maskRow * h;
    const size_t color = std::min<size_t>(size_t{w} * 4 * h, TIRVALE_ColorCutBytes(static_cast<uint32_t>(cbMask)));
    std::vector<uint8_t> r(CURSOR_HEADER_BYTES + cbMask + color, 0);
    const uint32_t header[] = {static_cast<uint32_t>(r.size()), 3, hotX, hotY, w, h, 1, w, h, 32,
                               static_cast<uint32_t>(cbMask)};
    for (size_t i = 0; i < 11; ++i) Put16(r, 2 * i, header[i]);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            if (!(argb(x, y) >> 24)) SetBit(&r[CURSOR_HEADER_BYTES], maskRow, x, y);
            const size_t at = CURSOR_HEADER_BYTES + cbMask + (size_t{y} * w + x) * 4;
            if (at + 4 <= r.size()) Put32(r, at, argb(x, y));
        }
    return r;
}

// What XFIXES gives for those pixels: premultiplied ARGB.
ScreenCursor Screen(uint32_t w, uint32_t h, uint32_t hotX, uint32_t hotY, const Argb &argb) {
    ScreenCursor s;
    s.width = w, s.height = h, s.xHot = hotX, s.yHot = hotY;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t p = argb(x, y), a = p >> 24;
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            s.argb.push_back((a << 24) | (pre((p >> 16) & 255) << 16) | (pre((p >> 8) & 255) << 8) | pre(p & 255));
        }
    return s;
}

uint32_t Ring(uint32_t x, uint32_t y) {
    const uint32_t d = (x > 7 ? x - 7 : 7 - x) + (y > 7 ? y - 7 : 7 - y);
    return d > 6 ? 0 : ((120 + 15 * d) << 24) | (x * 16 << 16) | (y * 16 << 8) | 0x40;
}

Verdict Compare(const std::vector<uint8_t> &record, const ScreenCursor &screen, std::string *why) {
    Expected e;
    EXPECT_TRUE(xcursor::ExpectedFromRecord(record, &e, why)) << *why;
    return xcursor::Agrees(screen, e, why);
}

TEST(CursorCompare, RecordsAgainstTheScreen) {
    const std::vector<uint8_t> ring = ColorRecord(16, 16, 3, 4, Ring);
    const struct {
        const char *what;
        ScreenCursor screen;
        Verdict verdict;
        const char *why;
    } cases[] = {
        {"the same pixels", Screen(16, 16, 3, 4, Ring), Verdict::kMatch, ""},
        {"one channel a step off", [] {
             ScreenCursor s = Screen(16, 16, 3, 4, Ring);
             s.argb[7 * 16 + 7] += 1;
             return s;
         }(), Verdict::kMatch, ""},
        {"one channel three steps off", [] {
             ScreenCursor s = Screen(16, 16, 3, 4, Ring);
             s.argb[7 * 16 + 7] += 3;
             return s;
         }(), Verdict::kMismatch, "1 pixels differ; first at 7,7"},
        {"another alpha", [] {
             ScreenCursor s = Screen(16, 16, 3, 4, Ring);
             s.argb[7 * 16 + 7] += 1u << 24;
             return s;
         }(), Verdict::kMismatch, "first at 7,7"},
        {"another hot spot", Screen(16, 16, 4, 4, Ring), Verdict::kMismatch, "hot spot 3,4, X shows 4,4"},
        {"another size", Screen(16, 15, 3, 4, Ring), Verdict::kMismatch, "size 16x16, X shows 16x15"},
    };
    for (const auto &c : cases) {
        std::string why;
        EXPECT_EQ(Compare(ring, c.screen, &why), c.verdict) << c.what << ": " << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    }
}

// 80 x 80 at 32 bpp is 25,600 colour bytes; the capture keeps 24,000, which
// is 75 whole rows.
TEST(CursorCompare, ACutRecordMatchesAsFarAsItGoes) {
    const Argb solid = [](uint32_t x, uint32_t y) { return 0xFF000000u | (x << 8) | y; };
    const std::vector<uint8_t> cut = ColorRecord(80, 80, 40, 8, solid);
    std::string why;
    EXPECT_EQ(Compare(cut, Screen(80, 80, 40, 8, solid), &why), Verdict::kMatchCut);
    EXPECT_EQ(why, "carried=75 of=80");
    ScreenCursor wrong = Screen(80, 80, 40, 8, solid);
    wrong.argb[10] ^= 0xFF;
    EXPECT_EQ(Compare(cut, wrong, &why), Verdict::kMismatch);
}

// A 16 x 16 monochrome cursor, opaque black but for an inverting 2 x 2 block
// at 7,7: the screen may show anything there and next to it, and must show
// black elsewhere.
TEST(CursorCompare, InvertingPixelsAndTheirNeighboursAreLeftOut) {
    const size_t row = TIRVALE_DeviceRowBytes(16, 1), cbMask = row * 32;
    std::vector<uint8_t> r(CURSOR_HEADER_BYTES + cbMask, 0);
    const uint32_t header[] = {static_cast<uint32_t>(r.size()), 1, 0, 0, 16, 32, 1, 0, 0, 0,
                               static_cast<uint32_t>(cbMask)};
    for (size_t i = 0; i < 11; ++i) Put16(r, 2 * i, header[i]);
    for (uint32_t y = 7; y < 9; ++y)
        for (uint32_t x = 7; x < 9; ++x) {
            SetBit(&r[CURSOR_HEADER_BYTES], row, x, y);       // AND 1
            SetBit(&r[CURSOR_HEADER_BYTES], row, x, y + 16);  // XOR 1
        }
    ScreenCursor s = Screen(16, 16, 0, 0, [](uint32_t, uint32_t) { return 0xFF000000u; });
    s.argb[6 * 16 + 6] = s.argb[8 * 16 + 9] = 0xFFFFFFFFu;  // beside and inside the block
    std::string why;
    EXPECT_EQ(Compare(r, s, &why), Verdict::kMatch) << why;
    s.argb[5 * 16 + 5] = 0xFFFFFFFFu;  // two away: held to black
    EXPECT_EQ(Compare(r, s, &why), Verdict::kMismatch);
}

// A whole shape of the given frames: colour frames from straight ARGB (a
// zero alpha everywhere makes it a masked frame, drawn through its AND
// mask), monochrome frames as AND over XOR rows.
struct Frame {
    uint32_t w, h, hotX, hotY;
    bool color;
    Argb argb;                                                  // colour frames
    std::function<std::pair<bool, bool>(uint32_t, uint32_t)> andXor;  // monochrome, and masked colour
};
std::vector<uint8_t> Shape(const std::vector<Frame> &frames) {
    std::vector<uint8_t> s(CURSOR_SHAPE_HEADER_BYTES, 0);
    Put32(s, 0, CURSOR_SHAPE_MAGIC);
    Put16(s, 14, static_cast<uint32_t>(frames.size()));
    Put16(s, 16, static_cast<uint32_t>(frames.size()));
    for (const Frame &f : frames) {
        const size_t at = s.size(), maskRow = TIRVALE_DeviceRowBytes(f.w, 1);
        const uint32_t cbMask = TIRVALE_FrameMaskBytes(f.w, f.h, f.color);
        const uint32_t cbColor = TIRVALE_FrameColorBytes(f.w, f.h, f.color);
        s.resize(at + TIRVALE_FrameBytes(f.w, f.h, f.color), 0);
        const uint32_t header[] = {TIRVALE_FrameBytes(f.w, f.h, f.color), f.color ? 3u : 1u, 0, f.hotX, f.hotY,
                                   f.w, f.h};
        Put32(s, at, header[0]);
        for (size_t i = 1; i < 7; ++i) Put16(s, at + 2 + 2 * i, header[i]);
        Put32(s, at + 16, cbMask);
        Put32(s, at + 20, cbColor);
        uint8_t *mask = &s[at + CURSOR_FRAME_HEADER_BYTES];
        const size_t colorAt = at + CURSOR_FRAME_HEADER_BYTES + ((cbMask + 3) & ~3u);
        for (uint32_t y = 0; y < f.h; ++y)
            for (uint32_t x = 0; x < f.w; ++x) {
                if (f.color) {
                    const uint32_t p = f.argb(x, y);
                    Put32(s, colorAt + (size_t{y} * f.w + x) * 4, p);
                    if (f.andXor ? f.andXor(x, y).first : !(p >> 24)) SetBit(mask, maskRow, x, y);
                } else {
                    if (f.andXor(x, y).first) SetBit(mask, maskRow, x, y);
                    if (f.andXor(x, y).second) SetBit(mask, maskRow, x, y + f.h);
                }
            }
    }
    Put32(s, 4, static_cast<uint32_t>(s.size()));
    return s;
}

TEST(CursorCompare, WholeShapesAgainstTheScreen) {
    const Argb red = [](uint32_t x, uint32_t y) { return x + y < 12 ? 0xC0E02020u : 0; };
    const Argb blue = [](uint32_t x, uint32_t y) { return x + y < 12 ? 0xC02040E0u : 0; };
    // Masked colour: opaque where AND is 0, clear where AND is 1 over black.
    const Argb maskedColor = [](uint32_t x, uint32_t) { return x < 8 ? 0x00FF8000u : 0; };
    const auto maskedAnd = [](uint32_t x, uint32_t) { return std::make_pair(x >= 8, false); };
    const auto arrow = [](uint32_t x, uint32_t y) { return std::make_pair(x > y, x == y); };  // white edge, black below
    const std::vector<uint8_t> shape =
        Shape({{16, 16, 1, 2, true, red, nullptr}, {16, 16, 1, 2, true, blue, nullptr},
               {16, 16, 0, 0, true, maskedColor, maskedAnd}, {16, 16, 5, 5, false, nullptr, arrow}});
    std::vector<Expected> frames;
    std::string why;
    ASSERT_TRUE(xcursor::ExpectedFromShape(shape, &frames, &why)) << why;
    ASSERT_EQ(frames.size(), 4u);
    const ScreenCursor screens[] = {
        Screen(16, 16, 1, 2, red), Screen(16, 16, 1, 2, blue),
        Screen(16, 16, 0, 0, [](uint32_t x, uint32_t) { return x < 8 ? 0xFFFF8000u : 0; }),
        Screen(16, 16, 5, 5, [](uint32_t x, uint32_t y) { return x > y ? 0u : x == y ? 0xFFFFFFFFu : 0xFF000000u; })};
    for (size_t f = 0; f < 4; ++f)
        for (size_t s = 0; s < 4; ++s)
            EXPECT_EQ(xcursor::Agrees(screens[s], frames[f], &why), f == s ? Verdict::kMatch : Verdict::kMismatch)
                << "frame " << f << " on screen " << s << ": " << why;
}

TEST(CursorCompare, TheHiddenPointerAndAForgedShape) {
    std::vector<uint8_t> hidden(CURSOR_SHAPE_HEADER_BYTES, 0);
    Put32(hidden, 0, CURSOR_SHAPE_MAGIC);
    Put32(hidden, 4, CURSOR_SHAPE_HEADER_BYTES);
    std::vector<Expected> frames;
    std::string why;
    ASSERT_TRUE(xcursor::ExpectedFromShape(hidden, &frames, &why)) << why;
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(xcursor::Agrees(Screen(1, 1, 0, 0, [](uint32_t, uint32_t) { return 0u; }), frames[0], &why),
              Verdict::kMatch);
    EXPECT_EQ(xcursor::Agrees(Screen(16, 16, 1, 2, Ring), frames[0], &why), Verdict::kMismatch);

    std::vector<uint8_t> forged = hidden;
    Put16(forged, 14, 1);  // a frame that is not there
    EXPECT_FALSE(xcursor::ExpectedFromShape(forged, &frames, &why));
    EXPECT_NE(why.find("refused"), std::string::npos);
}

}  // namespace
