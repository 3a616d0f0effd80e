// TIRVALE_CursorCreate: flags, hot spot, round trips through a capture,
// colour depths, malformed records and failing platform calls. Every record
// sits at the very end of a heap block of its own length, so that reading one
// byte too many shows under AddressSanitizer; every case also proves that the
// record is unchanged and that no bitmap or device context is left behind.
#include "fixture.h"

#include <algorithm>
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
const Header kColor32 = {22 + 128 + 4096, CRF_MASK | CRF_COLOR, 4, 6, 32, 32, 1, 32, 32, 32, 128};

std::vector<uint8_t> Color32Bits() {
    std::vector<uint8_t> bits = Pattern(128, 1);
    const std::vector<uint8_t> color = Pattern(4096, 2);
    bits.insert(bits.end(), color.begin(), color.end());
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
    SetLastError(0);
    EXPECT_EQ(TIRVALE_CursorCreate(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_DATA});
    EXPECT_EQ(hostdesk::TotalCalls(), 0u);
}

TEST_F(Rebuild, FlagsSelectTheSteps) {
    // A 32-bpp colour block is copied straight into its bitmap: no screen
    // context is needed. Colour without a mask can make no cursor, so it is
    // refused before any bitmap is made.
    struct Case {
        uint16_t flags;
        bool cursor, color;  // a cursor results; it has a colour bitmap
        uint64_t colorBitmaps, iconCalls;
    };
    const Case cases[] = {
        {0, false, false, 0, 1},      {CRF_MASK, true, false, 0, 1},      {CRF_COLOR, false, false, 0, 0},
        {CRF_MASK | CRF_COLOR, true, true, 1, 1},
        // Bits above bit 1 change nothing.
        {0xFFFC, false, false, 0, 1}, {0xFFFD, true, false, 0, 1},        {0x0006, false, false, 0, 0},
        {0x8003, true, true, 1, 1},
    };
    const std::vector<uint8_t> bits = Color32Bits();
    for (const Case &c : cases) {
        SCOPED_TRACE("wFlags " + std::to_string(c.flags));
        FreshDesktop();
        Header h = kColor32;
        h.wFlags = c.flags;
        HCURSOR cursor = Create(RecordBytes(h, bits));
        EXPECT_EQ(cursor != nullptr, c.cursor);
        EXPECT_EQ(hostdesk::Calls(Op::GetDC), 0u);
        EXPECT_EQ(hostdesk::Calls(Op::CreateDIBSection), c.colorBitmaps);
        EXPECT_EQ(hostdesk::Calls(Op::CreateIconIndirect), c.iconCalls);
        EXPECT_EQ(hostdesk::Calls(Op::CreateBitmap), (c.flags & CRF_MASK) ? 1u : 0u);
        if (!cursor) continue;
        const hostdesk::Cursor got = Take(cursor);
        EXPECT_EQ(got.xHotspot, 4u);
        EXPECT_EQ(got.yHotspot, 6u);
        ExpectBitmap(got.mask, 32, 32, 1, Pattern(128, 1));
        EXPECT_EQ(got.color.has_value(), c.color);
        if (c.color) ExpectBitmap(got.color, 32, 32, 32, Pattern(4096, 2));
    }
}

