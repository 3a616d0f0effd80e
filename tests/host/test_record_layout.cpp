// The CursorRecord wire layout: offsets, sizes, constants and byte order, the
// same from C and from C++.
#include "fixture.h"

#include <type_traits>

extern "C" size_t tirvale_c_record_size(void);
extern "C" size_t tirvale_c_field_offset(int field);

namespace tirtest {
namespace {

struct Field {
    const char *name;
    size_t offset;        // as C++ lays it out
    size_t expected;      // the wire offset
    uint16_t CursorRecord::*member;
};

const Field kFields[] = {
    {"cbRecord", offsetof(CursorRecord, cbRecord), 0, &CursorRecord::cbRecord},
    {"wFlags", offsetof(CursorRecord, wFlags), 2, &CursorRecord::wFlags},
    {"xHotspot", offsetof(CursorRecord, xHotspot), 4, &CursorRecord::xHotspot},
    {"yHotspot", offsetof(CursorRecord, yHotspot), 6, &CursorRecord::yHotspot},
    {"cxMask", offsetof(CursorRecord, cxMask), 8, &CursorRecord::cxMask},
    {"cyMask", offsetof(CursorRecord, cyMask), 10, &CursorRecord::cyMask},
    {"cBitsMask", offsetof(CursorRecord, cBitsMask), 12, &CursorRecord::cBitsMask},
    {"cxColor", offsetof(CursorRecord, cxColor), 14, &CursorRecord::cxColor},
    {"cyColor", offsetof(CursorRecord, cyColor), 16, &CursorRecord::cyColor},
    {"cBitsColor", offsetof(CursorRecord, cBitsColor), 18, &CursorRecord::cBitsColor},
    {"cbMask", offsetof(CursorRecord, cbMask), 20, &CursorRecord::cbMask},
};

TEST(RecordLayout, FieldOffsetsInCAndCpp) {
    int index = 0;
    for (const Field &f : kFields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.offset, f.expected);
        EXPECT_EQ(tirvale_c_field_offset(index++), f.expected);
    }
    EXPECT_EQ(offsetof(CursorRecord, abBits), 22u);
    EXPECT_EQ(tirvale_c_field_offset(11), 22u);
    EXPECT_EQ(sizeof(CursorRecord), 32768u);
    EXPECT_EQ(tirvale_c_record_size(), 32768u);
    EXPECT_EQ(alignof(CursorRecord), 1u) << "a record may start at any byte of a buffer";
}

TEST(RecordLayout, Constants) {
    EXPECT_EQ(CURSOR_HEADER_BYTES, 22);
    EXPECT_EQ(CURSOR_BITS_BYTES, 32746);
    EXPECT_EQ(CURSOR_RECORD_BYTES, 32768);
    EXPECT_EQ(CRF_MASK, 1u);
    EXPECT_EQ(CRF_COLOR, 2u);
    EXPECT_EQ(MASK_READ_LIMIT, 32768u);
    EXPECT_EQ(COLOR_READ_LIMIT, 24000u);
    EXPECT_EQ(sizeof(CursorRecord::abBits), 32746u);
}

TEST(RecordLayout, FieldsAreUnsignedLittleEndianWords) {
    for (const Field &f : kFields) {
        SCOPED_TRACE(f.name);
        CursorRecord rec;
        std::memset(&rec, 0, sizeof rec);
        rec.*f.member = 0xFFFE;
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&rec);
        EXPECT_EQ(bytes[f.expected], 0xFE);
        EXPECT_EQ(bytes[f.expected + 1], 0xFF);
        // Widening gives 65534, never a negative number.
        EXPECT_EQ(static_cast<long>(rec.*f.member), 65534L);
        for (size_t i = 0; i < CURSOR_HEADER_BYTES; ++i) {
            if (i == f.expected || i == f.expected + 1) continue;
            EXPECT_EQ(bytes[i], 0) << "byte " << i;
        }
    }
    static_assert(std::is_unsigned<decltype(CursorRecord::xHotspot)>::value, "hot spot is unsigned");
}

TEST(RecordLayout, SharedRecordStartsZeroed) {
    // A controlling process that loads the library into a session with no
    // block yet: its first export call makes the block.
    hostdesk::Reset();
    AttachProcess(true);
    const CursorRecord *rec = TIRVALE_CursorCapture();
    ASSERT_EQ(rec, &Shared().cursorRecord);
    EXPECT_EQ(rec->cbRecord, 0);
    const std::vector<uint8_t> zero(sizeof(CursorRecord), 0);
    EXPECT_EQ(BytesOf(*rec, 0, sizeof(CursorRecord)), zero);
}

}  // namespace
}  // namespace tirtest
