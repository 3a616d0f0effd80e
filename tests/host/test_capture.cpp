// CaptureCursorShape on its own: what lands in the shared record for each
// kind of cursor, the exact decision, the read limits, failed platform calls
// and the pointer that shows no cursor.
#include "fixture.h"

#include <tirvale/record/shape_cache.h>

#include <functional>
#include <utility>

namespace tirtest {
namespace {

using hostdesk::Op;

constexpr uint16_t kSentinel = 0xA5A5;

class Capture : public DesktopTest {
  protected:
    void Arrange() override {
        // Fields a capture must leave alone show as this value, in the
        // record controllers read and in every slot a capture may write:
        // nothing of an earlier record may show through a new one.
        auto fill = [](CursorRecord &rec) {
            rec.cbRecord = rec.cxMask = rec.cyMask = rec.cBitsMask = kSentinel;
            rec.cxColor = rec.cyColor = rec.cBitsColor = kSentinel;
        };
        fill(Shared().cursorRecord);
        for (uint32_t i = 1; i < kChangeSlots; ++i) fill(Shared().slots[i].record);
    }
};

struct Shape {
    const char *name;
    bool color;  // a colour cursor, else monochrome
    int width, height;
    uint16_t flags, cxMask, cyMask, cbMask;
    size_t colorBytes;  // colour bytes stored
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
        HCURSOR cursor = s.color ? Color(s.width, s.height, 11) : Mono(s.width, s.height, 11);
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
            const std::vector<uint8_t> color = ColorBits(cursor);
            EXPECT_EQ(rec.cxColor, s.width);
            EXPECT_EQ(rec.cyColor, s.height);
            EXPECT_EQ(rec.cBitsColor, 32);
            EXPECT_EQ(BytesOf(rec, 22u + s.cbMask, s.colorBytes),
                      std::vector<uint8_t>(color.begin(), color.begin() + static_cast<long>(s.colorBytes)));
        } else {
            EXPECT_EQ(rec.cxColor, 0) << "fields of a bitmap the cursor lacks are 0";
            EXPECT_EQ(rec.cyColor, 0);
            EXPECT_EQ(rec.cBitsColor, 0);
        }
        EXPECT_EQ(rec.cbRecord, s.cbRecord);
        ExpectNoLiveGdiObjects();
        EXPECT_EQ(hostdesk::LiveCursors(), 1u) << "the cursor in force is not the capture's to destroy";
    }
}

// A cursor without a mask has no checksum to give: the one in force stays.
// It is compared exactly like any other shape, so it is a change once, and
// the whole shape, which needs a mask, says it could not carry it.
TEST_F(Capture, NoMaskIsComparedExactlyAndKeepsTheChecksum) {
    HBITMAP color = hostdesk::MakeBitmap(16, 16, 32, Pattern(1024, 3));
    HCURSOR cursor = hostdesk::MakeCursor(1, 2, nullptr, color);
    DeleteObject(color);
    Shared().wLastChecksum = 0x1234;
    EXPECT_EQ(CaptureCursorShape(Shared(), cursor), 1);
    const CursorRecord &rec = Record();
    EXPECT_EQ(rec.wFlags, CRF_COLOR);
    EXPECT_EQ(rec.cbMask, 0);
    EXPECT_EQ(rec.cxMask, 0) << "fields of a bitmap the cursor lacks are 0";
    EXPECT_EQ(BytesOf(rec, 22, 1024), Pattern(1024, 3)) << "colour bits start right after the header";
    EXPECT_EQ(rec.cbRecord, 22 + 1024);
    EXPECT_EQ(Shared().wLastChecksum, 0x1234);
    const CursorShapeHeader shape = PublishedHeader();
    EXPECT_EQ(shape.cFrames, 0);
    EXPECT_EQ(shape.cSteps, 1);
    EXPECT_EQ(shape.wFlags, CSF_FRAMES_CUT);
    EXPECT_EQ(CaptureCursorShape(Shared(), cursor), 0) << "the same shape again";
    ExpectNoLiveGdiObjects();
}