TEST_F(Rebuild, HotSpotIsWidenedWithZeros) {
    struct Case {
        uint16_t x, y;
    };
    for (const Case &c : {Case{65535, 65535}, Case{0, 0}, Case{65535, 1}, Case{0x8000, 0x7FFF}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Header h = kColor32;
        h.xHotspot = c.x;
        h.yHotspot = c.y;
        const hostdesk::Cursor got = Take(Create(RecordBytes(h, Color32Bits())));
        EXPECT_EQ(got.xHotspot, DWORD{c.x});
        EXPECT_EQ(got.yHotspot, DWORD{c.y});
    }
}

TEST_F(Rebuild, MaskDepthFieldIsNotRead) {
    for (uint16_t flags : {uint16_t{CRF_MASK}, uint16_t{CRF_MASK | CRF_COLOR}}) {
        std::vector<uint8_t> reference;
        for (uint16_t bitsMask : {uint16_t{1}, uint16_t{32}, uint16_t{0}, uint16_t{65535}}) {
            SCOPED_TRACE("flags " + std::to_string(flags) + " cBitsMask " + std::to_string(bitsMask));
            Header h = kColor32;
            h.wFlags = flags;
            h.cBitsMask = bitsMask;
            const hostdesk::Cursor got = Take(Create(RecordBytes(h, Color32Bits())));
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
        bool color;
        int width, height;
        int colorRowsKept;  // rows of the colour bitmap that survive the 24,000-byte cut
    };
    const Case cases[] = {
        {"mono 32x32", false, 32, 32, 0},   {"mono 48x48", false, 48, 48, 0},    {"mono 17x5", false, 17, 5, 0},
        {"colour 32x32", true, 32, 32, 32}, {"colour 48x48", true, 48, 48, 48}, {"colour 96x96", true, 96, 96, 62},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshDesktop();
        HCURSOR original = c.color ? Color(c.width, c.height, 5, 9, 11) : Mono(c.width, c.height, 5, 9, 11);
        ASSERT_EQ(CaptureCursorShape(Shared(), original), 1);
        const CursorRecord &shared = *TIRVALE_CursorCapture();
        const std::vector<uint8_t> copy = BytesOf(shared, 0, shared.cbRecord);

        const hostdesk::Cursor got = Take(Create(copy));
        const hostdesk::Cursor want = hostdesk::ReadCursor(original).value();
        EXPECT_EQ(got.xHotspot, want.xHotspot);
        EXPECT_EQ(got.yHotspot, want.yHotspot);
        ExpectBitmap(got.mask, want.mask->width, want.mask->height, 1, want.mask->bits);
        ASSERT_EQ(got.color.has_value(), c.color);
        if (c.color) {
            std::vector<uint8_t> kept(want.color->bits.size(), 0);
            const size_t rowBytes = 4 * static_cast<size_t>(c.width);
            std::copy_n(want.color->bits.begin(), rowBytes * static_cast<size_t>(c.colorRowsKept), kept.begin());
            ExpectBitmap(got.color, c.width, c.height, 32, kept);
        }
        // The shared record itself gives the same.
        const hostdesk::Cursor again = Take(TIRVALE_CursorCreate(&shared));
        EXPECT_EQ(again.mask->bits, got.mask->bits);
        ExpectNoLiveGdiObjects();
    }
}

TEST_F(Rebuild, ColorRowsOfEveryDepth) {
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
        ExpectBitmap(Take(cursor).color, 2, 1, 32, c.want);
    }
}

TEST_F(Rebuild, DeviceRowsThatEndOnAHalfWordAreRepadded) {
    // The record holds rows padded to 16 bits; SetDIBits wants 32. At 24 bpp
    // and 3 pixels a row is 10 bytes in the record and 12 in a DIB; at 16 bpp
    // and 1 pixel, 2 and 4. Every row must land whole on its own row, down
    // to the last of the tallest cursor.
    struct Case {
        uint16_t cx, cy, bitsPixel;
    };
    const Case cases[] = {{3, 3, 24}, {3, 256, 24}, {1, 5, 16}, {5, 2, 24}, {255, 30, 24}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cx) + "x" + std::to_string(c.cy) + " at " + std::to_string(c.bitsPixel));
        const size_t rowBytes = 2 * ((c.cx * c.bitsPixel + 15u) / 16u);
        std::vector<uint8_t> color(rowBytes * c.cy, 0xEE);  // padding bytes are noise
        std::vector<uint8_t> want(size_t{4} * c.cx * c.cy, 0);
        for (size_t y = 0; y < c.cy; ++y)
            for (size_t x = 0; x < c.cx; ++x) {
                uint8_t *px = &color[y * rowBytes + x * (c.bitsPixel / 8)];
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
        const size_t maskBytes = hostdesk::BitmapRowBytes(c.cx, 1) * c.cy;
        const uint16_t cb = static_cast<uint16_t>(22 + maskBytes + color.size());
        const Header h = {cb, CRF_MASK | CRF_COLOR, 0, 0, c.cx, c.cy, 1, c.cx, c.cy, c.bitsPixel,
                          static_cast<uint16_t>(maskBytes)};
        std::vector<uint8_t> bits(maskBytes + color.size(), 0);  // a mask of zeros, then the colour rows
        std::copy(color.begin(), color.end(), bits.begin() + static_cast<long>(maskBytes));
        HCURSOR cursor = Create(RecordBytes(h, bits));
        ASSERT_NE(cursor, nullptr);
        ExpectBitmap(Take(cursor).color, c.cx, c.cy, 32, want);
    }
}

