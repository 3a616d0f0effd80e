// Cursors made from pictures: pixels to masks, and masks to a record or a
// whole shape that the library's own decoders (and so every encoder) read
// back to the same masks.
#include "peer_fixtures.h"

#include <tirvale/record.h>
#include <tirvale/record/cursor_encode.h>
#include <tirvale/record/record_decode.h>
#include <tirvale/record/shape_decode.h>

#include <gtest/gtest.h>

using namespace tirvale;

namespace {

// EXPECT rather than ASSERT, so one run reports each field that differs. The vector comparisons
// also catch a mask or pixel array of the wrong length.
void ExpectSameMasks(const CursorMasks &got, const CursorMasks &want) {
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.xHotspot, want.xHotspot);
    EXPECT_EQ(got.yHotspot, want.yHotspot);
    EXPECT_EQ(got.alpha, want.alpha);
    EXPECT_EQ(got.andMask, want.andMask);
    EXPECT_EQ(got.rgba, want.rgba);
}

// Premultiplied pixels come back to the straight colour that premultiplies
// to them again, for every alpha and every colour a premultiplied pixel can
// have: nothing a program drew is lost on the way in.
TEST(MasksFromBgra, PremultipliedColorComesBackExactly) {
    // For each alpha a from 1 to 255 there are a + 1 values of v, so the row holds 32895 pixels.
    // Blue counts up to a, green counts down from it and red is half of blue, so no channel
    // exceeds its alpha, as premultiplied colour requires. Alpha 0 is left out because it keeps no
    // colour to bring back.
    std::vector<uint8_t> row;
    for (unsigned a = 1; a < 256; ++a)
        for (unsigned v = 0; v <= a; ++v) row.insert(row.end(), {uint8_t(v), uint8_t(a - v), uint8_t(v / 2), uint8_t(a)});
    const uint32_t width = static_cast<uint32_t>(row.size() / 4);
    const CursorMasks m = MasksFromBgra(row.data(), width, 1, row.size(), 0, 0, BgraAlpha::kPremultiplied);
    ASSERT_EQ(m.width, width);
    EXPECT_TRUE(m.alpha);
    // The first four bad pixels are reported in detail, while the count goes on to the end of the
    // row. An AND bit that is set also makes a pixel wrong, since no alpha here is 0.
    int wrong = 0;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t *c = m.color(x, 0), *p = &row[x * 4u];
        // RGBA straight against BGRA premultiplied.
        if (Premultiplied(c[2], c[3]) != p[0] || Premultiplied(c[1], c[3]) != p[1] ||
            Premultiplied(c[0], c[3]) != p[2] || c[3] != p[3] || m.andBit(x, 0))
            if (++wrong < 5) ADD_FAILURE() << "pixel " << x << ": alpha " << int(p[3]) << ", blue " << int(p[0]);
    }
    EXPECT_EQ(wrong, 0);
}

