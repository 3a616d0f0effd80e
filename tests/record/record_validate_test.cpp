// Validation: each fault gives its one message, and the decoder refuses the
// record; things a decoder can still handle are notes.
#include "record_builder.h"
#include <tirvale/record/record_decode.h>

#include <gtest/gtest.h>

using namespace tirvale;
using record_test::Bits;
using record_test::Build;
using record_test::ExactBytes;
using record_test::RecordSpec;

namespace {

// One malformed record and the single complaint expected of it. FaultCases builds the rows,
// FaultTest runs once for each, and both fault and text must match, so a right code with wrong
// numbers in its message still fails.
struct FaultCase {
    std::string name;
    std::vector<uint8_t> record;
    RecordFault fault;
    std::string text;  // a part of the message
};

// GoogleTest prints a parameter through this, so a failure shows the row's name instead of a dump
// of its bytes.
std::ostream &operator<<(std::ostream &os, const FaultCase &c) { return os << c.name; }

// A good 16 x 16 monochrome record: 22 + 64 bytes.
RecordSpec Mono16() {
    // 16 pixels at 1 bpp take 2 bytes a row, and 32 rows (16 AND, then 16 XOR) take 64 bytes. The
    // cases below rely on these sizes, and on 86 for the whole record.
    RecordSpec s;
    s.flags = CRF_MASK;
    s.cxMask = 16;
    s.cyMask = 32;
    s.mask.assign(64, 0xA5);
    return s;
}

// A good 2 x 2 colour record at 32 bpp: 22 + 4 + 16 bytes.
RecordSpec Color2x2() {
    RecordSpec s;
    s.flags = CRF_MASK | CRF_COLOR;
    s.cxMask = s.cxColor = 2;
    s.cyMask = s.cyColor = 2;
    s.cBitsColor = 32;
    // Two pixels still fill a 16-bit word, so the two rows take 4 bytes.
    s.mask = Bits({"00", "00"});
    s.color.assign(16, 0x80);
    return s;
}

// 96 x 96 at 32 bpp with its colour block one byte short of the capture's cut.
RecordSpec CutOneShort() {
    RecordSpec s;
    s.flags = CRF_MASK | CRF_COLOR;
    s.cxMask = s.cxColor = 96;
    s.cyMask = s.cyColor = 96;
    s.cBitsColor = 32;
    // 96 pixels are 12 bytes a row, times 96 rows. The mask is complete, which leaves the colour
    // block as the only thing wrong.
    s.mask.assign(1152, 0);
    // The full bitmap would need 36,864 bytes. A block of exactly COLOR_READ_LIMIT decodes as cut
    // short; one byte less is an error, so this pins the boundary.
    s.color.assign(COLOR_READ_LIMIT - 1, 0xFF);
    return s;
}

// The spec comes by value, so an edit never reaches another case. Build runs after the edit:
// cbRecord and cbMask follow the resized vectors unless the edit sets cbRecord or cbMask itself.
// Resizing the mask to 60, for example, also writes cbMask 60.
template <typename Edit>
std::vector<uint8_t> With(RecordSpec s, Edit edit) {
    edit(s);
    return Build(s);
}

std::vector<FaultCase> FaultCases() {
    std::vector<uint8_t> ten(Build(Mono16()));
    // Cut after building, so the header itself ends in the middle.
    ten.resize(10);
    // Where an edit changes a dimension, the block is often resized with it so that the intended
    // fault is the one that shows. A 257-pixel row needs 17 words, 34 bytes, hence 34 * 32 for the
    // over-wide mask; the 2x4 mask likewise gets its four rows.
    return {
        {"empty", {}, RecordFault::kShorterThanHeader, "record is 0 bytes, shorter than its 22-byte header"},
        {"ten_bytes", ten, RecordFault::kShorterThanHeader, "record is 10 bytes"},
        {"cbRecord_beyond_data", With(Mono16(), [](RecordSpec &s) { s.cbRecord = 88; }),
         RecordFault::kRecordBeyondData, "cbRecord 88 goes beyond the 86 bytes given"},
        {"cbRecord_above_record_size", With(Mono16(), [](RecordSpec &s) { s.cbRecord = 40000; }),
         RecordFault::kRecordTooLong, "cbRecord 40000 is above the 32768 bytes"},
        {"cbRecord_below_mask", With(Mono16(), [](RecordSpec &s) { s.cbRecord = 80; }),
         RecordFault::kRecordShorterThanMask, "cbRecord 80 is less than the header and mask (22 + cbMask 64 = 86)"},
        {"mask_rows_beyond_cbMask", With(Mono16(), [](RecordSpec &s) { s.mask.resize(60); }),
         RecordFault::kMaskRowsBeyondBlock, "mask rows need 64 bytes (16x32 at 1 bpp, 2 bytes a row), cbMask is 60"},
        {"mask_flag_zero_width", With(Mono16(), [](RecordSpec &s) { s.cxMask = 0; }), RecordFault::kMaskZeroSize,
         "mask flag set but the mask is 0x32 pixels"},
        {"mask_wider_than_a_cursor", With(Mono16(), [](RecordSpec &s) { s.cxMask = 257; s.mask.assign(34 * 32, 0); }),
         RecordFault::kTooLarge, "mask is 257x32 pixels, above the largest cursor (256x512)"},
        {"mono_single_row", With(Mono16(), [](RecordSpec &s) { s.cyMask = 1; }), RecordFault::kMaskZeroSize,
         "monochrome mask needs 2 rows"},
        {"colour_flag_zero_height", With(Color2x2(), [](RecordSpec &s) { s.cyColor = 0; }),
         RecordFault::kColorZeroSize, "colour flag set but the colour bitmap is 2x0 pixels"},
        {"colour_depth_8", With(Color2x2(), [](RecordSpec &s) { s.cBitsColor = 8; }),
         RecordFault::kColorDepthUnknown, "colour depth 8 bpp"},
        {"colour_rows_beyond_block", With(Color2x2(), [](RecordSpec &s) { s.color.resize(12); }),
         RecordFault::kColorRowsBeyondBlock,
         "colour rows need 16 bytes (2x2 at 32 bpp, 8 bytes a row), the colour block has 12"},
        {"colour_cut_short_of_the_limit", Build(CutOneShort()), RecordFault::kColorRowsBeyondBlock,
         "the colour block has 23999"},
        {"colour_without_mask", With(Color2x2(), [](RecordSpec &s) { s.flags = CRF_COLOR; s.mask.clear(); }),
         RecordFault::kColorWithoutMask, "colour bitmap without a mask"},
        {"mask_not_colour_size", With(Color2x2(), [](RecordSpec &s) { s.cyMask = 4; s.mask = Bits({"0","0","0","0"}); }),
         RecordFault::kMaskSizeDiffers, "mask is 2x4 pixels, not the colour bitmap's 2x2"},
    };
}

class FaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, GivesItsMessageAndNoImage) {
    const FaultCase &c = GetParam();
    // The heap block ends with the record, so trusting a size field that claims more than is there
    // trips AddressSanitizer.
    const ExactBytes bytes(c.record);
    CursorImage image;
    RecordCheck check;
    EXPECT_FALSE(DecodeRecord(bytes.data(), bytes.size(), &image, &check));
    EXPECT_FALSE(check.valid);
    EXPECT_TRUE(image.empty());
    EXPECT_TRUE(image.rgba.empty());
    // Messages for other faults are passed over, since one bad field can break several rules:
    // cbRecord 40000 is also beyond the 86 bytes given. The expected fault must appear exactly
    // once, neither missing nor repeated.
    int matching = 0;
    for (const RecordMessage &m : check.messages)
        if (m.fault == c.fault) {
            ++matching;
            EXPECT_EQ(m.severity, RecordSeverity::kError);
            EXPECT_NE(m.text.find(c.text), std::string::npos) << m.text;
        }
    EXPECT_EQ(matching, 1);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Malformed, FaultTest, testing::ValuesIn(FaultCases()),
                         [](const testing::TestParamInfo<FaultCase> &row) { return row.param.name; });

