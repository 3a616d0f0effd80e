// Whole shapes: each frame decodes to what its pixels do, a forged shape is
// refused before anything is allocated, the encoders take every frame
// (large ones too), and .ani keeps the sequence.
#include "record_builder.h"
#include "shape_builder.h"
#include "temp_folder.h"

#include <tirvale/record/ani_file.h>
#include <tirvale/record/contact_sheet.h>
#include <tirvale/record/css_cursor.h>
#include <tirvale/record/cur_file.h>
#include <tirvale/record/rdp_pointer.h>
#include <tirvale/record/record_file.h>
#include <tirvale/record/rfb_cursor.h>
#include <tirvale/record/shape_decode.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>

using namespace tirvale;
using namespace record_test;

namespace {

uint32_t Argb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) { return uint32_t{a} << 24 | r << 16 | g << 8 | b; }

// A pattern with alpha everywhere but on a diagonal, where it is 0.
uint32_t AlphaPattern(uint32_t x, uint32_t y) {
    return x == y ? 0 : Argb(static_cast<uint8_t>(40 + (x * 7 + y) % 200), static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                             static_cast<uint8_t>(x ^ y));
}

DecodedShape Decoded(const ShapeSpec &spec, ShapeCheck *check = nullptr) {
    const std::vector<uint8_t> bytes = BuildShape(spec);
    const ExactBytes exact(bytes);
    DecodedShape shape;
    EXPECT_TRUE(DecodeShape(exact.data(), exact.size(), &shape, check));
    return shape;
}

// What each pixel must do, worked out here from the frame's own bytes.
struct Expected {
    bool alpha;
    std::function<void(uint32_t, uint32_t, uint8_t *rgba, uint8_t *andBit)> pixel;
};