// Every published change moves the publication count by one, which
// TIRVALE_TakeChange hands the controller, and a capture that finds no change
// leaves it as it was. The count is never in the shape's bytes: the same
// cursor must give the same shape whenever it is published.
TEST_F(Capture, EachPublishedChangeMovesThePublicationCountByOne) {
    HCURSOR a = Color(32, 32, 41);
    HCURSOR b = Color(32, 32, 42);
    const uint32_t start = Publications();
    ASSERT_EQ(CaptureCursorShape(Shared(), a), 1);
    EXPECT_EQ(Publications(), start + 1);
    EXPECT_EQ(PublishedHeader().dwReserved0, 0u) << "no count in the shape";
    ASSERT_EQ(CaptureCursorShape(Shared(), a), 0);
    EXPECT_EQ(Publications(), start + 1) << "no change, no publication";
    ASSERT_EQ(CaptureCursorShape(Shared(), b), 1);
    EXPECT_EQ(Publications(), start + 2);
    EXPECT_EQ(TIRVALE_TakeChange(nullptr, 0, nullptr, nullptr, 0, nullptr), start + 2);
    EXPECT_EQ(PublishedHeader().dwReserved0, 0u);
}

// The same cursor gives the same bytes, whatever was captured in between: a
// cache keyed on content (an RDP server's pointer cache) finds the record
// and the whole shape of a 48 x 48 alpha cursor and of a monochrome cursor
// every time. Between them come cursors of other sizes and kinds, a colour
// one right before the monochrome one, whose color fields a monochrome
// record must not keep.
TEST_F(Capture, TheSameCursorGivesTheSameBytesWhateverCameBetween) {
    StartWatch();
    const size_t alphaMask = hostdesk::BitmapRowBytes(48, 1) * 48;
    std::vector<uint8_t> alphaBits = Pattern(48 * 48 * 4, 31);
    for (size_t i = 3; i < alphaBits.size(); i += 4) alphaBits[i] = static_cast<uint8_t>(i * 7);  // soft alpha
    const HCURSOR alpha = hostdesk::MakeColorCursor(48, 48, 9, 9, Pattern(alphaMask, 30), alphaBits);
    const HCURSOR mono = Mono(48, 48, 32);
    const HCURSOR between[] = {Color(96, 96, 33), Mono(32, 32, 34), Color(32, 32, 35)};
    tirvale::ShapeCache records(16), shapes(16);
    struct Seen {
        HCURSOR cursor;
        std::vector<uint8_t> record, shape;
        uint16_t recordIndex = 0, shapeIndex = 0;
    } seen[] = {{alpha, {}, {}}, {mono, {}, {}}};
    std::vector<uint8_t> record(CURSOR_RECORD_BYTES), shape(CURSOR_SHAPE_MAX_BYTES);
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE("round " + std::to_string(round) + (k ? ", monochrome" : ", alpha"));
            EventWith(between[(round + k) % 3]);
            ASSERT_EQ(hostdesk::TakePosted().size(), 1u);
            TIRVALE_TakeChange(record.data(), CURSOR_RECORD_BYTES, nullptr, shape.data(), CURSOR_SHAPE_MAX_BYTES,
                               nullptr);
            EventWith(seen[k].cursor);
            ASSERT_EQ(hostdesk::TakePosted().size(), 1u);
            DWORD cbRecord = 0, cbShape = 0;
            TIRVALE_TakeChange(record.data(), CURSOR_RECORD_BYTES, &cbRecord, shape.data(), CURSOR_SHAPE_MAX_BYTES,
                               &cbShape);
            const std::vector<uint8_t> r(record.begin(), record.begin() + cbRecord);
            const std::vector<uint8_t> w(shape.begin(), shape.begin() + cbShape);
            const tirvale::ShapeCacheSlot rs = records.Use(r.data(), r.size());
            const tirvale::ShapeCacheSlot ws = shapes.Use(w.data(), w.size());
            if (round == 0) {
                seen[k].record = r;
                seen[k].shape = w;
                seen[k].recordIndex = rs.index;
                seen[k].shapeIndex = ws.index;
                continue;
            }
            EXPECT_TRUE(r == seen[k].record) << "another record for the same cursor";
            EXPECT_TRUE(w == seen[k].shape) << "another whole shape for the same cursor";
            EXPECT_TRUE(rs.known && rs.index == seen[k].recordIndex) << "the cache took the record for a new one";
            EXPECT_TRUE(ws.known && ws.index == seen[k].shapeIndex) << "the cache took the shape for a new one";
        }
    }
    CursorRecord monoRecord;
    std::memcpy(&monoRecord, seen[1].record.data(), CURSOR_HEADER_BYTES);
    EXPECT_EQ(monoRecord.cxColor, 0) << "a monochrome record's color fields are 0";
    EXPECT_EQ(monoRecord.cyColor, 0);
    EXPECT_EQ(monoRecord.cBitsColor, 0);
    EXPECT_EQ(records.count(), 2u) << "two cursors, two entries";
    EXPECT_EQ(shapes.count(), 2u);
}

