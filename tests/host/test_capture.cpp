// CaptureCursorShape on its own: what lands in the shared record for each
// kind of cursor, the early stop, the read limits, failed platform calls and
// the pointer that shows no cursor.
#include "fixture.h"

#include <functional>

namespace tirtest {
namespace {

using hostdesk::Op;

constexpr uint16_t kSentinel = 0xA5A5;

class Capture : public DesktopTest {
  protected:
    void Arrange() override {
        // Fields a capture must leave alone show as this value.
        CursorRecord &rec = Shared().cursorRecord;
        rec.cbRecord = rec.cxMask = rec.cyMask = rec.cBitsMask = kSentinel;
        rec.cxColor = rec.cyColor = rec.cBitsColor = kSentinel;
    }
};

struct Shape {
    const char *name;
    bool colour;  // a colour cursor, else monochrome
    int width, height;
    uint16_t flags, cxMask, cyMask, cbMask;
    size_t colourBytes;  // colour bytes stored
    uint16_t cbRecord;
};

TEST_F(Capture, RecordHoldsWhatTheCursorHas) {
    const Shape shapes[] = {
        {"mono 32x32", false, 32, 32, CRF_MASK, 32, 64, 256, 0, 22 + 256},
        {"mono 48x48, 6-byte rows", false, 48, 48, CRF_MASK, 48, 96, 576, 0, 22 + 576},
        {"colour 32x32", true, 32, 32, CRF_MASK | CRF_COLOR, 32, 32, 128, 4096, 22 + 128 + 4096},
        {"colour 96x96 cut at 24000", true, 96, 96, CRF_MASK | CRF_COLOR, 96, 96, 1152, 24000, 22 + 1152 + 24000},
        {"colour gets only the room the mask leaves", true, 320, 320, CRF_MASK | CRF_COLOR, 320, 320, 12800,
         32746 - 12800, 32768},
        {"mono mask beyond the bits area is cut", false, 512, 512, CRF_MASK, 512, 1024, 32746, 0, 32768},
        {"oversize mask leaves colour no room", true, 512, 512, CRF_MASK | CRF_COLOR, 512, 512, 32746, 0, 32768},
    };
    for (const Shape &s : shapes) {
        SCOPED_TRACE(s.name);
        FreshDesktop();
        HCURSOR cursor = s.colour ? Colour(s.width, s.height, 11) : Mono(s.width, s.height, 11);
        ASSERT_NE(cursor, nullptr);
        const std::vector<uint8_t> mask = MaskBits(cursor);

        ASSERT_EQ(CaptureCursorShape(Shared(), cursor), 1);
        const CursorRecord &rec = Record();
        EXPECT_EQ(rec.wFlags, s.flags);
        EXPECT_EQ(rec.xHotspot, 3);
        EXPECT_EQ(rec.yHotspot, 5);
        EXPECT_EQ(rec.cxMask, s.cxMask);
        EXPECT_EQ(rec.cyMask, s.cyMask);
        EXPECT_EQ(rec.cBitsMask, 1);
        EXPECT_EQ(rec.cbMask, s.cbMask);
        EXPECT_EQ(BytesOf(rec, 22, s.cbMask), std::vector<uint8_t>(mask.begin(), mask.begin() + s.cbMask));
        EXPECT_EQ(Shared().wLastChecksum, ReferenceChecksum(mask.data(), s.cbMask));
        if (s.flags & CRF_COLOR) {
            const std::vector<uint8_t> colour = ColourBits(cursor);
            EXPECT_EQ(rec.cxColor, s.width);
            EXPECT_EQ(rec.cyColor, s.height);
            EXPECT_EQ(rec.cBitsColor, 32);
            EXPECT_EQ(BytesOf(rec, 22u + s.cbMask, s.colourBytes),
                      std::vector<uint8_t>(colour.begin(), colour.begin() + static_cast<long>(s.colourBytes)));
        } else {
            EXPECT_EQ(rec.cxColor, kSentinel) << "colour fields are left as they were";
            EXPECT_EQ(rec.cBitsColor, kSentinel);
        }
        EXPECT_EQ(rec.cbRecord, s.cbRecord);
        ExpectNoLiveGdiObjects();
        EXPECT_EQ(hostdesk::LiveCursors(), 1u) << "the cursor in force is not the capture's to destroy";
    }
}

TEST_F(Capture, NoMaskCountsAsChangeEveryTimeAndKeepsTheChecksum) {
    HBITMAP colour = hostdesk::MakeBitmap(16, 16, 32, Pattern(1024, 3));
    HCURSOR cursor = hostdesk::MakeCursor(1, 2, nullptr, colour);
    DeleteObject(colour);
    Shared().wLastChecksum = 0x1234;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("capture " + std::to_string(i + 1));
        EXPECT_EQ(CaptureCursorShape(Shared(), cursor), 1);
        const CursorRecord &rec = Record();
        EXPECT_EQ(rec.wFlags, CRF_COLOR);
        EXPECT_EQ(rec.cbMask, 0);
        EXPECT_EQ(rec.cxMask, kSentinel);
        EXPECT_EQ(BytesOf(rec, 22, 1024), Pattern(1024, 3)) << "colour bits start right after the header";
        EXPECT_EQ(rec.cbRecord, 22 + 1024);
        EXPECT_EQ(Shared().wLastChecksum, 0x1234);
    }
    ExpectNoLiveGdiObjects();
}

// Same mask (or one with the same checksum) under other colours and another
// hot spot: unchanged, and the capture stops right after the mask, with the
// shared block as the last reported capture left it.
// A controller takes a notification only for a publication it has not seen,
// so every published change moves the count by two and leaves it even, and a
// capture that finds no change leaves it as it was.
TEST_F(Capture, EachPublishedChangeMovesThePublicationCountByTwo) {
    HCURSOR a = Colour(32, 32, 41);
    HCURSOR b = Colour(32, 32, 42);
    const uint32_t start = Shared().dwPublishSeq;
    ASSERT_EQ(start % 2, 0u);
    ASSERT_EQ(CaptureCursorShape(Shared(), a), 1);
    EXPECT_EQ(Shared().dwPublishSeq, start + 2);
    ASSERT_EQ(CaptureCursorShape(Shared(), a), 0);
    EXPECT_EQ(Shared().dwPublishSeq, start + 2) << "no change, no publication";
    ASSERT_EQ(CaptureCursorShape(Shared(), b), 1);
    EXPECT_EQ(Shared().dwPublishSeq, start + 4);
    EXPECT_EQ(TIRVALE_ChangeSequence(), start + 4);
}

TEST_F(Capture, UnchangedStopsEarlyAndLeavesTheRecordAsItWas) {
    const std::vector<uint8_t> maskA = Pattern(128, 21);
    std::vector<uint8_t> maskSwapped = maskA;
    std::swap_ranges(maskSwapped.begin(), maskSwapped.begin() + 2, maskSwapped.begin() + 64);
    ASSERT_NE(maskSwapped, maskA);
    struct Case {
        const char *name;
        std::vector<uint8_t> mask;
    };
    for (const Case &c : {Case{"same mask", maskA}, Case{"another mask, same checksum", maskSwapped}}) {
        SCOPED_TRACE(c.name);
        FreshDesktop();
        HCURSOR a = hostdesk::MakeColourCursor(32, 32, 1, 2, maskA, Pattern(4096, 22));
        HCURSOR b = hostdesk::MakeColourCursor(32, 32, 30, 31, c.mask, Pattern(4096, 23));
        ASSERT_EQ(CaptureCursorShape(Shared(), a), 1);
        const std::vector<uint8_t> before = SharedBytes();
        hostdesk::ResetCalls();

        EXPECT_EQ(CaptureCursorShape(Shared(), b), 0);
        EXPECT_EQ(SharedBytes(), before) << "an unchanged shape writes nothing shared";
        EXPECT_EQ(hostdesk::Calls(Op::GetBitmapBits), 1u) << "colour bits are read only after a change";
        EXPECT_EQ(hostdesk::Calls(Op::GetObjectA), 1u);
        ExpectNoLiveGdiObjects();
    }
}

TEST_F(Capture, FreshBlockTakesAZeroChecksumMaskAsUnchanged) {
    HBITMAP mask = hostdesk::MakeBitmap(16, 1, 1, {0xFF, 0xFF});  // checksum 0
    HCURSOR cursor = hostdesk::MakeCursor(0, 0, mask, nullptr);
    DeleteObject(mask);
    EXPECT_EQ(CaptureCursorShape(Shared(), cursor), 0);
    EXPECT_EQ(Shared().wLastChecksum, 0);
    EXPECT_EQ(Record().cbRecord, kSentinel);
}

struct Failure {
    const char *name;
    Op op;
    unsigned nth;
    int result;
    std::function<void(const CursorRecord &, const std::vector<uint8_t> &mask, const std::vector<uint8_t> &colour)> check;
};

void Untouched(const CursorRecord &rec, const std::vector<uint8_t> &, const std::vector<uint8_t> &) {
    EXPECT_EQ(rec.cbRecord, kSentinel) << "nothing written";
    EXPECT_EQ(rec.cxMask, kSentinel);
    EXPECT_EQ(rec.cxColor, kSentinel);
    EXPECT_EQ(Shared().wLastChecksum, 0u);
    EXPECT_EQ(g_process.hLastCursor, nullptr) << "the shape is not remembered";
}

TEST_F(Capture, FailedPlatformCallsGiveDefinedRecords) {
    const Failure failures[] = {
        {"GetIconInfo", Op::GetIconInfo, 1, 0,
         [](const CursorRecord &rec, const std::vector<uint8_t> &, const std::vector<uint8_t> &) {
             EXPECT_EQ(rec.cbRecord, kSentinel) << "nothing written";
             EXPECT_EQ(rec.wFlags, 0);
             EXPECT_EQ(Shared().dwNoCursorProcess, GetCurrentProcessId());
         }},
        // A size or bits that could not be read: no change is taken from
        // the capture, nothing shared is written and the shape is not
        // remembered, so the next message tries again.
        {"GetObjectA of the mask", Op::GetObjectA, 1, 0, Untouched},
        {"GetObjectA of the colour bitmap", Op::GetObjectA, 2, 0, Untouched},
        {"GetBitmapBits of the mask", Op::GetBitmapBits, 1, 0, Untouched},
        {"GetBitmapBits of the colour bitmap", Op::GetBitmapBits, 2, 0, Untouched},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(f.name);
        FreshDesktop();
        HCURSOR cursor = Colour(32, 32, 31);
        Shared().fReportNext = 0;  // so that only a real change would report
        hostdesk::FailCall(f.op, f.nth);
        EXPECT_EQ(CaptureCursorShape(Shared(), cursor), f.result);
        f.check(Record(), MaskBits(cursor), ColourBits(cursor));
        ExpectNoLiveGdiObjects();
        if (f.result == 0 && f.op != Op::GetIconInfo) {
            EXPECT_EQ(CaptureCursorShape(Shared(), cursor), 1) << "the next capture reads it whole";
        }
    }
}

TEST_F(Capture, BoundsComeFromWhatWasCopiedNotFromTheSharedRecord) {
    // Another process scribbles over the record while this capture reads
    // bits: the write position, the room left and cbRecord must not follow.
    HCURSOR cursor = Colour(32, 32, 51);
    const auto scribble = [] {
        Shared().cursorRecord.cbMask = 0x7FFF;
        Shared().cursorRecord.cbRecord = 7;
    };
    hostdesk::OnCall(Op::GetObjectA, scribble);
    hostdesk::OnCall(Op::GetBitmapBits, scribble);
    ASSERT_EQ(CaptureCursorShape(Shared(), cursor), 1);
    hostdesk::ClearActions();
    EXPECT_EQ(BytesOf(Record(), 22, 128), MaskBits(cursor));
    EXPECT_EQ(BytesOf(Record(), 22 + 128, 4096), ColourBits(cursor));
    EXPECT_EQ(Record().cbRecord, 22 + 128 + 4096);
    EXPECT_EQ(Shared().wLastChecksum, ReferenceChecksum(MaskBits(cursor)));
}

TEST_F(Capture, NoCursorTwiceInARowIsReportedOnce) {
    HCURSOR cursor = Mono(32, 32, 41);
    ASSERT_EQ(CaptureCursorShape(Shared(), cursor), 1);
    const std::vector<uint8_t> before = SharedBytes();

    EXPECT_EQ(CaptureCursorShape(Shared(), nullptr), 0) << "one look without a cursor proves nothing";
    EXPECT_EQ(Shared().dwNoCursorProcess, GetCurrentProcessId());
    Shared().dwNoCursorProcess = 0;
    EXPECT_EQ(SharedBytes(), before) << "and it only remembers that it saw none";
    Shared().dwNoCursorProcess = GetCurrentProcessId();

    EXPECT_EQ(CaptureCursorShape(Shared(), nullptr), 1);
    const CursorRecord &rec = Record();
    EXPECT_EQ(rec.wFlags, 0);
    EXPECT_EQ(rec.xHotspot, 0);
    EXPECT_EQ(rec.yHotspot, 0);
    EXPECT_EQ(rec.cbMask, 0);
    EXPECT_EQ(rec.cbRecord, 22);
    EXPECT_EQ(Shared().wLastChecksum, kEmptyMaskChecksum);

    EXPECT_EQ(CaptureCursorShape(Shared(), nullptr), 0) << "still hidden: unchanged";
    EXPECT_EQ(CaptureCursorShape(Shared(), cursor), 1) << "the cursor is back";
    EXPECT_EQ(Shared().dwNoCursorProcess, 0u);
    EXPECT_EQ(CaptureCursorShape(Shared(), nullptr), 0) << "the count of looks without a cursor starts again";
    EXPECT_EQ(CaptureCursorShape(Shared(), cursor), 0);
    EXPECT_EQ(Shared().dwNoCursorProcess, 0u) << "a cursor seen clears the memory";
    EXPECT_EQ(CaptureCursorShape(Shared(), nullptr), 0);
    ExpectNoLiveGdiObjects();
}

TEST_F(Capture, HiddenPointerAndEmptyMaskAreToldApart) {
    // A hidden pointer is compared as an empty mask, whose checksum an
    // all-zero mask also gives. Neither may hide the other: after a shape
    // with that checksum the hidden pointer is reported, and after the
    // hidden pointer such a shape is.
    const HBITMAP zeros = hostdesk::MakeBitmap(16, 32, 1, std::vector<uint8_t>(64, 0));
    HCURSOR zeroMask = hostdesk::MakeCursor(1, 2, zeros, nullptr);
    DeleteObject(zeros);
    ASSERT_EQ(CaptureCursorShape(Shared(), zeroMask), 1);
    ASSERT_EQ(Shared().wLastChecksum, kEmptyMaskChecksum);
    EXPECT_EQ(CaptureCursorShape(Shared(), nullptr), 0);
    EXPECT_EQ(CaptureCursorShape(Shared(), nullptr), 1) << "hidden after an empty-mask shape";
    EXPECT_EQ(Record().cbRecord, 22);
    EXPECT_EQ(CaptureCursorShape(Shared(), nullptr), 0) << "still hidden";

    EXPECT_EQ(CaptureCursorShape(Shared(), zeroMask), 1) << "an all-zero mask after the hidden pointer";
    EXPECT_EQ(Shared().wLastChecksum, kEmptyMaskChecksum);
    EXPECT_EQ(Record().wFlags, CRF_MASK);
    EXPECT_EQ(Record().cbRecord, 22 + 64);
    EXPECT_EQ(CaptureCursorShape(Shared(), zeroMask), 0) << "and then unchanged as usual";
    ExpectNoLiveGdiObjects();
}

TEST_F(Capture, NoCursorCountsTwiceOnlyInOneProcess) {
    // A pointer crossing fresh processes, one event in each before its thread
    // set a cursor, is not a hidden pointer.
    HCURSOR cursor = Mono(32, 32, 43);
    ASSERT_EQ(CaptureCursorShape(Shared(), cursor), 1);
    hostdesk::SetCurrentProcess(2);
    EXPECT_EQ(CaptureCursorShape(Shared(), nullptr), 0);
    hostdesk::SetCurrentProcess(3);
    EXPECT_EQ(CaptureCursorShape(Shared(), nullptr), 0);
    EXPECT_EQ(Shared().dwNoCursorProcess, 3u);
    EXPECT_EQ(CaptureCursorShape(Shared(), nullptr), 1) << "the second look in process 3";
    EXPECT_EQ(Record().wFlags, 0);
    hostdesk::SetCurrentProcess(1);
}

}  // namespace
}  // namespace tirtest