// Oddities a decoder handles in one defined way: the record stays valid and
// decodes the same as without them.
TEST(RecordNotes, LeaveTheRecordValid) {
    CursorImage plain;
    // The temporary vector lives until the end of the full expression, long enough for the call.
    // 86 is 22 + 64.
    ASSERT_TRUE(DecodeRecord(Build(Mono16()).data(), 86, &plain));

    struct NoteCase {
        const char *name;
        std::vector<uint8_t> record;
        RecordFault note;
    };
    // Built before it is enlarged, so cbRecord still says 86 and the 0xCC bytes lie after the
    // record.
    std::vector<uint8_t> trailing = Build(Mono16());
    trailing.resize(32768, 0xCC);  // a copy of the whole shared record
    // Every edit leaves the first 64 mask bytes as they were, and added mask bytes are 0xFF rather
    // than 0xA5, so using them could change the picture. Height 33 halves to 16 rows, leaving the
    // 33rd row's 2 bytes unused.
    const NoteCase cases[] = {
        {"bytes_after_cbRecord", trailing, RecordFault::kBytesAfterRecord},
        {"unknown_flag_bits", With(Mono16(), [](RecordSpec &s) { s.flags |= 0x0100; }), RecordFault::kUnknownFlagBits},
        {"colour_bytes_without_flag", With(Mono16(), [](RecordSpec &s) { s.color = {1, 2, 3, 4}; }),
         RecordFault::kColorBytesWithoutFlag},
        {"mask_depth_32", With(Mono16(), [](RecordSpec &s) { s.cBitsMask = 32; }), RecordFault::kMaskDepth},
        {"mask_bytes_unused", With(Mono16(), [](RecordSpec &s) { s.mask.resize(70, 0xFF); }),
         RecordFault::kMaskBytesUnused},
        {"odd_mono_height", With(Mono16(), [](RecordSpec &s) { s.cyMask = 33; s.mask.resize(66, 0xFF); }),
         RecordFault::kMaskHeightOdd},
    };
    for (const NoteCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBytes bytes(c.record);
        CursorImage image;
        RecordCheck check;
        ASSERT_TRUE(DecodeRecord(bytes.data(), bytes.size(), &image, &check));
        EXPECT_TRUE(check.has(c.note));
        EXPECT_EQ(SeverityOf(c.note), RecordSeverity::kNote);
        // Compares the whole image with the unedited record's, size and hot spot included.
        EXPECT_EQ(image, plain);
    }
}