TEST(MasksFromBgra, RowsByStrideAlphaZeroIsTransparent) {
    // 2 x 2 in rows of 12 bytes (4 of padding): opaque red, a clear pixel
    // whose colour bits are not zero, half-alpha green, opaque white.
    const uint8_t bgra[24] = {0, 0, 255, 255, 9, 9, 9, 0, 0xAA, 0xAA, 0xAA, 0xAA,
                              0, 128, 0, 128, 255, 255, 255, 255, 0xAA, 0xAA, 0xAA, 0xAA};
    // The second row starts at byte 12, not 8, so reading the padding as pixels would put 0xAA
    // into the result. The clear pixel 9, 9, 9, 0 must come back as four zeros with its AND bit
    // set.
    const CursorMasks straight = MasksFromBgra(bgra, 2, 2, 12, 1, 0, BgraAlpha::kStraight);
    ASSERT_EQ(straight.width, 2u);
    EXPECT_EQ(straight.xHotspot, 1);
    EXPECT_EQ(straight.andMask, (std::vector<uint8_t>{0, 1, 0, 0}));
    EXPECT_EQ(straight.rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 0, 0, 128, 0, 128, 255, 255, 255, 255}));
    const CursorMasks premultiplied = MasksFromBgra(bgra, 2, 2, 12, 1, 0, BgraAlpha::kPremultiplied);
    EXPECT_EQ(premultiplied.color(0, 1)[1], 255) << "green 128 at alpha 128 is full green";

    // Two pixels of four bytes need 8 bytes a row, so 7 is the largest stride that must be
    // refused. Bad input gives empty masks.
    EXPECT_TRUE(MasksFromBgra(bgra, 2, 2, 7, 0, 0, BgraAlpha::kStraight).empty()) << "a stride below a row";
    EXPECT_TRUE(MasksFromBgra(nullptr, 2, 2, 12, 0, 0, BgraAlpha::kStraight).empty());
    EXPECT_TRUE(MasksFromBgra(bgra, 0, 2, 12, 0, 0, BgraAlpha::kStraight).empty());

    CursorImage picture;
    picture.width = 1, picture.height = 1, picture.xHotspot = 3;
    picture.rgba = {10, 20, 30, 40};
    // A picture is already straight RGBA, so its bytes pass through in the same order. The hot
    // spot 3 lies outside a picture one pixel wide and is still carried over unchanged.
    const CursorMasks fromPicture = MasksFromPicture(picture);
    EXPECT_EQ(fromPicture.rgba, picture.rgba);
    EXPECT_EQ(fromPicture.xHotspot, 3);
}

// Every kind of cursor through a record and a whole shape and back: the
// same masks, inverting pixels included, in the form the capture gives.
TEST(EncodeRecordAndShape, GiveTheMasksBack) {
    std::vector<std::pair<std::string, CursorMasks>> cursors;
    for (const record_test::PeerFixture &f : record_test::PeerFixtures()) {
        CursorMasks m;
        ASSERT_TRUE(DecodeRecordMasks(f.record.data(), f.record.size(), &m)) << f.name;
        // Fixtures with "cut" in their name must decode, but take no part in the round trip below.
        if (f.name.find("cut") == std::string::npos) cursors.push_back({f.name, m});
    }
    std::vector<uint8_t> big(256 * 256 * 4);
    // Alpha steps through 0, 40, 80 up to 240 and starts again every seven pixels, so clear, soft
    // and nearly opaque pixels all occur. Pixel 3, for example, has colour bytes 156, 169, 182 and
    // alpha 120. Colour may exceed alpha because the pixels are read as straight, and the hot spot
    // sits in the last column.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i % 4 == 3 ? (i / 4) % 7 * 40 : i * 13);
    cursors.push_back({"256 x 256 alpha", MasksFromBgra(big.data(), 256, 256, 1024, 255, 0, BgraAlpha::kStraight)});

    for (const auto &[name, masks] : cursors) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> record;
        std::string error;
        ASSERT_TRUE(EncodeRecord(masks, &record, &error)) << error;
        CursorMasks back;
        RecordCheck check;
        ASSERT_TRUE(DecodeRecordMasks(record.data(), record.size(), &back, &check));
        // The status must be OK even when the record is cut: truncation is told by its own flag,
        // looked at further down.
        EXPECT_EQ(check.status, TIRVALE_RECORD_OK);
        // The tests run in order: empty masks mean hidden, then alpha means colour. The alpha flag
        // alone does not settle colour, so a name that contains "24" counts as well; a new fixture
        // with those digits in its name would be expected to be colour too.
        const RecordKind kind = masks.empty()    ? RecordKind::kHidden
                                : masks.alpha || name.find("24") != std::string::npos ? RecordKind::kColor
                                                                                       : RecordKind::kMonochrome;
        EXPECT_EQ(check.kind, kind);
        EXPECT_STREQ(RecordKindName(check.kind), kind == RecordKind::kHidden ? "hidden pointer"
                                                 : kind == RecordKind::kColor ? "colour"
                                                                              : "monochrome");
        // A cut record has lost pixels, so its masks are not compared; it only has to be big
        // enough to justify the cut. The 256 x 256 cursor needs 262144 bytes of colour, for
        // example. The shape below is compared in full either way.
        if (check.truncated) {
            EXPECT_GT(masks.width * masks.height * 4u, uint32_t{COLOR_READ_LIMIT}) << "cut only as the capture cuts";
        } else {
            ExpectSameMasks(back, masks);
        }

        DecodedShape shape, shapeBack;
        // The hidden pointer is a shape with no frames, not a shape with one empty frame.
        if (!masks.empty()) shape.frames.push_back({masks, 0});
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodeShape(shape, &bytes, &error)) << error;
        ASSERT_TRUE(DecodeShape(bytes.data(), bytes.size(), &shapeBack));
        // The frame counts must agree before frames[0] is read, so this check stops the test when
        // they differ.
        ASSERT_EQ(shapeBack.frames.size(), shape.frames.size());
        if (!masks.empty()) ExpectSameMasks(shapeBack.frames[0].masks, masks);
    }
}