// Mono cursor bits: AND rows over XOR rows, each row of a 32-pixel 1-bpp
// mask 4 bytes.
std::vector<uint8_t> RowsReversed(const std::vector<uint8_t> &mask, size_t rowBytes) {
    std::vector<uint8_t> out(mask.size());
    const size_t rows = mask.size() / rowBytes;
    for (size_t r = 0; r < rows; ++r)
        std::copy_n(mask.begin() + static_cast<long>(r * rowBytes), rowBytes,
                    out.begin() + static_cast<long>((rows - 1 - r) * rowBytes));
    return out;
}

// The decision is exact: every difference the user could see is a change,
// even where the mask's checksum is the same, and nothing else is.
TEST_F(Capture, ChangeIsAnyDifferenceTheUserCouldSee) {
    struct Pair {
        const char *name;
        std::function<std::pair<HCURSOR, HCURSOR>()> make;
        bool changed;
        bool sameChecksum;  // the mask checksum alone would have missed it
    };
    const std::vector<uint8_t> zeros(128, 0);
    const Pair pairs[] = {
        {"same mask, other colours",
         [&] {
             const std::vector<uint8_t> mask = Pattern(128, 1);
             return std::make_pair(hostdesk::MakeColorCursor(32, 32, 1, 2, mask, Pattern(4096, 2)),
                                   hostdesk::MakeColorCursor(32, 32, 1, 2, mask, Pattern(4096, 3)));
         },
         true, true},
        {"same bits, other hot spot",
         [&] {
             const std::vector<uint8_t> mask = Pattern(128, 1), color = Pattern(4096, 2);
             return std::make_pair(hostdesk::MakeColorCursor(32, 32, 1, 2, mask, color),
                                   hostdesk::MakeColorCursor(32, 32, 30, 2, mask, color));
         },
         true, true},
        {"an arrow and the same arrow upside down",
         [&] {
             const std::vector<uint8_t> arrow = Pattern(256, 4);
             return std::make_pair(hostdesk::MakeMonoCursor(32, 32, 0, 0, arrow),
                                   hostdesk::MakeMonoCursor(32, 32, 0, 0, RowsReversed(arrow, 4)));
         },
         true, true},
        {"all-zero masks of one size, other colours",
         [&] {
             return std::make_pair(hostdesk::MakeColorCursor(32, 32, 0, 0, zeros, Pattern(4096, 5)),
                                   hostdesk::MakeColorCursor(32, 32, 0, 0, zeros, Pattern(4096, 6)));
         },
         true, true},
        {"48x48 and 96x96 masks that both sum to 0",
         [&] {
             return std::make_pair(hostdesk::MakeMonoCursor(48, 48, 0, 0, std::vector<uint8_t>(576, 0xFF)),
                                   hostdesk::MakeMonoCursor(96, 96, 0, 0, std::vector<uint8_t>(2304, 0xFF)));
         },
         true, true},
        {"an animation with one frame other",
         [&] {
             HCURSOR f0 = Color(32, 32, 7), f1 = Color(32, 32, 8), f2 = Color(32, 32, 9);
             return std::make_pair(hostdesk::MakeAnimatedCursor({f0, f1}, {10, 10}),
                                   hostdesk::MakeAnimatedCursor({f0, f2}, {10, 10}));
         },
         true, true},
        {"an animation with one rate other",
         [&] {
             HCURSOR f0 = Color(32, 32, 7), f1 = Color(32, 32, 8);
             return std::make_pair(hostdesk::MakeAnimatedCursor({f0, f1}, {10, 10}),
                                   hostdesk::MakeAnimatedCursor({f0, f1}, {10, 20}));
         },
         true, true},
        {"the same handle",
         [&] {
             HCURSOR c = Color(32, 32, 10);
             return std::make_pair(c, c);
         },
         false, true},
        {"another handle with identical bits",
         [&] {
             const std::vector<uint8_t> mask = Pattern(128, 11), color = Pattern(4096, 12);
             return std::make_pair(hostdesk::MakeColorCursor(32, 32, 4, 5, mask, color),
                                   hostdesk::MakeColorCursor(32, 32, 4, 5, mask, color));
         },
         false, true},
    };
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.name);
        FreshDesktop();
        const auto [first, second] = p.make();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(p.sameChecksum, ReferenceChecksum(MaskBits(first)) == ReferenceChecksum(MaskBits(second)));
        ASSERT_EQ(CaptureCursorShape(Shared(), first), 1);
        const std::vector<uint8_t> before = SharedBytes();
        const uint32_t seq = Publications();
        EXPECT_EQ(CaptureCursorShape(Shared(), second), p.changed ? 1 : 0);
        if (p.changed) {
            EXPECT_EQ(Publications(), seq + 1);
            EXPECT_EQ(Shared().wLastChecksum, ReferenceChecksum(MaskBits(second))) << "still the mask's checksum";
        } else {
            EXPECT_EQ(SharedBytes(), before) << "an unchanged shape writes nothing a reader sees";
        }
        ExpectNoLiveGdiObjects();
    }
}