TEST(ShapeDecode, EachFrameDoesWhatItsBitsSay) {
    const auto mono = MonoFrame(16, 16, [](uint32_t x, uint32_t) { return x < 8; },
                                [](uint32_t x, uint32_t y) { return (x + y) % 2 == 0; });
    const auto alpha = ColorFrame(33, 5, AlphaPattern);
    const auto masked = ColorFrame(3, 2, [](uint32_t x, uint32_t y) { return Argb(0, x == 1 ? 255 : 0, 9, static_cast<uint8_t>(y)); },
                                   [](uint32_t x, uint32_t) { return x == 2; });
    auto whole = ColorFrame(256, 256, AlphaPattern);
    whole.xHotspot = 200, whole.yHotspot = 255;
    const struct {
        const char *name;
        FrameSpec frame;
        Expected expected;
    } cases[] = {
        {"monochrome: AND over XOR", mono,
         {false,
          [](uint32_t x, uint32_t y, uint8_t *c, uint8_t *a) {
              const uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
              c[0] = c[1] = c[2] = v, c[3] = 255, *a = x < 8;
          }}},
        {"alpha, odd width", alpha,
         {true,
          [](uint32_t x, uint32_t y, uint8_t *c, uint8_t *a) {
              const uint32_t v = AlphaPattern(x, y);
              *a = (v >> 24) == 0;
              if (*a) return;  // transparent is all zeros
              c[0] = static_cast<uint8_t>(v >> 16), c[1] = static_cast<uint8_t>(v >> 8), c[2] = static_cast<uint8_t>(v);
              c[3] = static_cast<uint8_t>(v >> 24);
          }}},
        {"colour without alpha: the AND mask", masked,
         {false,
          [](uint32_t x, uint32_t y, uint8_t *c, uint8_t *a) {
              c[0] = x == 1 ? 255 : 0, c[1] = 9, c[2] = static_cast<uint8_t>(y), c[3] = 255, *a = x == 2;
          }}},
        {"256 x 256 whole, to its last row", whole,
         {true,
          [](uint32_t x, uint32_t y, uint8_t *c, uint8_t *a) {
              const uint32_t v = AlphaPattern(x, y);
              *a = (v >> 24) == 0;
              if (*a) return;
              c[0] = static_cast<uint8_t>(v >> 16), c[1] = static_cast<uint8_t>(v >> 8), c[2] = static_cast<uint8_t>(v);
              c[3] = static_cast<uint8_t>(v >> 24);
          }}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ShapeSpec spec;
        spec.frames = {c.frame};
        const DecodedShape shape = Decoded(spec);
        ASSERT_EQ(shape.frames.size(), 1u);
        const CursorMasks &m = shape.frames[0].masks;
        ASSERT_EQ(m.width, c.frame.cx);
        ASSERT_EQ(m.height, c.frame.cy);
        ASSERT_TRUE(m.consistent());
        EXPECT_EQ(m.xHotspot, c.frame.xHotspot);
        EXPECT_EQ(m.yHotspot, c.frame.yHotspot);
        EXPECT_EQ(m.alpha, c.expected.alpha);
        int wrong = 0;
        for (uint32_t y = 0; y < m.height; ++y)
            for (uint32_t x = 0; x < m.width; ++x) {
                uint8_t want[4] = {0, 0, 0, 0}, andBit = 0;
                c.expected.pixel(x, y, want, &andBit);
                if ((std::memcmp(m.color(x, y), want, 4) != 0 || m.andBit(x, y) != (andBit != 0)) && ++wrong < 4)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(ShapeDecode, AnimationKeepsEveryFrameAndRate) {
    ShapeSpec spec;
    spec.flags = CSF_ANIMATED | CSF_FRAMES_CUT;
    spec.steps = 18;
    for (uint16_t i = 0; i < 4; ++i) {
        FrameSpec f = ColorFrame(8, 8, [i](uint32_t x, uint32_t) { return Argb(255, static_cast<uint8_t>(i * 60), 0, static_cast<uint8_t>(x)); });
        f.rate = static_cast<uint16_t>(5 + i);
        f.xHotspot = i;
        spec.frames.push_back(f);
    }
    const DecodedShape shape = Decoded(spec);
    EXPECT_TRUE(shape.animated);
    EXPECT_TRUE(shape.framesCut);
    EXPECT_EQ(shape.steps, 18);
    ASSERT_EQ(shape.frames.size(), 4u);
    for (uint16_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shape.frames[i].rate, 5 + i);
        EXPECT_EQ(shape.frames[i].masks.xHotspot, i);
        EXPECT_EQ(shape.frames[i].masks.color(0, 0)[0], i * 60);
    }
    EXPECT_EQ(PicturesOf(shape).size(), 4u);

    ShapeSpec hidden;
    ShapeCheck check;
    EXPECT_TRUE(Decoded(hidden, &check).hidden());
    EXPECT_TRUE(check.valid);
}

// Every rule of TIRVALE_LocateShape refuses its forgery, with a message
// and nothing decoded.
TEST(ShapeDecode, RefusesForgedShapes) {
    const FrameSpec good = ColorFrame(4, 4, AlphaPattern);
    auto with = [&](const std::function<void(ShapeSpec &)> &edit) {
        ShapeSpec s;
        s.frames = {good};
        edit(s);
        return BuildShape(s);
    };
    std::vector<uint8_t> cutHeader = with([](ShapeSpec &) {});
    cutHeader.resize(31);
    std::vector<uint8_t> cutFrame = with([](ShapeSpec &) {});
    cutFrame.resize(cutFrame.size() - 1);
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        TirvaleShapeStatus status;
    } cases[] = {
        {"31 bytes", cutHeader, TIRVALE_SHAPE_SHORT_HEADER},
        {"not the magic", with([](ShapeSpec &s) { s.magic = 0x31535655; }), TIRVALE_SHAPE_NOT_A_SHAPE},
        {"cbShape above the most", with([](ShapeSpec &s) { s.cbShape = CURSOR_SHAPE_MAX_BYTES + 1; }),
         TIRVALE_SHAPE_TOO_LONG},
        {"cbShape beyond the bytes", cutFrame, TIRVALE_SHAPE_BEYOND_DATA},
        {"cbShape below the header", with([](ShapeSpec &s) { s.cbShape = 31; }), TIRVALE_SHAPE_BEYOND_DATA},
        {"unknown shape flag", with([](ShapeSpec &s) { s.flags = 0x0004; }), TIRVALE_SHAPE_BAD_FLAGS},
        {"unknown frame flag", with([](ShapeSpec &s) { s.frames[0].flags |= 0x0100; }), TIRVALE_SHAPE_BAD_FLAGS},
        {"more frames than steps", with([](ShapeSpec &s) { s.steps = 0; }), TIRVALE_SHAPE_TOO_MANY_FRAMES},
        {"65 frames", with([&](ShapeSpec &s) { s.frames.assign(65, good); }), TIRVALE_SHAPE_TOO_MANY_FRAMES},
        {"frame past cbShape", with([](ShapeSpec &s) { s.cbShape = 40; }), TIRVALE_SHAPE_FRAME_BEYOND_SHAPE},
        {"colour without mask", with([](ShapeSpec &s) { s.frames[0].flags = CRF_COLOR; }),
         TIRVALE_SHAPE_FRAME_WITHOUT_MASK},
        {"zero width", with([](ShapeSpec &s) { s.frames[0].cx = 0; }), TIRVALE_SHAPE_FRAME_BAD_SIZE},
        {"257 high", with([](ShapeSpec &s) { s.frames[0].cy = 257; }), TIRVALE_SHAPE_FRAME_BAD_SIZE},
        {"cbColor not the size's", with([](ShapeSpec &s) { s.frames[0].cbColor = 60; }),
         TIRVALE_SHAPE_FRAME_BYTES_DIFFER},
        {"cbFrame not the size's", with([](ShapeSpec &s) { s.frames[0].cbFrame = 4000; }),
         TIRVALE_SHAPE_FRAME_BYTES_DIFFER},
        {"sides that claim more than the bytes", with([](ShapeSpec &s) { s.frames[0].cx = s.frames[0].cy = 256; }),
         TIRVALE_SHAPE_FRAME_BYTES_DIFFER},
        {"bytes after the frames", with([](ShapeSpec &s) { s.cbShape = static_cast<int64_t>(BuildShape(s).size()) + 4; }),
         TIRVALE_SHAPE_BEYOND_DATA},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBytes exact(c.bytes);
        DecodedShape shape;
        shape.frames.resize(3);
        ShapeCheck check;
        EXPECT_FALSE(DecodeShape(exact.data(), exact.size(), &shape, &check));
        EXPECT_EQ(check.status, c.status);
        EXPECT_FALSE(check.valid);
        EXPECT_FALSE(check.message.empty());
        EXPECT_TRUE(shape.frames.empty());
    }
    // The frames must fill cbShape exactly: one shape's bytes, one longer.
    std::vector<uint8_t> padded = with([](ShapeSpec &) {});
    padded.resize(padded.size() + 4, 0);
    PutLe(padded, 4, padded.size(), 4);
    ShapeCheck check;
    DecodedShape shape;
    EXPECT_FALSE(DecodeShape(padded.data(), padded.size(), &shape, &check));
    EXPECT_EQ(check.status, TIRVALE_SHAPE_TRAILING_BYTES);
}

// A 256 x 256 frame, beyond what a record carries whole, through every
// encoder: RDP's large pointer takes it (its limit is 384), the others
// refuse with the limit; CSS scales it to 128; .cur and RFB keep it.
TEST(ShapeEncoders, TakeLargeFramesWithinEachLimit) {
    FrameSpec big = ColorFrame(256, 256, AlphaPattern);
    big.xHotspot = 255, big.yHotspot = 128;
    ShapeSpec spec;
    spec.frames = {big};
    const CursorMasks masks = Decoded(spec).frames.at(0).masks;

    RdpPointerParts parts;
    std::string error;
    EXPECT_TRUE(MakeRdpPointerParts(masks, RdpPointerKind::kLarge, 0, true, &parts, &error)) << error;
    EXPECT_EQ(parts.width, 256);
    EXPECT_EQ(parts.lengthXorMask(), 256u * 256 * 4);
    EXPECT_FALSE(MakeRdpPointerParts(masks, RdpPointerKind::kNew32, 0, true, &parts, &error));
    EXPECT_NE(error.find("384x384"), std::string::npos) << error;

    const CssCursor css = MakeCssCursor(masks);
    EXPECT_TRUE(css.scaled);
    EXPECT_EQ(css.image.width, 128u);
    EXPECT_EQ(css.image.height, 128u);
    EXPECT_EQ(css.image.xHotspot, 127);
    EXPECT_EQ(css.image.yHotspot, 64);

    const std::vector<uint8_t> cur = EncodeCur(masks);
    CursorMasks back;
    ASSERT_TRUE(DecodeCurMasks(cur.data(), cur.size(), &back, &error)) << error;
    EXPECT_EQ(back.rgba, masks.rgba);
    EXPECT_EQ(back.andMask, masks.andMask);

    std::vector<uint8_t> rect;
    ASSERT_TRUE(EncodeRfbCursor(masks, RfbPixelFormat(), &rect, &error)) << error;
    EXPECT_EQ(rect.size(), 12u + 256 * 256 * 4 + 32 * 256);
}

// The RIFF chunks of an .ani, read here from the format's definition.
struct Ani {
    std::map<std::string, std::vector<uint8_t>> chunks;
    std::vector<std::vector<uint8_t>> icons;
};

uint32_t Le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

bool ReadChunks(const uint8_t *p, size_t size, Ani *ani) {
    for (size_t at = 0; at + 8 <= size;) {
        const std::string tag(reinterpret_cast<const char *>(p + at), 4);
        const uint32_t n = Le32(p + at + 4);
        if (at + 8 + n > size) return false;
        if (tag == "LIST") {
            if (n < 4 || std::string(reinterpret_cast<const char *>(p + at + 8), 4) != "fram") return false;
            if (!ReadChunks(p + at + 12, n - 4, ani)) return false;
        } else if (tag == "icon") {
            ani->icons.emplace_back(p + at + 8, p + at + 8 + n);
        } else {
            ani->chunks[tag].assign(p + at + 8, p + at + 8 + n);
        }
        at += 8 + n + (n % 2);
    }
    return true;
}

TEST(AniFile, KeepsEveryStepWithItsRateAndEachFrameOnce) {
    ShapeSpec spec;
    spec.flags = CSF_ANIMATED;
    const uint16_t rates[] = {15, 15, 0, 30};
    const int looks[] = {0, 1, 0, 2};  // steps 0 and 2 show the same frame
    for (int step = 0; step < 4; ++step) {
        FrameSpec f = ColorFrame(5, 3, [&](uint32_t x, uint32_t) { return Argb(255, static_cast<uint8_t>(80 * looks[step]), 1, static_cast<uint8_t>(x)); });
        f.rate = rates[step];
        f.xHotspot = 2;
        spec.frames.push_back(f);
    }
    const DecodedShape shape = Decoded(spec);
    const std::vector<uint8_t> bytes = EncodeAni(shape);
    ASSERT_GE(bytes.size(), 12u);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    ASSERT_EQ(Le32(&bytes[4]), bytes.size() - 8);
    ASSERT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "ACON");
    Ani ani;
    ASSERT_TRUE(ReadChunks(bytes.data() + 12, bytes.size() - 12, &ani));

    const std::vector<uint8_t> &anih = ani.chunks["anih"];
    ASSERT_EQ(anih.size(), 36u);
    EXPECT_EQ(Le32(&anih[0]), 36u);
    EXPECT_EQ(Le32(&anih[4]), 3u) << "frames, each written once";
    EXPECT_EQ(Le32(&anih[8]), 4u) << "steps";
    EXPECT_EQ(Le32(&anih[28]), 15u) << "default rate";
    EXPECT_EQ(Le32(&anih[32]), 3u) << "AF_ICON | AF_SEQUENCE";
    const std::vector<uint8_t> &rate = ani.chunks["rate"], &seq = ani.chunks["seq "];
    ASSERT_EQ(rate.size(), 16u);
    ASSERT_EQ(seq.size(), 16u);
    const uint32_t wantRates[] = {15, 15, 1, 30}, wantSeq[] = {0, 1, 0, 2};
    for (int step = 0; step < 4; ++step) {
        EXPECT_EQ(Le32(&rate[step * 4]), wantRates[step]) << "step " << step;
        EXPECT_EQ(Le32(&seq[step * 4]), wantSeq[step]) << "step " << step;
    }
    ASSERT_EQ(ani.icons.size(), 3u);
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        CursorMasks frame;
        std::string error;
        const std::vector<uint8_t> &icon = ani.icons[wantSeq[step]];
        ASSERT_TRUE(DecodeCurMasks(icon.data(), icon.size(), &frame, &error)) << error;
        EXPECT_EQ(frame.rgba, shape.frames[step].masks.rgba);
        EXPECT_EQ(frame.xHotspot, 2);
    }
    EXPECT_TRUE(EncodeAni(DecodedShape()).empty()) << "a hidden pointer has no .ani";
}