enum class Outcome { Invalid, Cursor };

struct Malformed {
    const char *name;
    std::function<void(Header &)> edit;  // applied to the 32 x 32 colour record
    size_t size;                         // bytes of the buffer; 0: cbRecord
    Outcome outcome;
};

// Every record the rebuild refuses is refused before any platform call, with
// ERROR_INVALID_DATA: a forged size can make no bitmap, small or large.
TEST_F(Rebuild, MalformedRecordsAreRefusedBeforeAnyPlatformCall) {
    const Malformed cases[] = {
        {"cbRecord 0", [](Header &h) { h.cbRecord = 0; }, 2, Outcome::Invalid},
        {"cbRecord 1", [](Header &h) { h.cbRecord = 1; }, 2, Outcome::Invalid},
        {"cbRecord 21, the header cut", [](Header &h) { h.cbRecord = 21; }, 21, Outcome::Invalid},
        {"cbRecord 22, header only, mask declared", [](Header &h) { h.cbRecord = 22; }, 0, Outcome::Invalid},
        {"cbRecord 32769", [](Header &h) { h.cbRecord = 32769; }, 0, Outcome::Invalid},
        {"cbRecord 65535", [](Header &h) { h.cbRecord = 65535; }, 0, Outcome::Invalid},
        {"cbRecord below 22 + cbMask", [](Header &h) { h.cbRecord = 22 + 100; }, 0, Outcome::Invalid},
        {"cbMask 65535", [](Header &h) { h.cbMask = 65535; }, 0, Outcome::Invalid},
        {"mask rows need one byte more than cbMask", [](Header &h) { h.cbMask = 127; }, 0, Outcome::Invalid},
        {"mask twice as high as its bytes", [](Header &h) { h.cyMask = 64; }, 0, Outcome::Invalid},
        {"mask width 0", [](Header &h) { h.cxMask = 0; }, 0, Outcome::Invalid},
        {"mask height 0", [](Header &h) { h.cyMask = 0; }, 0, Outcome::Invalid},
        {"mask 65535 wide", [](Header &h) { h.cxMask = 65535; }, 0, Outcome::Invalid},
        {"mask 65535 x 65535", [](Header &h) { h.cxMask = h.cyMask = 65535; }, 0, Outcome::Invalid},
        {"cbMask more than the mask rows", [](Header &h) { h.cbMask = 130; h.cbRecord += 2; }, 0, Outcome::Cursor},
        {"colour cut inside the last row", [](Header &h) { h.cbRecord -= 1; }, 0, Outcome::Invalid},
        {"colour cut to one row and a bit", [](Header &h) { h.cbRecord = 22 + 128 + 200; }, 0, Outcome::Invalid},
        {"colour block empty, as a failed read leaves it", [](Header &h) { h.cbRecord = 22 + 128; }, 0,
         Outcome::Cursor},
        {"colour taller than the mask", [](Header &h) { h.cyColor = 1000; }, 0, Outcome::Invalid},
        {"colour narrower than the mask", [](Header &h) { h.cxColor = 16; }, 0, Outcome::Invalid},
        {"colour width 0", [](Header &h) { h.cxColor = 0; }, 0, Outcome::Invalid},
        {"colour height 0", [](Header &h) { h.cyColor = 0; }, 0, Outcome::Invalid},
        {"colour depth 0", [](Header &h) { h.cBitsColor = 0; }, 0, Outcome::Invalid},
        {"colour depth 2", [](Header &h) { h.cBitsColor = 2; }, 0, Outcome::Invalid},
        {"colour depth 7", [](Header &h) { h.cBitsColor = 7; }, 0, Outcome::Invalid},
        {"colour depth 33", [](Header &h) { h.cBitsColor = 33; }, 0, Outcome::Invalid},
        {"colour depth 64", [](Header &h) { h.cBitsColor = 64; }, 0, Outcome::Invalid},
        {"colour depth 65535", [](Header &h) { h.cBitsColor = 65535; }, 0, Outcome::Invalid},
        {"colour 65535 wide", [](Header &h) { h.cxColor = 65535; }, 0, Outcome::Invalid},
        {"colour 65535 x 65535", [](Header &h) { h.cxColor = h.cyColor = 65535; }, 0, Outcome::Invalid},
        {"colour 65535 wide at 1 bpp", [](Header &h) { h.cxColor = 65535; h.cBitsColor = 1; }, 0, Outcome::Invalid},
        // 26 bytes that once made a 2 GiB cursor: a 16 x 1 mask with colour
        // declared 65535 x 4096 and no colour bytes.
        {"16x1 mask, colour 65535x4096, no colour bytes",
         [](Header &h) {
             h = {26, CRF_MASK | CRF_COLOR, 0, 0, 16, 1, 1, 65535, 4096, 32, 2};
         },
         0, Outcome::Invalid},
        {"colour 96x96 mask cut, 4 bytes", [](Header &h) { h.cxMask = h.cyMask = h.cxColor = h.cyColor = 96; }, 0,
         Outcome::Invalid},
    };
    const std::vector<uint8_t> bits = Color32Bits();
    for (const Malformed &c : cases) {
        SCOPED_TRACE(c.name);
        FreshDesktop();
        Header h = kColor32;
        c.edit(h);
        const std::vector<uint8_t> bytes = RecordBytes(h, bits, c.size);
        SetLastError(0);
        HCURSOR cursor = Create(bytes);
        if (c.outcome == Outcome::Invalid) {
            EXPECT_EQ(cursor, nullptr);
            EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_DATA});
            EXPECT_EQ(hostdesk::TotalCalls(), 0u) << "a platform call for a refused record";
            continue;
        }
        ASSERT_NE(cursor, nullptr);
        const hostdesk::Cursor got = Take(cursor);
        ASSERT_TRUE(got.mask);
        ASSERT_TRUE(got.color);
        // The colour bitmap holds the whole rows that lie inside the block,
        // top first, and nothing below them.
        const size_t colorStart = 22u + h.cbMask;
        const size_t colorBytes = h.cbRecord - colorStart;
        const size_t rowBytes = hostdesk::DibRowBytes(h.cxColor, h.cBitsColor);
        const size_t rows = std::min<size_t>(colorBytes / rowBytes, h.cyColor);
        EXPECT_EQ(got.color->width, h.cxColor);
        EXPECT_EQ(got.color->height, h.cyColor);
        std::vector<uint8_t> want(got.color->bits.size(), 0);
        std::copy_n(bytes.begin() + static_cast<long>(colorStart), rows * rowBytes, want.begin());
        EXPECT_EQ(got.color->bits, want);
    }
}