// A full record: the mask fills the bits area, so the capture had no room
// left for colour. That is its cut too, not a fault.
TEST(RecordNotes, MaskFillingTheRecordLeavesAnEmptyColorBlock) {
    RecordSpec s;
    s.flags = CRF_MASK | CRF_COLOR;
    s.cxMask = s.cxColor = 16;
    s.cyMask = s.cyColor = 16;
    s.cBitsColor = 32;
    s.mask.assign(CURSOR_BITS_BYTES, 0);
    const ExactBytes bytes(Build(s));
    RecordCheck check;
    CursorImage image;
    // The colour rows would need 1,024 bytes and there are none. An empty block is only a note,
    // while a partly filled one, such as 12 bytes of 16 above, is an error.
    ASSERT_TRUE(DecodeRecord(bytes.data(), bytes.size(), &image, &check));
    EXPECT_TRUE(check.has(RecordFault::kColorBlockEmpty));
    EXPECT_EQ(image.width, 16u);
}

TEST(RecordHeaderWords, AreUnsignedLittleEndian) {
    RecordSpec s;
    // 0xFFFF would come out as -1 if read as signed, and 0x1234 as 0x3412 if the bytes were
    // swapped.
    s.xHotspot = 0xFFFF;
    s.yHotspot = 0x1234;
    const std::vector<uint8_t> bytes = Build(s);
    const RecordCheck check = ValidateRecord(bytes.data(), bytes.size());
    ASSERT_TRUE(check.headerRead);
    EXPECT_EQ(check.layout.xHotspot, 65535u);
    EXPECT_EQ(check.layout.yHotspot, 0x1234u);
    EXPECT_EQ(check.layout.cbRecord, 22u);
    // One byte less than the header: the fields must not be reported as read.
    EXPECT_FALSE(ValidateRecord(bytes.data(), 21).headerRead);
}

}  // namespace