TEST(ShapeFile, ReadsUpToAShape) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    ShapeSpec spec;
    spec.frames = {ColorFrame(4, 4, AlphaPattern)};
    const std::vector<uint8_t> bytes = BuildShape(spec);
    std::ofstream(folder.path() / "a.tcs", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(folder.path() / "long.tcs", std::ios::binary) << std::string(CURSOR_SHAPE_MAX_BYTES + 1, 'x');
    std::vector<uint8_t> read;
    std::string error;
    ASSERT_TRUE(ReadShapeFile(folder.path() / "a.tcs", &read, &error)) << error;
    EXPECT_EQ(read, bytes);
    EXPECT_FALSE(ReadShapeFile(folder.path() / "long.tcs", &read, &error));
    EXPECT_NE(error.find("longer than any shape"), std::string::npos) << error;
    EXPECT_TRUE(read.empty());
}

// Every frame of an animated cursor gets a cell, labelled with its frame.
TEST(ContactSheet, ShowsEveryFrameNumbered) {
    CursorImage dot;
    dot.width = dot.height = 1;
    dot.rgba = {0, 0, 255, 255};
    const CursorImage plain = RenderContactSheet({{&dot, 7}}, {1, 1});
    const CursorImage framed = RenderContactSheet({{&dot, 7, 0}, {&dot, 7, 1}, {&dot, 7, 2}}, {1, 3});
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(framed.empty());
    auto count = [](const CursorImage &sheet, uint8_t r, uint8_t g, uint8_t b) {
        size_t n = 0;
        for (size_t i = 0; i < sheet.rgba.size(); i += 4)
            n += sheet.rgba[i] == r && sheet.rgba[i + 1] == g && sheet.rgba[i + 2] == b;
        return n;
    };
    EXPECT_EQ(count(framed, 0, 0, 255), 3 * count(plain, 0, 0, 255)) << "one cell a frame";
    EXPECT_GT(count(framed, 240, 240, 240), 3 * count(plain, 240, 240, 240)) << "each label has its frame number";
}

}  // namespace