// The largest cursors a record may describe rebuild, and one pixel more is
// refused; with the fake's bitmaps capped at what the largest needs, no
// record can make the platform allocate beyond it.
TEST_F(Rebuild, SizesAreBoundedByTheLargestCursor) {
    struct Case {
        const char *name;
        uint16_t flags, cx, cy;
        bool cursor;
    };
    const Case cases[] = {
        {"mono 256 x 256 (mask 256 x 512)", CRF_MASK, 256, 512, true},
        {"mono 257 wide", CRF_MASK, 257, 512, false},
        {"mono mask 513 high", CRF_MASK, 256, 513, false},
        {"colour 256 x 256, cut", CRF_MASK | CRF_COLOR, 256, 256, true},
        {"colour 256 x 257", CRF_MASK | CRF_COLOR, 256, 257, false},
        {"colour 257 x 1", CRF_MASK | CRF_COLOR, 257, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshDesktop();
        hostdesk::SetMaxBitmapBytes(uint64_t{CURSOR_MAX_EDGE} * CURSOR_MAX_EDGE * 4);
        const size_t maskBytes = hostdesk::BitmapRowBytes(c.cx, 1) * c.cy;
        const bool color = (c.flags & CRF_COLOR) != 0;
        // A colour block cut where the capture cuts it.
        const size_t colorBytes = color ? std::min<size_t>(COLOR_READ_LIMIT, CURSOR_BITS_BYTES - maskBytes) : 0;
        const Header h = {static_cast<uint16_t>(22 + maskBytes + colorBytes), c.flags, 0, 0, c.cx, c.cy, 1,
                          static_cast<uint16_t>(color ? c.cx : 0), static_cast<uint16_t>(color ? c.cy : 0),
                          static_cast<uint16_t>(color ? 32 : 0), static_cast<uint16_t>(maskBytes)};
        const std::vector<uint8_t> bits = Pattern(maskBytes + colorBytes, 9);
        HCURSOR cursor = Create(RecordBytes(h, bits));
        EXPECT_EQ(cursor != nullptr, c.cursor);
        if (!c.cursor) {
            EXPECT_EQ(hostdesk::TotalCalls(), 0u);
            continue;
        }
        const hostdesk::Cursor got = Take(cursor);
        // Read to the mask's last byte: the record ends right after the bits.
        ExpectBitmap(got.mask, c.cx, c.cy, 1, std::vector<uint8_t>(bits.begin(), bits.begin() + static_cast<long>(maskBytes)));
    }
}

TEST_F(Rebuild, FailingPlatformCallsLeaveNothingBehind) {
    const Op ops[] = {Op::CreateBitmap, Op::CreateDIBSection, Op::GetDC, Op::SetDIBits, Op::CreateIconIndirect};
    struct Path {
        const char *name;
        std::vector<uint8_t> record;
        std::vector<Op> uses;  // a failure of any of these gives null
    };
    Header mono = kColor32;
    mono.wFlags = CRF_MASK;
    // 32 x 32 at 24 bpp: 96-byte rows, converted through SetDIBits.
    Header color24 = kColor32;
    color24.cBitsColor = 24;
    color24.cbRecord = 22 + 128 + 32 * 96;
    const Path paths[] = {
        {"colour 32 bpp", RecordBytes(kColor32, Color32Bits()),
         {Op::CreateBitmap, Op::CreateDIBSection, Op::CreateIconIndirect}},
        {"colour 24 bpp", RecordBytes(color24, Color32Bits()),
         {Op::CreateBitmap, Op::CreateDIBSection, Op::GetDC, Op::SetDIBits, Op::CreateIconIndirect}},
        {"mono", RecordBytes(mono, Color32Bits()), {Op::CreateBitmap, Op::CreateIconIndirect}},
    };
    const auto uses = [](const Path &p, Op op) { return std::find(p.uses.begin(), p.uses.end(), op) != p.uses.end(); };
    for (const Path &path : paths) {
        for (Op op : ops) {
            SCOPED_TRACE(std::string(path.name) + ", " + hostdesk::OpName(op) + " fails");
            FreshDesktop();
            hostdesk::FailCall(op);
            HCURSOR cursor = Create(path.record);
            EXPECT_EQ(cursor == nullptr, uses(path, op));
            if (cursor) DestroyCursor(cursor);
        }
        for (Op first : ops) {
            for (Op second : ops) {
                if (first >= second || !uses(path, first) || !uses(path, second)) continue;
                SCOPED_TRACE(std::string(path.name) + ", " + hostdesk::OpName(first) + " and " + hostdesk::OpName(second));
                FreshDesktop();
                hostdesk::FailCall(first);
                hostdesk::FailCall(second);
                EXPECT_EQ(Create(path.record), nullptr);
            }
        }
    }
}

}  // namespace
}  // namespace tirtest
