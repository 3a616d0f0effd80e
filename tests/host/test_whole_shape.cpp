// The whole shape beside the record: what a capture publishes for each kind
// and size of cursor (every frame uncut, colour as 32-bpp BGRA, each step
// of an animation with its rate), where the form's limits cut it, and what
// happens when GetCursorFrameInfo is missing or fails.
#include "fixture.h"
#include "whole_shape.h"

#include <cstdint>
#include <cstring>
#include <sstream>

namespace tirtest {
namespace {

using hostdesk::Op;

class WholeShape : public DesktopTest {};

// What one frame of the published shape must hold: the frame cursor's own
// bits (the fake's colour bitmaps are 32 bpp, whose rows are the DIB's).
struct FrameWant {
    HCURSOR cursor;
    uint16_t rate;
};

std::string CheckFrames(const std::vector<uint8_t> &bytes, const TirvaleShapeLayout &layout,
                        const std::vector<FrameWant> &want) {
    std::ostringstream why;
    for (size_t i = 0; i < want.size() && i < layout.cFrames; ++i) {
        const TirvaleFrameLayout &f = layout.frames[i];
        const hostdesk::Cursor c = hostdesk::ReadCursor(want[i].cursor).value();
        const auto at = [&](size_t offset) { return bytes.begin() + static_cast<long>(offset); };
        if (f.wRate != want[i].rate) why << "frame " << i << " rate " << f.wRate << "; ";
        if (f.xHotspot != c.xHotspot || f.yHotspot != c.yHotspot) why << "frame " << i << " hot spot; ";
        if (!std::equal(at(f.maskOffset), at(f.maskOffset + f.maskBytes), c.mask->bits.begin(), c.mask->bits.end()))
            why << "frame " << i << " mask; ";
        const bool color = c.color.has_value();
        if (color != ((f.wFlags & CRF_COLOR) != 0)) why << "frame " << i << " flags; ";
        if (color && !std::equal(at(f.colorOffset), at(f.colorOffset + f.colorBytes), c.color->bits.begin(),
                                  c.color->bits.end()))
            why << "frame " << i << " colour; ";
    }
    return why.str();
}

TEST_F(WholeShape, EveryFrameArrivesWholeWithinTheFormsLimits) {
    struct Case {
        const char *name;
        int size;        // a side of each frame
        bool color;
        int steps;       // 0: a still cursor
        uint16_t frames, cSteps, flags;
        bool frameInfo = true;  // user32 exports GetCursorFrameInfo
    };
    const Case cases[] = {
        {"monochrome 32x32", 32, false, 0, 1, 1, 0},
        {"colour 32x32", 32, true, 0, 1, 1, 0},
        {"colour 96x96, uncut", 96, true, 0, 1, 1, 0},
        {"colour 256x256, the largest side", 256, true, 0, 1, 1, 0},
        {"colour 257x257: no frame can carry it", 257, true, 0, 0, 1, CSF_FRAMES_CUT},
        {"18-frame animation", 32, true, 18, 18, 18, CSF_ANIMATED},
        {"70 steps: cut at the frame limit", 32, false, 70, CURSOR_SHAPE_MAX_FRAMES, 70, CSF_ANIMATED | CSF_FRAMES_CUT},
        {"40 steps of 256x256: cut at the byte limit", 256, true, 40, 31, 40, CSF_ANIMATED | CSF_FRAMES_CUT},
        {"animation without GetCursorFrameInfo: frame 0 as a still cursor", 32, true, 4, 1, 1, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshDesktop();
        hostdesk::SetCursorFrameInfoExported(c.frameInfo);
        std::vector<FrameWant> want;
        HCURSOR cursor;
        if (c.steps == 0) {
            cursor = c.color ? Color(c.size, c.size, 1, 7, 9) : Mono(c.size, c.size, 1, 7, 9);
            want.push_back({cursor, 0});
        } else {
            std::vector<HCURSOR> frames;
            std::vector<DWORD> rates;
            for (int i = 0; i < c.steps; ++i) {
                const uint32_t seed = static_cast<uint32_t>(10 + i);
                const DWORD hot = static_cast<DWORD>(i % 5);
                frames.push_back(c.color ? Color(c.size, c.size, seed, hot, hot) : Mono(c.size, c.size, seed, hot, hot));
                rates.push_back(static_cast<DWORD>(i + 1));
                want.push_back({frames.back(), static_cast<uint16_t>(c.frameInfo ? i + 1 : 0)});
            }
            cursor = hostdesk::MakeAnimatedCursor(frames, rates);
        }
        ASSERT_NE(cursor, nullptr);
        ASSERT_EQ(CaptureCursorShape(Shared(), cursor), 1);

        const std::vector<uint8_t> bytes = PublishedShape();
        TirvaleShapeLayout layout;
        ASSERT_EQ(TIRVALE_LocateShape(bytes.data(), bytes.size(), &layout), TIRVALE_SHAPE_OK);
        EXPECT_EQ(layout.cFrames, c.frames);
        EXPECT_EQ(layout.cSteps, c.cSteps);
        EXPECT_EQ(layout.wFlags, c.flags);
        EXPECT_EQ(CheckFrames(bytes, layout, want), "");
        if (c.frames > 0) {
            EXPECT_EQ(layout.frames[0].cx, c.size);
            EXPECT_EQ(layout.frames[0].cy, c.size);
        }
        EXPECT_EQ(Record().cxMask, c.size) << "the record holds frame 0, cut as before";
        ExpectNoLiveGdiObjects();
        EXPECT_EQ(CaptureCursorShape(Shared(), cursor), 0) << "and the same cursor again is no change";
    }
}

// An animation that outgrows the slot part way through goes on in the shape
// section: the frames read so far move there, and every frame arrives whole
// and in order, each read once.
TEST_F(WholeShape, AnAnimationThatOutgrowsItsSlotArrivesWhole) {
    std::vector<HCURSOR> frames;
    std::vector<DWORD> rates;
    std::vector<FrameWant> want;
    for (int i = 0; i < 5; ++i) {  // 38,048 bytes a frame: the third spills
        frames.push_back(Color(96, 96, 70 + static_cast<uint32_t>(i), 4, 4));
        rates.push_back(static_cast<DWORD>(i + 2));
        want.push_back({frames.back(), static_cast<uint16_t>(i + 2)});
    }
    const HCURSOR cursor = hostdesk::MakeAnimatedCursor(frames, rates);
    hostdesk::ResetCalls();
    ASSERT_EQ(CaptureCursorShape(Shared(), cursor), 1);
    EXPECT_EQ(hostdesk::Calls(Op::GetIconInfo), 6u) << "the cursor, then each step's frame, once";
    EXPECT_NE(g_process.shapes, nullptr);
    const std::vector<uint8_t> bytes = PublishedShape();
    TirvaleShapeLayout layout;
    ASSERT_EQ(TIRVALE_LocateShape(bytes.data(), bytes.size(), &layout), TIRVALE_SHAPE_OK);
    EXPECT_EQ(layout.cFrames, 5);
    EXPECT_EQ(layout.wFlags, CSF_ANIMATED);
    EXPECT_EQ(CheckFrames(bytes, layout, want), "");
    EXPECT_EQ(CaptureCursorShape(Shared(), cursor), 0) << "the same animation again is no change";
    ExpectNoLiveGdiObjects();
}

// A step that cannot be read leaves nothing to publish: no change now, and
// the next capture reads every step. Where the very first step fails the
// cursor is taken as still, as where the function is missing.
TEST_F(WholeShape, AFailedStepIsNoChangeAndAFailedFirstStepIsFrameZero) {
    std::vector<HCURSOR> frames = {Color(32, 32, 1), Color(32, 32, 2), Color(32, 32, 3)};
    HCURSOR cursor = hostdesk::MakeAnimatedCursor(frames, {5, 5, 5});
    Shared().fReportNext = 0;
    // The third call of each: the second step's frame, its cursor, and its
    // mask (the record read the first two bitmaps).
    for (const Op op : {Op::GetCursorFrameInfo, Op::GetIconInfo, Op::GetBitmapBits}) {
        SCOPED_TRACE(hostdesk::OpName(op));
        hostdesk::FailCall(op, 3);
        EXPECT_EQ(CaptureCursorShape(Shared(), cursor), 0);
        EXPECT_EQ(PublishedHeader().cbShape, 32u) << "nothing published";
        ExpectNoLiveGdiObjects();
        hostdesk::ClearFailures();
    }
    hostdesk::FailCall(Op::GetCursorFrameInfo, 1);
    ASSERT_EQ(CaptureCursorShape(Shared(), cursor), 1);
    EXPECT_EQ(PublishedHeader().cFrames, 1);
    EXPECT_EQ(PublishedHeader().wFlags, 0);
    ASSERT_EQ(CaptureCursorShape(Shared(), cursor), 1) << "the animation read whole is another shape";
    EXPECT_EQ(PublishedHeader().cFrames, 3);
    ExpectNoLiveGdiObjects();
}

// Colour of any depth arrives as 32-bpp BGRA: a 32-bpp bitmap's own bytes,
// others converted by GetDIBits (alpha 0: drawn through the mask), so that
// a reader never has to know the screen's 16-bit layout. A conversion that
// fails is no change, and the next capture makes it.
TEST_F(WholeShape, ColorOfEveryDepthArrivesAsBgra) {
    struct Case {
        const char *name;
        int bits;
        std::vector<uint8_t> pixels;  // two pixels in the bitmap's own layout
        std::vector<uint8_t> bgra;    // what the shape must hold
    };
    const Case cases[] = {
        {"32 bpp, alpha kept", 32, {1, 2, 3, 200, 4, 5, 6, 0}, {1, 2, 3, 200, 4, 5, 6, 0}},
        {"24 bpp", 24, {10, 20, 30, 40, 50, 60}, {10, 20, 30, 0, 40, 50, 60, 0}},
        {"16 bpp, 5-5-5: pure green and white", 16, {0xE0, 0x03, 0xFF, 0x7F}, {0, 255, 0, 0, 255, 255, 255, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const Op fault : {Op::kCount, Op::GetDC, Op::GetDIBits}) {
            if (fault != Op::kCount && c.bits == 32) continue;  // neither is called
            FreshDesktop();
            HBITMAP mask = hostdesk::MakeBitmap(2, 1, 1, {0x00, 0x00});
            HBITMAP color = hostdesk::MakeBitmap(2, 1, c.bits, c.pixels);
            HCURSOR cursor = hostdesk::MakeCursor(0, 0, mask, color);
            DeleteObject(mask);
            DeleteObject(color);
            if (fault != Op::kCount) {
                SCOPED_TRACE(hostdesk::OpName(fault));
                hostdesk::FailCall(fault);
                EXPECT_EQ(CaptureCursorShape(Shared(), cursor), 0);
                EXPECT_EQ(PublishedHeader().cbShape, 32u) << "nothing published";
                ExpectNoLiveGdiObjects();
            }
            ASSERT_EQ(CaptureCursorShape(Shared(), cursor), 1);
            const std::vector<uint8_t> bytes = PublishedShape();
            TirvaleShapeLayout layout;
            ASSERT_EQ(TIRVALE_LocateShape(bytes.data(), bytes.size(), &layout), TIRVALE_SHAPE_OK);
            ASSERT_EQ(layout.cFrames, 1);
            const TirvaleFrameLayout &f = layout.frames[0];
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + static_cast<long>(f.colorOffset),
                                           bytes.begin() + static_cast<long>(f.colorOffset + f.colorBytes)),
                      c.bgra);
            EXPECT_EQ(hostdesk::Calls(Op::GetDIBits) > 0, c.bits != 32);
            ExpectNoLiveGdiObjects();
        }
    }
}

// The hidden pointer is a shape without frames, and each change is
// published from another slot, so that a reader's copy is never a
// capture's working room.
TEST_F(WholeShape, TheHiddenPointerHasNoFramesAndEachChangeMovesTheSlot) {
    HCURSOR a = Color(32, 32, 1);
    const CursorShapeHeader fresh = PublishedHeader();
    EXPECT_EQ(fresh.dwMagic, CURSOR_SHAPE_MAGIC) << "a fresh block publishes the hidden pointer";
    EXPECT_EQ(fresh.cFrames, 0);
    const uint32_t freshSlot = PublishedSlot(Shared().dwPublication);
    ASSERT_EQ(CaptureCursorShape(Shared(), a), 1);
    const uint32_t firstSlot = PublishedSlot(Shared().dwPublication);
    EXPECT_NE(firstSlot, freshSlot);
    ASSERT_EQ(CaptureHiddenPointer(Shared()), 1);
    EXPECT_NE(PublishedSlot(Shared().dwPublication), firstSlot);
    const CursorShapeHeader hidden = PublishedHeader();
    EXPECT_EQ(hidden.cbShape, 32u);
    EXPECT_EQ(hidden.cFrames, 0);
    EXPECT_EQ(hidden.cSteps, 0);
    EXPECT_EQ(hidden.wFlags, 0);
    EXPECT_EQ(CaptureCursorShape(Shared(), a), 1);
}

// Any process of the session can write the block: a forged published shape
// or slot name is no reason to stay silent, nor to read past a slot.
TEST_F(WholeShape, AForgedPublishedShapeCountsAsAChange) {
    const struct {
        const char *name;
        size_t offset;  // into the published shape, or SIZE_MAX for the slot's name
        uint32_t value;
    } forgeries[] = {
        {"cbShape far beyond the slot", 4, 0xFFFFFFFFu},
        {"cbShape just short", 4, 4288 - 4},
        {"another magic", 0, 0x12345678u},
        {"one frame byte", 200, 0xA5A5A5A5u},
        {"a slot name beyond the slots", SIZE_MAX, 3},
    };
    for (const auto &f : forgeries) {
        SCOPED_TRACE(f.name);
        FreshDesktop();
        HCURSOR a = Color(32, 32, 1);
        ASSERT_EQ(CaptureCursorShape(Shared(), a), 1);
        ASSERT_EQ(CaptureCursorShape(Shared(), a), 0);
        if (f.offset == SIZE_MAX) {
            Shared().dwPublication = (Shared().dwPublication & ~3u) | f.value;
        } else {
            std::memcpy(const_cast<uint8_t *>(PublishedShapeBytes(Shared())) + f.offset, &f.value, 4);
        }
        // A slot that does not exist reads as the first, which holds the
        // same cursor's capture here; any other forgery differs from it.
        EXPECT_EQ(CaptureCursorShape(Shared(), a), f.offset == SIZE_MAX ? 0 : 1);
        const std::vector<uint8_t> bytes = PublishedShape();
        TirvaleShapeLayout layout;
        EXPECT_EQ(TIRVALE_LocateShape(bytes.data(), bytes.size(), &layout), TIRVALE_SHAPE_OK);
        EXPECT_EQ(layout.cFrames, 1);
    }
}

// Where the block cannot be had the export copies nothing and says so.
TEST_F(WholeShape, WithoutTheBlockTakeChangeCopiesNothing) {
    hostdesk::Reset();
    hostdesk::FailAlways(Op::OpenSessionSection);
    AttachProcess(true);
    std::vector<uint8_t> record(CURSOR_RECORD_BYTES, 0xA5), shape(64, 0xA5);
    DWORD cbRecord = 1, cbShape = 1;
    EXPECT_EQ(TIRVALE_TakeChange(record.data(), CURSOR_RECORD_BYTES, &cbRecord, shape.data(), 64, &cbShape), 0u);
    EXPECT_EQ(cbRecord, 0u);
    EXPECT_EQ(cbShape, 0u);
    EXPECT_EQ(record[0], 0xA5) << "nothing copied";
}

// A process pays only for the pages of the block it touches, and maps the
// shape section only once it writes or reads a shape too large for a slot:
// one that keeps to small shapes maps at most 1 MiB of the block.
TEST_F(WholeShape, TheBlockCostsOnlyThePagesUsedAndLargeShapesLieApart) {
    EXPECT_LE(sizeof(SharedBlock), size_t{0x100000});
    const size_t fresh = hostdesk::SectionPagesTouched(g_process.block, sizeof(SharedBlock));
    EXPECT_LE(fresh * 4096, offsetof(SharedBlock, slots) + 3 * 4096) << "a new block touches its words and record";
    ASSERT_EQ(CaptureCursorShape(Shared(), Color(32, 32, 1)), 1);
    const size_t after = hostdesk::SectionPagesTouched(g_process.block, sizeof(SharedBlock));
    EXPECT_LE((after - fresh) * 4096, 4 * 4096 + (22 + 128 + 4096) + TIRVALE_FrameBytes(32, 32, 1));
    EXPECT_EQ(g_process.shapes, nullptr) << "a small shape maps no shape section";

    HCURSOR large = Color(256, 256, 2);
    hostdesk::ResetCalls();
    ASSERT_EQ(CaptureCursorShape(Shared(), large), 1);
    ASSERT_NE(g_process.shapes, nullptr) << "a large shape lies in the shape section";
    EXPECT_EQ(hostdesk::Calls(hostdesk::Op::GetIconInfo), 1u) << "the cursor is read once";
    EXPECT_EQ(hostdesk::Calls(hostdesk::Op::GetBitmapBits), 3u)
        << "the record's mask and cut colour, then the whole colour: nothing read again for the larger room";
    const std::vector<uint8_t> bytes = PublishedShape();
    TirvaleShapeLayout layout;
    ASSERT_EQ(TIRVALE_LocateShape(bytes.data(), bytes.size(), &layout), TIRVALE_SHAPE_OK);
    EXPECT_EQ(layout.cFrames, 1);
    EXPECT_EQ(bytes.size(), CURSOR_SHAPE_HEADER_BYTES + TIRVALE_FrameBytes(256, 256, 1));
    EXPECT_EQ(CaptureCursorShape(Shared(), large), 0) << "and compares like any other";

    // Another process, which has never mapped the shape section, reads it
    // there at its first need.
    EnterProcess(7);
    ASSERT_NE(HookBlock(), nullptr);
    EXPECT_EQ(g_process.shapes, nullptr);
    EXPECT_EQ(PublishedShape(), bytes);
    EXPECT_NE(g_process.shapes, nullptr);
}

// A large shape lies in the shape section, which lasts only while some
// process holds it. The process that captured and reported it may be gone
// (closed, or crashed) before the controller takes the change: the
// controller still gets the shape it was told of.
TEST_F(WholeShape, ALargeShapeOutlivesTheProcessThatReportedIt) {
    TIRVALE_Initialize(notify_, kNotifyMsg);
    ASSERT_EQ(TIRVALE_Install(), TRUE);
    EXPECT_EQ(g_process.shapes, nullptr) << "the controller maps no shape section before it reads a large shape";
    EnterProcess(7);
    const HWND other = hostdesk::MakeWindow(7);
    EventWith(Color(256, 256, 3), other);
    ASSERT_EQ(hostdesk::TakePosted().size(), 1u);
    ASSERT_NE(g_process.shapes, nullptr);
    const std::vector<uint8_t> told = PublishedShape();
    ProcessDetach(false);
    EnterProcess(kControllerPid);

    std::vector<uint8_t> shape(CURSOR_SHAPE_MAX_BYTES);
    DWORD cbShape = 0;
    TIRVALE_TakeChange(nullptr, 0, nullptr, shape.data(), static_cast<DWORD>(shape.size()), &cbShape);
    shape.resize(cbShape);
    EXPECT_TRUE(shape == told) << "the shape told of is gone (" << cbShape << " bytes)";
}

}  // namespace
}  // namespace tirtest