TEST(EncodeShape, KeepsFramesRatesAndFlagsAndRefusesWhatNoShapeCarries) {
    const uint8_t red[4] = {0, 0, 255, 255}, blue[4] = {255, 0, 0, 200};
    DecodedShape shape;
    // The test never sets steps, yet expects 2 to be read back, one for each frame. The rates 6
    // and 12 differ so that a rate taken from the wrong frame would show.
    shape.animated = true;
    shape.frames.push_back({MasksFromBgra(red, 1, 1, 4, 0, 0, BgraAlpha::kStraight), 6});
    shape.frames.push_back({MasksFromBgra(blue, 1, 1, 4, 0, 0, BgraAlpha::kStraight), 12});
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(EncodeShape(shape, &bytes, &error)) << error;
    DecodedShape back;
    ASSERT_TRUE(DecodeShape(bytes.data(), bytes.size(), &back));
    EXPECT_TRUE(back.animated);
    EXPECT_EQ(back.steps, 2);
    ASSERT_EQ(back.frames.size(), 2u);
    EXPECT_EQ(back.frames[1].rate, 12);
    // The blue pixel went in as BGRA 255, 0, 0, 200 and comes back as RGBA with its alpha still
    // 200.
    EXPECT_EQ(back.frames[1].masks.rgba, (std::vector<uint8_t>{0, 0, 255, 200}));

    ASSERT_TRUE(EncodeShape(DecodedShape(), &bytes, &error)) << error;
    EXPECT_EQ(bytes.size(), size_t{CURSOR_SHAPE_HEADER_BYTES}) << "the hidden pointer";

    DecodedShape tooMany;
    // One frame above the limit is the smallest count that must be refused.
    tooMany.frames.assign(CURSOR_SHAPE_MAX_FRAMES + 1, shape.frames[0]);
    EXPECT_FALSE(EncodeShape(tooMany, &bytes, &error));
    // The vector still held the hidden pointer's header from the call before, so this shows that a
    // refused encode empties its output.
    EXPECT_TRUE(bytes.empty());
    DecodedShape tooLarge;
    // One side above the limit is enough for a refusal, even when the other side is a single
    // pixel. EncodeRecord has to turn down the same masks.
    tooLarge.frames.push_back({TransparentMasks(CURSOR_MAX_EDGE + 1, 1, true), 0});
    EXPECT_FALSE(EncodeShape(tooLarge, &bytes, &error));
    EXPECT_NE(error.find("above the largest"), std::string::npos) << error;
    std::vector<uint8_t> record;
    EXPECT_FALSE(EncodeRecord(tooLarge.frames[0].masks, &record, &error));
    EXPECT_TRUE(record.empty());
}

}  // namespace
