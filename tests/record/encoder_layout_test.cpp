// Byte layouts of the encodings no installed peer library decodes (RFB
// Cursor With Alpha and the VMware cursor of either type; the browser viewer
// in tests/viewer shows the VMware ones), written out by hand from their
// definitions for cursors of two pixels, and the framing of RDP's system
// pointers.
#include <tirvale/record/rdp_pointer.h>
#include <tirvale/record/rfb_cursor.h>

#include <gtest/gtest.h>

using namespace tirvale;

namespace {

using Bytes = std::vector<uint8_t>;

// Two pixels side by side, hot spot 1,0.
CursorMasks Pair(bool alpha, Bytes andMask, Bytes rgba) {
    CursorMasks m;
    m.width = 2;
    m.height = 1;
    m.xHotspot = 1;
    m.alpha = alpha;
    m.andMask = std::move(andMask);
    m.rgba = std::move(rgba);
    return m;
}

const Bytes kHeader = {0, 1, 0, 0, 0, 2, 0, 1};  // x 1, y 0, width 2, height 1, big-endian

Bytes Cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RfbLayout, CursorWithAlphaIsRawPremultipliedRgba) {
    const CursorMasks m = Pair(true, {0, 0}, {200, 100, 50, 128, 10, 20, 30, 255});
    Bytes out;
    std::string error;
    ASSERT_TRUE(EncodeRfbCursorWithAlpha(m, &out, &error)) << error;
    EXPECT_EQ(out, Cat(kHeader, {0xFF, 0xFF, 0xFE, 0xC6,  // -314
                                 0, 0, 0, 0,              // Raw
                                 100, 50, 25, 128,        // 200, 100, 50 times 128/255, rounded
                                 10, 20, 30, 255}));
}

TEST(RfbLayout, VmwareClassicKeepsAndXor) {
    // An inverting pixel (AND 1, XOR white) beside an opaque black one.
    const CursorMasks m = Pair(false, {1, 0}, {255, 255, 255, 255, 0, 0, 0, 255});
    RfbPixelFormat f;  // 32 bpp, depth 24, little-endian, red at 16
    Bytes out;
    std::string error;
    ASSERT_TRUE(EncodeRfbVmwareCursor(m, f, &out, &error)) << error;
    EXPECT_EQ(out, Cat(kHeader, {0x57, 0x4D, 0x56, 0x64,      // encoding
                                 0, 0,                        // classic, padding
                                 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,   // AND: keep the screen, replace it
                                 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}));   // XOR: white inverts, black
    f.bitsPerPixel = 16, f.depth = 16, f.bigEndian = true;
    f.redMax = 31, f.greenMax = 63, f.blueMax = 31, f.redShift = 11, f.greenShift = 5, f.blueShift = 0;
    ASSERT_TRUE(EncodeRfbVmwareCursor(m, f, &out, &error)) << error;
    EXPECT_EQ(Bytes(out.begin() + 14, out.end()), (Bytes{0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}));
}

TEST(RfbLayout, VmwareAlphaIsStraightRgbaInOrder) {
    // Partial alpha keeps its level and its straight colour; a masked
    // cursor's inverting pixel comes as the picture draws it.
    const CursorMasks soft = Pair(true, {0, 0}, {200, 100, 50, 128, 10, 20, 30, 0});
    Bytes out;
    std::string error;
    ASSERT_TRUE(EncodeRfbVmwareAlphaCursor(soft, &out, &error)) << error;
    EXPECT_EQ(out, Cat(kHeader, {0x57, 0x4D, 0x56, 0x64,  // encoding
                                 1, 0,                    // alpha, padding
                                 200, 100, 50, 128,       // R, G, B, A as given
                                 0, 0, 0, 0}));           // clear is clear
    const CursorMasks inverting = Pair(false, {1, 0}, {255, 255, 255, 255, 0, 0, 255, 255});
    ASSERT_TRUE(EncodeRfbVmwareAlphaCursor(inverting, &out, &error)) << error;
    EXPECT_EQ(Bytes(out.begin() + 14, out.end()), (Bytes{0, 0, 0, 255, 0, 0, 255, 255}));
}

TEST(RfbLayout, AHiddenPointerIsAWholeRectangleInEveryEncoding) {
    Bytes out;
    std::string error;
    // A 0 x 0 rectangle still carries what its encoding's data always
    // starts with: a viewer reads it before the size.
    const Bytes origin = {0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(EncodeRfbCursor(CursorMasks(), RfbPixelFormat(), &out, &error));
    EXPECT_EQ(out, Cat(origin, {0xFF, 0xFF, 0xFF, 0x11}));  // -239, no data
    ASSERT_TRUE(EncodeRfbCursorWithAlpha(CursorMasks(), &out, &error));
    EXPECT_EQ(out, Cat(origin, {0xFF, 0xFF, 0xFE, 0xC6, 0, 0, 0, 0}));  // -314, then Raw
    ASSERT_TRUE(EncodeRfbVmwareCursor(CursorMasks(), RfbPixelFormat(), &out, &error));
    EXPECT_EQ(out, Cat(origin, {0x57, 0x4D, 0x56, 0x64, 0, 0}));  // type classic, padding
    ASSERT_TRUE(EncodeRfbVmwareAlphaCursor(CursorMasks(), &out, &error));
    EXPECT_EQ(out, Cat(origin, {0x57, 0x4D, 0x56, 0x64, 1, 0}));  // type alpha, padding
}

TEST(RfbLayout, FormatsThatCannotCarryTheCursorAreRefused) {
    Bytes out;
    std::string error;
    RfbPixelFormat map;
    map.trueColor = false;
    const CursorMasks m = Pair(false, {0, 0}, Bytes(8, 255));
    EXPECT_FALSE(EncodeRfbCursor(m, map, &out, &error));
    EXPECT_NE(error.find("colour-map"), std::string::npos);
    RfbPixelFormat odd;
    odd.redMax = 200;  // not 2^n - 1
    EXPECT_FALSE(EncodeRfbVmwareCursor(m, odd, &out, &error));
    EXPECT_TRUE(out.empty());
}

// The system pointers carry a 4-byte systemPointerType on the slow path;
// their fast-path update codes (PTR_NULL 5, PTR_DEFAULT 6) take no body.
TEST(RdpLayout, SystemPointersHaveNoFastPathBody) {
    RdpPointerUpdate hidden;
    std::string error;
    ASSERT_TRUE(EncodeRdpPointer(CursorMasks(), RdpPointerKind::kLarge, 0, true, &hidden, &error)) << error;
    const RdpPointerUpdate shown = RdpSystemPointer(kRdpSysPtrDefault);
    const struct {
        const char *name;
        const RdpPointerUpdate &update;
        uint8_t code;
        Bytes slowPath;
    } cases[] = {{"hidden pointer", hidden, 5, {0, 0, 0, 0}}, {"default pointer", shown, 6, {0x00, 0x7F, 0, 0}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.update.messageType, kRdpPtrMsgTypeSystem);
        EXPECT_EQ(c.update.data, c.slowPath);
        EXPECT_EQ(c.update.fastPathUpdateCode, c.code);
        EXPECT_TRUE(c.update.fastPathData().empty());
    }
    RdpPointerUpdate pointer;
    ASSERT_TRUE(EncodeRdpPointer(Pair(true, {0, 0}, Bytes(8, 255)), RdpPointerKind::kNew32, 0, false, &pointer, &error));
    EXPECT_EQ(&pointer.fastPathData(), &pointer.data) << "other pointers have one body for both paths";
}

}  // namespace