TEST_F(Capture, AFreshBlockReportsEvenAZeroChecksumMask) {
    HBITMAP mask = hostdesk::MakeBitmap(16, 2, 1, {0xFF, 0xFF, 0xFF, 0xFF});  // checksum 0
    HCURSOR cursor = hostdesk::MakeCursor(0, 0, mask, nullptr);
    DeleteObject(mask);
    EXPECT_EQ(CaptureCursorShape(Shared(), cursor), 1) << "the fresh block's checksum is 0, but its record is empty";
    EXPECT_EQ(Shared().wLastChecksum, 0);
    EXPECT_EQ(Record().cbRecord, 22 + 4);
    EXPECT_EQ(CaptureCursorShape(Shared(), cursor), 0);
}

struct Failure {
    const char *name;
    Op op;
    unsigned nth;
    int result;
    std::function<void(const CursorRecord &, const std::vector<uint8_t> &mask, const std::vector<uint8_t> &color)> check;
};

void Untouched(const CursorRecord &rec, const std::vector<uint8_t> &, const std::vector<uint8_t> &) {
    EXPECT_EQ(rec.cbRecord, kSentinel) << "nothing written";
    EXPECT_EQ(rec.cxMask, kSentinel);
    EXPECT_EQ(rec.cxColor, kSentinel);
    EXPECT_EQ(Shared().wLastChecksum, 0u);
    EXPECT_EQ(g_process.hLastCursor, nullptr) << "the shape is not remembered";
    EXPECT_EQ(Publications(), 0u) << "nothing published";
    EXPECT_EQ(PublishedHeader().cbShape, 32u) << "the whole shape is still the fresh block's";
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
        HCURSOR cursor = Color(32, 32, 31);
        Shared().fReportNext = 0;  // so that only a real change would report
        hostdesk::FailCall(f.op, f.nth);
        EXPECT_EQ(CaptureCursorShape(Shared(), cursor), f.result);
        f.check(Record(), MaskBits(cursor), ColorBits(cursor));
        ExpectNoLiveGdiObjects();
        if (f.result == 0 && f.op != Op::GetIconInfo) {
            EXPECT_EQ(CaptureCursorShape(Shared(), cursor), 1) << "the next capture reads it whole";
        }
    }
}

TEST_F(Capture, BoundsComeFromWhatWasCopiedNotFromTheSharedRecord) {
    // Another process scribbles over the record while this capture reads
    // bits: the write position, the room left and cbRecord must not follow.
    HCURSOR cursor = Color(32, 32, 51);
    const auto scribble = [] {
        Shared().cursorRecord.cbMask = 0x7FFF;
        Shared().cursorRecord.cbRecord = 7;
    };
    hostdesk::OnCall(Op::GetObjectA, scribble);
    hostdesk::OnCall(Op::GetBitmapBits, scribble);
    ASSERT_EQ(CaptureCursorShape(Shared(), cursor), 1);
    hostdesk::ClearActions();
    EXPECT_EQ(BytesOf(Record(), 22, 128), MaskBits(cursor));
    EXPECT_EQ(BytesOf(Record(), 22 + 128, 4096), ColorBits(cursor));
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
