// TIRVALE_CursorCreate: flags, hot spot, round trips through a capture,
// colour depths, malformed records and failing platform calls. Every record
// sits at the very end of a heap block of its own length, so that reading one
// byte too many shows under AddressSanitizer; every case also proves that the
// record is unchanged and that no bitmap or device context is left behind.
#include "fixture.h"

#include <functional>

namespace tirtest {
namespace {

using hostdesk::Op;

struct Header {
    uint16_t cbRecord, wFlags, xHotspot, yHotspot, cxMask, cyMask, cBitsMask, cxColor, cyColor, cBitsColor, cbMask;
};

// A record of exactly size bytes (cbRecord when 0): the header, then bits.
std::vector<uint8_t> RecordBytes(const Header &h, const std::vector<uint8_t> &bits, size_t size = 0) {
    if (size == 0) size = h.cbRecord;
    std::vector<uint8_t> out(size, 0);
    const uint16_t words[11] = {h.cbRecord, h.wFlags, h.xHotspot, h.yHotspot, h.cxMask,  h.cyMask,
                                h.cBitsMask, h.cxColor, h.cyColor, h.cBitsColor, h.cbMask};
    for (size_t i = 0; i < 11 && 2 * i + 1 < size; ++i) {
        out[2 * i] = static_cast<uint8_t>(words[i]);
        out[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    for (size_t i = 0; i < bits.size() && 22 + i < size; ++i) out[22 + i] = bits[i];
    return out;
}

// A 32 x 32 colour cursor: 128 mask bytes, then 4096 colour bytes.
const Header kColour32 = {22 + 128 + 4096, CRF_MASK | CRF_COLOR, 4, 6, 32, 32, 1, 32, 32, 32, 128};

std::vector<uint8_t> Colour32Bits() {
    std::vector<uint8_t> bits = Pattern(128, 1);
    const std::vector<uint8_t> colour = Pattern(4096, 2);
    bits.insert(bits.end(), colour.begin(), colour.end());
    return bits;
}

class Rebuild : public DesktopTest {
  public:
    // Builds from an exact copy and checks what every call must keep: the
    // record unchanged, nothing left live but the cursor.
    HCURSOR Create(const std::vector<uint8_t> &bytes) {
        const ExactBuffer buffer(bytes);
        const size_t cursorsBefore = hostdesk::LiveCursors();
        HCURSOR cursor = TIRVALE_CursorCreate(buffer.record());
        EXPECT_EQ(buffer.bytes(), bytes) << "the record was written";
        ExpectNoLiveGdiObjects();
        EXPECT_EQ(hostdesk::LiveCursors(), cursorsBefore + (cursor ? 1u : 0u));
        return cursor;
    }

    hostdesk::Cursor Take(HCURSOR cursor) {
        hostdesk::Cursor c = hostdesk::ReadCursor(cursor).value();
        EXPECT_EQ(c.fIcon, FALSE) << "a cursor, not an icon";
        DestroyCursor(cursor);
        return c;
    }
};

void ExpectBitmap(const std::optional<hostdesk::Bitmap> &bm, int width, int height, int bitsPixel,
                  const std::vector<uint8_t> &bits) {
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm->width, width);
    EXPECT_EQ(bm->height, height);
    EXPECT_EQ(bm->bitsPixel, bitsPixel);
    EXPECT_EQ(bm->bits, bits);
}

TEST_F(Rebuild, NullAddressGivesNullWithoutAPlatformCall) {
    EXPECT_EQ(TIRVALE_CursorCreate(nullptr), nullptr);
    EXPECT_EQ(hostdesk::TotalCalls(), 0u);
}

TEST_F(Rebuild, FlagsSelectTheSteps) {
    struct Case {
        uint16_t flags;
        bool cursor, colour;  // a cursor results; it has a colour bitmap
        uint64_t screenContexts, colourBitmaps;
    };
    const Case cases[] = {
        {0, false, false, 0, 0},      {CRF_MASK, true, false, 0, 0},      {CRF_COLOR, false, false, 1, 1},
        {CRF_MASK | CRF_COLOR, true, true, 1, 1},
        // Bits above bit 1 change nothing.
        {0xFFFC, false, false, 0, 0}, {0xFFFD, true, false, 0, 0},        {0x0006, false, false, 1, 1},
        {0x8003, true, true, 1, 1},
    };
    const std::vector<uint8_t> bits = Colour32Bits();
    for (const Case &c : cases) {
        SCOPED_TRACE("wFlags " + std::to_string(c.flags));
        SetUp();
        Header h = kColour32;
        h.wFlags = c.flags;
        HCURSOR cursor = Create(RecordBytes(h, bits));
        EXPECT_EQ(cursor != nullptr, c.cursor);
        EXPECT_EQ(hostdesk::Calls(Op::GetDC), c.screenContexts);
        EXPECT_EQ(hostdesk::Calls(Op::CreateCompatibleBitmap), c.colourBitmaps);
        EXPECT_EQ(hostdesk::Calls(Op::CreateBitmap), (c.flags & CRF_MASK) ? 1u : 0u);
        if (!cursor) continue;
        const hostdesk::Cursor got = Take(cursor);
        EXPECT_EQ(got.xHotspot, 4u);
        EXPECT_EQ(got.yHotspot, 6u);
        ExpectBitmap(got.mask, 32, 32, 1, Pattern(128, 1));
        EXPECT_EQ(got.colour.has_value(), c.colour);
        if (c.colour) ExpectBitmap(got.colour, 32, 32, 32, Pattern(4096, 2));
    }
}

TEST_F(Rebuild, HotSpotIsWidenedWithZeros) {
    struct Case {
        uint16_t x, y;
    };
    for (const Case &c : {Case{65535, 65535}, Case{0, 0}, Case{65535, 1}, Case{0x8000, 0x7FFF}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Header h = kColour32;
        h.xHotspot = c.x;
        h.yHotspot = c.y;
        const hostdesk::Cursor got = Take(Create(RecordBytes(h, Colour32Bits())));
        EXPECT_EQ(got.xHotspot, DWORD{c.x});
        EXPECT_EQ(got.yHotspot, DWORD{c.y});
    }
}

TEST_F(Rebuild, MaskDepthFieldIsNotRead) {
    for (uint16_t flags : {uint16_t{CRF_MASK}, uint16_t{CRF_MASK | CRF_COLOR}}) {
        std::vector<uint8_t> reference;
        for (uint16_t bitsMask : {uint16_t{1}, uint16_t{32}, uint16_t{0}, uint16_t{65535}}) {
            SCOPED_TRACE("flags " + std::to_string(flags) + " cBitsMask " + std::to_string(bitsMask));
            Header h = kColour32;
            h.wFlags = flags;
            h.cBitsMask = bitsMask;
            const hostdesk::Cursor got = Take(Create(RecordBytes(h, Colour32Bits())));
            ASSERT_TRUE(got.mask);
            EXPECT_EQ(got.mask->bitsPixel, 1);
            if (reference.empty()) reference = got.mask->bits;
            EXPECT_EQ(got.mask->bits, reference);
        }
    }
}

// Capture, copy the first cbRecord bytes, rebuild: the same cursor comes back
// wherever the record held every row.
TEST_F(Rebuild, RoundTripThroughACapture) {
    struct Case {
        const char *name;
        bool colour;
        int width, height;
        int colourRowsKept;  // rows of the colour bitmap that survive the 24,000-byte cut
    };
    const Case cases[] = {
        {"mono 32x32", false, 32, 32, 0},   {"mono 48x48", false, 48, 48, 0},    {"mono 17x5", false, 17, 5, 0},
        {"colour 32x32", true, 32, 32, 32}, {"colour 48x48", true, 48, 48, 48}, {"colour 96x96", true, 96, 96, 62},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        HCURSOR original = c.colour ? Colour(c.width, c.height, 5, 9, 11) : Mono(c.width, c.height, 5, 9, 11);
        ASSERT_EQ(CaptureCursorShape(original), 1);
        const CursorRecord &shared = *TIRVALE_CursorCapture();
        const std::vector<uint8_t> copy = BytesOf(shared, 0, shared.cbRecord);

        const hostdesk::Cursor got = Take(Create(copy));
        const hostdesk::Cursor want = hostdesk::ReadCursor(original).value();
        EXPECT_EQ(got.xHotspot, want.xHotspot);
        EXPECT_EQ(got.yHotspot, want.yHotspot);
        ExpectBitmap(got.mask, want.mask->width, want.mask->height, 1, want.mask->bits);
        ASSERT_EQ(got.colour.has_value(), c.colour);
        if (c.colour) {
            std::vector<uint8_t> kept(want.colour->bits.size(), 0);
            const size_t rowBytes = 4 * static_cast<size_t>(c.width);
            std::copy_n(want.colour->bits.begin(), rowBytes * static_cast<size_t>(c.colourRowsKept), kept.begin());
            ExpectBitmap(got.colour, c.width, c.height, 32, kept);
        }
        // The shared record itself gives the same.
        const hostdesk::Cursor again = Take(TIRVALE_CursorCreate(&shared));
        EXPECT_EQ(again.mask->bits, got.mask->bits);
        ExpectNoLiveGdiObjects();
    }
}

TEST_F(Rebuild, ColourRowsOfEveryDepth) {
    // Two pixels in one row, and the 32-bpp pixels they become.
    struct Case {
        uint16_t bitsPixel;
        std::vector<uint8_t> row;
        std::vector<uint8_t> want;
    };
    const Case cases[] = {
        {1, {0x80, 0, 0, 0}, {255, 255, 255, 0, 0, 0, 0, 0}},           // white, black
        {4, {0xF9, 0, 0, 0}, {255, 255, 255, 0, 0, 0, 255, 0}},         // white, red
        {8, {0xFF, 0xE0, 0, 0}, {255, 255, 255, 0, 0, 0, 255, 0}},      // white, red (3-3-2 bits)
        {16, {0x00, 0x7C, 0x1F, 0x00}, {0, 0, 255, 0, 255, 0, 0, 0}},   // red, blue (5-5-5)
        {24, {10, 20, 30, 40, 50, 60, 0, 0}, {10, 20, 30, 0, 40, 50, 60, 0}},
        {32, {10, 20, 30, 99, 40, 50, 60, 98}, {10, 20, 30, 99, 40, 50, 60, 98}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.bitsPixel) + " bpp");
        const Header h = {static_cast<uint16_t>(22 + 2 + c.row.size()), CRF_MASK | CRF_COLOR, 0, 0, 2, 1, 1, 2, 1,
                          c.bitsPixel, 2};
        std::vector<uint8_t> bits = {0xC0, 0x00};
        bits.insert(bits.end(), c.row.begin(), c.row.end());
        HCURSOR cursor = Create(RecordBytes(h, bits));
        ASSERT_NE(cursor, nullptr);
        ExpectBitmap(Take(cursor).colour, 2, 1, 32, c.want);
    }
}

TEST_F(Rebuild, DeviceRowsThatEndOnAHalfWordAreRepadded) {
    // The record holds rows padded to 16 bits; SetDIBits wants 32. At 24 bpp
    // and 3 pixels a row is 10 bytes in the record and 12 in a DIB; at 16 bpp
    // and 1 pixel, 2 and 4. Every row must land whole on its own row, also
    // past the first batch of re-padded rows (3,000 rows of 12 bytes).
    struct Case {
        uint16_t cx, cy, bitsPixel;
    };
    const Case cases[] = {{3, 3, 24}, {3, 3000, 24}, {1, 5, 16}, {5, 2, 24}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cx) + "x" + std::to_string(c.cy) + " at " + std::to_string(c.bitsPixel));
        const size_t rowBytes = 2 * ((c.cx * c.bitsPixel + 15u) / 16u);
        std::vector<uint8_t> colour(rowBytes * c.cy, 0xEE);  // padding bytes are noise
        std::vector<uint8_t> want(size_t{4} * c.cx * c.cy, 0);
        for (size_t y = 0; y < c.cy; ++y)
            for (size_t x = 0; x < c.cx; ++x) {
                uint8_t *px = &colour[y * rowBytes + x * (c.bitsPixel / 8)];
                uint8_t *out = &want[(y * c.cx + x) * 4];
                const uint8_t v = static_cast<uint8_t>(y * 7 + x);
                if (c.bitsPixel == 24) {
                    px[0] = v, px[1] = static_cast<uint8_t>(y >> 8), px[2] = static_cast<uint8_t>(x);
                    out[0] = px[0], out[1] = px[1], out[2] = px[2];
                } else {
                    // 5-5-5: blue only, 0..31, widened as the platform does.
                    const uint8_t b = v & 31;
                    px[0] = b, px[1] = 0;
                    out[0] = static_cast<uint8_t>((b << 3) | (b >> 2));
                }
            }
        const uint16_t cb = static_cast<uint16_t>(22 + 2 + colour.size());
        const Header h = {cb, CRF_MASK | CRF_COLOR, 0, 0, 16, 1, 1, c.cx, c.cy, c.bitsPixel, 2};
        std::vector<uint8_t> bits(2 + colour.size(), 0);  // a one-row mask of zeros, then the colour rows
        std::copy(colour.begin(), colour.end(), bits.begin() + 2);
        HCURSOR cursor = Create(RecordBytes(h, bits));
        ASSERT_NE(cursor, nullptr);
        ExpectBitmap(Take(cursor).colour, c.cx, c.cy, 32, want);
    }
}

enum class Outcome { Null, Cursor, NullOrWholeRows };

struct Malformed {
    const char *name;
    std::function<void(Header &)> edit;  // applied to the 32 x 32 colour record
    size_t size;                         // bytes of the buffer; 0: cbRecord
    Outcome outcome;
};

TEST_F(Rebuild, MalformedRecordsGiveNullOrWholeRowsAndNeverReadPastTheirEnd) {
    const Malformed cases[] = {
        {"cbRecord 0", [](Header &h) { h.cbRecord = 0; }, 2, Outcome::Null},
        {"cbRecord 1", [](Header &h) { h.cbRecord = 1; }, 2, Outcome::Null},
        {"cbRecord 21, the header cut", [](Header &h) { h.cbRecord = 21; }, 21, Outcome::Null},
        {"cbRecord 22, header only, mask declared", [](Header &h) { h.cbRecord = 22; }, 0, Outcome::Null},
        {"cbRecord 32769", [](Header &h) { h.cbRecord = 32769; }, 0, Outcome::Null},
        {"cbRecord 65535", [](Header &h) { h.cbRecord = 65535; }, 0, Outcome::Null},
        {"cbRecord below 22 + cbMask", [](Header &h) { h.cbRecord = 22 + 100; }, 0, Outcome::Null},
        {"cbMask 65535", [](Header &h) { h.cbMask = 65535; }, 0, Outcome::Null},
        {"mask rows need one byte more than cbMask", [](Header &h) { h.cbMask = 127; }, 0, Outcome::Null},
        {"mask twice as high as its bytes", [](Header &h) { h.cyMask = 64; }, 0, Outcome::Null},
        {"mask width 0", [](Header &h) { h.cxMask = 0; }, 0, Outcome::Null},
        {"mask height 0", [](Header &h) { h.cyMask = 0; }, 0, Outcome::Null},
        {"mask 65535 wide", [](Header &h) { h.cxMask = 65535; }, 0, Outcome::Null},
        {"mask 65535 x 65535", [](Header &h) { h.cxMask = h.cyMask = 65535; }, 0, Outcome::Null},
        {"cbMask more than the mask rows", [](Header &h) { h.cbMask = 130; }, 0, Outcome::Cursor},
        {"colour cut inside the last row", [](Header &h) { h.cbRecord -= 1; }, 0, Outcome::Cursor},
        {"colour cut to one row and a bit", [](Header &h) { h.cbRecord = 22 + 128 + 200; }, 0, Outcome::Cursor},
        {"colour block empty", [](Header &h) { h.cbRecord = 22 + 128; }, 0, Outcome::Cursor},
        {"colour taller than its block", [](Header &h) { h.cyColor = 1000; }, 0, Outcome::Cursor},
        {"colour width 0", [](Header &h) { h.cxColor = 0; }, 0, Outcome::Null},
        {"colour height 0", [](Header &h) { h.cyColor = 0; }, 0, Outcome::Null},
        {"colour depth 0", [](Header &h) { h.cBitsColor = 0; }, 0, Outcome::Null},
        {"colour depth 2", [](Header &h) { h.cBitsColor = 2; }, 0, Outcome::Null},
        {"colour depth 7", [](Header &h) { h.cBitsColor = 7; }, 0, Outcome::Null},
        {"colour depth 33", [](Header &h) { h.cBitsColor = 33; }, 0, Outcome::Null},
        {"colour depth 64", [](Header &h) { h.cBitsColor = 64; }, 0, Outcome::Null},
        {"colour depth 65535", [](Header &h) { h.cBitsColor = 65535; }, 0, Outcome::Null},
        {"colour 65535 wide", [](Header &h) { h.cxColor = 65535; }, 0, Outcome::NullOrWholeRows},
        {"colour 65535 x 65535", [](Header &h) { h.cxColor = h.cyColor = 65535; }, 0, Outcome::NullOrWholeRows},
        {"colour 65535 wide at 1 bpp", [](Header &h) { h.cxColor = 65535; h.cBitsColor = 1; }, 0,
         Outcome::NullOrWholeRows},
    };
    const std::vector<uint8_t> bits = Colour32Bits();
    for (const Malformed &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Header h = kColour32;
        c.edit(h);
        const std::vector<uint8_t> bytes = RecordBytes(h, bits, c.size);
        HCURSOR cursor = Create(bytes);
        if (c.outcome == Outcome::Null) {
            EXPECT_EQ(cursor, nullptr);
            continue;
        }
        if (c.outcome == Outcome::Cursor) {
            ASSERT_NE(cursor, nullptr);
        }
        if (!cursor) continue;
        const hostdesk::Cursor got = Take(cursor);
        ASSERT_TRUE(got.mask);
        ASSERT_TRUE(got.colour);
        // The colour bitmap holds the whole rows that lie inside the block,
        // top first, and nothing below them.
        const size_t colourStart = 22u + h.cbMask;
        const size_t colourBytes = h.cbRecord - colourStart;
        const size_t rowBytes = hostdesk::DibRowBytes(h.cxColor, h.cBitsColor);
        const size_t rows = std::min<size_t>(colourBytes / rowBytes, h.cyColor);
        EXPECT_EQ(got.colour->width, h.cxColor);
        EXPECT_EQ(got.colour->height, h.cyColor);
        if (h.cBitsColor == 32) {
            std::vector<uint8_t> want(got.colour->bits.size(), 0);
            std::copy_n(bytes.begin() + static_cast<long>(colourStart), rows * rowBytes, want.begin());
            EXPECT_EQ(got.colour->bits, want);
        } else {
            EXPECT_EQ(rows, 0u);
            EXPECT_EQ(got.colour->bits, std::vector<uint8_t>(got.colour->bits.size(), 0));
        }
    }
}

TEST_F(Rebuild, LargestValidMaskIsReadToItsLastByte) {
    // 65535 pixels wide: 8192-byte rows, three of them, and the record ends
    // right after the third.
    const Header h = {22 + 3 * 8192, CRF_MASK, 0, 0, 65535, 3, 1, 0, 0, 0, 3 * 8192};
    const std::vector<uint8_t> mask = Pattern(3 * 8192, 9);
    const hostdesk::Cursor got = Take(Create(RecordBytes(h, mask)));
    ExpectBitmap(got.mask, 65535, 3, 1, mask);
}

TEST_F(Rebuild, FailingPlatformCallsLeaveNothingBehind) {
    const Op ops[] = {Op::CreateBitmap, Op::GetDC, Op::CreateCompatibleBitmap, Op::SetDIBits, Op::CreateIconIndirect};
    const std::vector<uint8_t> colourRecord = RecordBytes(kColour32, Colour32Bits());
    Header mono = kColour32;
    mono.wFlags = CRF_MASK;
    const std::vector<uint8_t> monoRecord = RecordBytes(mono, Colour32Bits());
    for (Op op : ops) {
        SCOPED_TRACE(hostdesk::OpName(op));
        SetUp();
        hostdesk::FailCall(op);
        EXPECT_EQ(Create(colourRecord), nullptr);
        SetUp();
        hostdesk::FailCall(op);
        HCURSOR cursor = Create(monoRecord);
        const bool monoUsesOp = op == Op::CreateBitmap || op == Op::CreateIconIndirect;
        EXPECT_EQ(cursor == nullptr, monoUsesOp);
    }
    for (Op first : ops) {
        for (Op second : ops) {
            if (first >= second) continue;
            SCOPED_TRACE(std::string(hostdesk::OpName(first)) + " and " + hostdesk::OpName(second));
            SetUp();
            hostdesk::FailCall(first);
            hostdesk::FailCall(second);
            EXPECT_EQ(Create(colourRecord), nullptr);
        }
    }
}

}  // namespace
}  // namespace tirtest
