/* The public header as a C compiler sees it: the record's layout must be the
 * same byte for byte in C and C++ users. */
#include <tirvale/record.h>

size_t tirvale_c_record_size(void);
size_t tirvale_c_field_offset(int field);

size_t tirvale_c_record_size(void) { return sizeof(CursorRecord); }

size_t tirvale_c_field_offset(int field) {
    switch (field) {
        case 0: return offsetof(CursorRecord, cbRecord);
        case 1: return offsetof(CursorRecord, wFlags);
        case 2: return offsetof(CursorRecord, xHotspot);
        case 3: return offsetof(CursorRecord, yHotspot);
        case 4: return offsetof(CursorRecord, cxMask);
        case 5: return offsetof(CursorRecord, cyMask);
        case 6: return offsetof(CursorRecord, cBitsMask);
        case 7: return offsetof(CursorRecord, cxColor);
        case 8: return offsetof(CursorRecord, cyColor);
        case 9: return offsetof(CursorRecord, cBitsColor);
        case 10: return offsetof(CursorRecord, cbMask);
        case 11: return offsetof(CursorRecord, abBits);
        default: return (size_t)-1;
    }
}
