/*
 * tirvale/record.h: the CursorRecord, the flat picture of one cursor shape.
 *
 * Portable C and C++ (C11 or C++11 for the layout checks); it needs no
 * platform header, so it compiles wherever a record is received: a viewer on
 * any system, the record library, the tools. It is the one owner of the
 * record format: the layout, the flags, the limits of the capture, the row
 * arithmetic and the rules a record must meet to be rebuilt. The DLL, the
 * record library and the tests all take them from here.
 *
 * A record is a 22-byte header of little-endian 16-bit words followed by the
 * raw bitmap bits. It holds no pointers or handles, so it can be copied,
 * stored or sent to another machine as it stands: copy its first
 * TIRVALE_RecordCopyBytes() bytes.
 *
 *   - A monochrome cursor: CRF_MASK alone; the mask is twice the cursor's
 *     height, AND rows over XOR rows; no colour bits.
 *   - A colour cursor: CRF_MASK | CRF_COLOR; mask and colour bitmap of one
 *     size; the colour bits follow the mask bits.
 *   - The hidden pointer (no cursor in force): wFlags 0, cbRecord 22.
 *
 * Bits are those GetBitmapBits delivers: device-dependent rows, top row
 * first, each padded to a whole number of 16-bit words. Colour at 32 bpp is
 * B, G, R, A per pixel; 24 bpp is B, G, R. At 16 bpp the bits are the
 * screen's own: on a 16-bit screen under Wine GetBitmapBits hands out 5-5-5
 * (blue in the low five bits, the top bit unused; pure green is 0x03E0),
 * and the rebuild and the decoder both read 16-bpp colour that way. A record
 * does not say which 16-bit layout its screen had. On such a screen Wine's
 * GetIconInfo gives a 16-bpp colour bitmap even for an alpha cursor (it
 * keeps the alpha apart, and still draws with it), so a capture there holds
 * no alpha; a rebuilt alpha cursor keeps its alpha when drawn.
 *
 * The colour cut: the capture copies at most COLOR_READ_LIMIT colour
 * bytes, and never more than the room the mask leaves in the record, so a
 * large colour cursor (96 x 96 at 32 bpp has 36,864) arrives with its lower
 * rows missing. Readers show the rows present and leave the rest transparent.
 */
#ifndef TIRVALE_RECORD_H
#define TIRVALE_RECORD_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "tirvale/version.h"

#define CURSOR_HEADER_BYTES 22
#define CURSOR_RECORD_BYTES 32768
#define CURSOR_BITS_BYTES (CURSOR_RECORD_BYTES - CURSOR_HEADER_BYTES) /* 32746 */

/* Byte limits the capture asks GetBitmapBits for. */
#define MASK_READ_LIMIT 0x8000
#define COLOR_READ_LIMIT 24000

/* ShapeChecksum of no bytes: a mask read that copied nothing, or the hidden
 * pointer. An all-zero mask gives it too. */
#define CURSOR_EMPTY_MASK_CHECKSUM 0xFFFFu

/*
 * The largest cursor a record may describe for the rebuild, in pixels a side
 * (a monochrome mask may be twice as high). The largest pointer Windows' own
 * settings make, as far as we know, is 256 x 256; bounding the sizes keeps a
 * forged record from making the platform allocate gigabytes for a bitmap.
 */
#define CURSOR_MAX_EDGE 256

/* wFlags bits. All other bits are zero in a captured record. */
#define CRF_MASK 0x0001u  /* a mask bitmap is present */
#define CRF_COLOR 0x0002u /* a colour bitmap is present */

#pragma pack(push, 1)
/*
 * The byte layout is fixed: different processes write and read it, and
 * copies travel between machines. Every field is an unsigned 16-bit
 * little-endian word (all Windows targets are little-endian, so the native
 * uint16_t is the wire form there; elsewhere read the bytes, as
 * TIRVALE_LocateRecord does). Readers test wFlags first: the size fields of
 * a bitmap whose flag is clear carry no meaning.
 */
typedef struct CursorRecord {
    uint16_t cbRecord;   /* bytes that carry content: 22 + cbMask + colour bytes */
    uint16_t wFlags;     /* CRF_MASK | CRF_COLOR */
    uint16_t xHotspot;   /* low 16 bits of the hot spot, unsigned */
    uint16_t yHotspot;
    uint16_t cxMask;     /* mask width in pixels */
    uint16_t cyMask;     /* mask height; twice the cursor height for monochrome */
    uint16_t cBitsMask;  /* informational: the rebuild always makes 1 bpp */
    uint16_t cxColor;
    uint16_t cyColor;
    uint16_t cBitsColor;
    uint16_t cbMask;     /* bytes of mask bits after the header */
    uint8_t abBits[CURSOR_BITS_BYTES];
} CursorRecord;
#pragma pack(pop)

#ifdef __cplusplus
#define TIRVALE_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define TIRVALE_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

TIRVALE_STATIC_ASSERT(offsetof(CursorRecord, cbRecord) == 0, "cbRecord at 0");
TIRVALE_STATIC_ASSERT(offsetof(CursorRecord, wFlags) == 2, "wFlags at 2");
TIRVALE_STATIC_ASSERT(offsetof(CursorRecord, xHotspot) == 4, "xHotspot at 4");
TIRVALE_STATIC_ASSERT(offsetof(CursorRecord, yHotspot) == 6, "yHotspot at 6");
TIRVALE_STATIC_ASSERT(offsetof(CursorRecord, cxMask) == 8, "cxMask at 8");
TIRVALE_STATIC_ASSERT(offsetof(CursorRecord, cyMask) == 10, "cyMask at 10");
TIRVALE_STATIC_ASSERT(offsetof(CursorRecord, cBitsMask) == 12, "cBitsMask at 12");
TIRVALE_STATIC_ASSERT(offsetof(CursorRecord, cxColor) == 14, "cxColor at 14");
TIRVALE_STATIC_ASSERT(offsetof(CursorRecord, cyColor) == 16, "cyColor at 16");
TIRVALE_STATIC_ASSERT(offsetof(CursorRecord, cBitsColor) == 18, "cBitsColor at 18");
TIRVALE_STATIC_ASSERT(offsetof(CursorRecord, cbMask) == 20, "cbMask at 20");
TIRVALE_STATIC_ASSERT(offsetof(CursorRecord, abBits) == CURSOR_HEADER_BYTES, "bits follow the 22-byte header");
TIRVALE_STATIC_ASSERT(sizeof(CursorRecord) == CURSOR_RECORD_BYTES, "a record is exactly 32768 bytes");

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The mask checksum that decides whether a shape changed: the Internet
 * checksum (RFC 1071) over little-endian 16-bit words, an odd last byte as a
 * word with high byte 0. No bytes give CURSOR_EMPTY_MASK_CHECKSUM.
 * Defined in source/record/shape_checksum.cpp, which the DLL and the record
 * library both build.
 */
uint16_t ShapeChecksum(const uint8_t *bytes, size_t count);

#ifdef __cplusplus
}
#endif

/*
 * Bytes of one row as GetBitmapBits gives it and the record holds it: whole
 * 16-bit words. CreateBitmap takes mask rows back in the same form.
 */
static inline uint64_t TIRVALE_DeviceRowBytes(uint32_t width, uint32_t bitsPixel) {
    return 2u * (((uint64_t)width * bitsPixel + 15u) / 16u);
}

/* Bytes of one device-independent row, as SetDIBits reads it: whole 32-bit
 * words. At 32 bpp both row forms coincide. */
static inline uint64_t TIRVALE_DibRowBytes(uint32_t width, uint32_t bitsPixel) {
    return 4u * (((uint64_t)width * bitsPixel + 31u) / 32u);
}

/* Colour bytes the capture copies at most after a mask of cbMask bytes. */
static inline uint32_t TIRVALE_ColorCutBytes(uint32_t cbMask) {
    const uint32_t room = cbMask < CURSOR_BITS_BYTES ? CURSOR_BITS_BYTES - cbMask : 0u;
    return room < COLOR_READ_LIMIT ? room : COLOR_READ_LIMIT;
}

/* Depths a colour block can be read at: those SetDIBits takes uncompressed. */
static inline int TIRVALE_ColorDepthKnown(uint32_t bitsPixel) {
    return bitsPixel == 1 || bitsPixel == 4 || bitsPixel == 8 || bitsPixel == 16 || bitsPixel == 24 ||
           bitsPixel == 32;
}

/*
 * How many bytes of a record to copy: cbRecord, clamped to what a record can
 * hold. Every process that loads the library can write the shared record,
 * cbRecord included, so a copy sized by cbRecord alone can overrun a
 * 32,768-byte buffer. The word is read once, from its bytes.
 */
static inline size_t TIRVALE_RecordCopyBytes(const void *record) {
    const volatile uint8_t *p = (const volatile uint8_t *)record;
    const uint8_t lo = p[0], hi = p[1];
    const size_t cb = (size_t)lo | ((size_t)hi << 8);
    return cb < CURSOR_HEADER_BYTES ? CURSOR_HEADER_BYTES : cb > CURSOR_RECORD_BYTES ? CURSOR_RECORD_BYTES : cb;
}

/* What TIRVALE_LocateRecord finds wrong with a record, the first fault met. */
typedef enum TirvaleRecordStatus {
    TIRVALE_RECORD_OK = 0,
    TIRVALE_RECORD_SHORT_HEADER,          /* fewer than 22 bytes given */
    TIRVALE_RECORD_TOO_LONG,              /* cbRecord above 32768 */
    TIRVALE_RECORD_BEYOND_DATA,           /* cbRecord beyond the bytes given */
    TIRVALE_RECORD_SHORTER_THAN_MASK,     /* cbRecord below 22 + cbMask */
    TIRVALE_RECORD_COLOR_WITHOUT_MASK,    /* no cursor can be made from colour alone */
    TIRVALE_RECORD_MASK_ZERO_SIZE,        /* a zero side, or a monochrome mask under 2 rows */
    TIRVALE_RECORD_TOO_LARGE,             /* a side above CURSOR_MAX_EDGE */
    TIRVALE_RECORD_MASK_ROWS_BEYOND_BLOCK,
    TIRVALE_RECORD_COLOR_SIZE_DIFFERS,    /* the colour bitmap is not the mask's size */
    TIRVALE_RECORD_COLOR_DEPTH_UNKNOWN,
    TIRVALE_RECORD_COLOR_ROWS_BEYOND_BLOCK /* shorter than its rows, and not the capture's cut */
} TirvaleRecordStatus;

/* Where the parts of a record of known length lie, and its header words. */
typedef struct TirvaleRecordLayout {
    uint16_t cbRecord, wFlags, xHotspot, yHotspot;
    uint16_t cxMask, cyMask, cBitsMask, cxColor, cyColor, cBitsColor, cbMask;
    size_t maskOffset, maskBytes;   /* the mask block: CURSOR_HEADER_BYTES, cbMask */
    size_t colorOffset, colorBytes; /* the colour block, up to cbRecord */
    size_t maskRowBytes;            /* one mask row, 1 bpp in 16-bit words */
    size_t colorRowBytes;           /* one colour row in the record (0 without colour) */
    uint32_t colorRowsPresent;      /* whole colour rows in the block, at most cyColor */
    int colorCut;                   /* the block is shorter than its rows: the capture's cut */
} TirvaleRecordLayout;

static inline uint16_t TIRVALE_RecordWord_(const uint8_t *data, size_t offset) {
    return (uint16_t)(data[offset] | (data[offset + 1] << 8));
}

/*
 * Checks a record of size bytes at data and locates its blocks. Reads the
 * header from its bytes (any alignment, any host) and nothing outside
 * [data, data + size). These are the rules a record must meet for a cursor
 * to be rebuilt from it:
 *   - cbRecord covers the header and the mask block and lies within the data
 *     and within 32,768 bytes;
 *   - a colour bitmap comes with a mask of the same size;
 *   - every side is non-zero and at most CURSOR_MAX_EDGE (a monochrome mask,
 *     AND over XOR, at least 2 and at most twice that high);
 *   - the mask block holds every mask row;
 *   - the colour depth is one SetDIBits reads, and the colour block holds
 *     every row, is empty (the capture's read copied nothing), or is exactly
 *     the capture's cut.
 * A record with neither flag (the hidden pointer) meets them. Returns the
 * first rule broken; layout is filled as far as the check got.
 */
static inline TirvaleRecordStatus TIRVALE_LocateRecord(const uint8_t *data, size_t size,
                                                      TirvaleRecordLayout *layout) {
    TirvaleRecordLayout l;
    int hasMask, hasColor;
    uint64_t need;
    memset(&l, 0, sizeof l);
    if (!data || size < CURSOR_HEADER_BYTES) {
        *layout = l;
        return TIRVALE_RECORD_SHORT_HEADER;
    }
    l.cbRecord = TIRVALE_RecordWord_(data, 0);
    l.wFlags = TIRVALE_RecordWord_(data, 2);
    l.xHotspot = TIRVALE_RecordWord_(data, 4);
    l.yHotspot = TIRVALE_RecordWord_(data, 6);
    l.cxMask = TIRVALE_RecordWord_(data, 8);
    l.cyMask = TIRVALE_RecordWord_(data, 10);
    l.cBitsMask = TIRVALE_RecordWord_(data, 12);
    l.cxColor = TIRVALE_RecordWord_(data, 14);
    l.cyColor = TIRVALE_RecordWord_(data, 16);
    l.cBitsColor = TIRVALE_RecordWord_(data, 18);
    l.cbMask = TIRVALE_RecordWord_(data, 20);
    *layout = l;
    if (l.cbRecord > CURSOR_RECORD_BYTES) return TIRVALE_RECORD_TOO_LONG;
    if (l.cbRecord > size) return TIRVALE_RECORD_BEYOND_DATA;
    if ((size_t)l.cbRecord < (size_t)CURSOR_HEADER_BYTES + l.cbMask) return TIRVALE_RECORD_SHORTER_THAN_MASK;
    l.maskOffset = CURSOR_HEADER_BYTES;
    l.maskBytes = l.cbMask;
    l.colorOffset = (size_t)CURSOR_HEADER_BYTES + l.cbMask;
    l.colorBytes = l.cbRecord - l.colorOffset;
    *layout = l;

    hasMask = (l.wFlags & CRF_MASK) != 0;
    hasColor = (l.wFlags & CRF_COLOR) != 0;
    if (hasColor && !hasMask) return TIRVALE_RECORD_COLOR_WITHOUT_MASK;
    if (!hasMask) return TIRVALE_RECORD_OK;

    if (l.cxMask == 0 || l.cyMask == 0 || (!hasColor && l.cyMask < 2)) return TIRVALE_RECORD_MASK_ZERO_SIZE;
    if (l.cxMask > CURSOR_MAX_EDGE || l.cyMask > (hasColor ? 1u : 2u) * CURSOR_MAX_EDGE)
        return TIRVALE_RECORD_TOO_LARGE;
    l.maskRowBytes = (size_t)TIRVALE_DeviceRowBytes(l.cxMask, 1);
    *layout = l;
    if ((uint64_t)l.maskRowBytes * l.cyMask > l.cbMask) return TIRVALE_RECORD_MASK_ROWS_BEYOND_BLOCK;
    if (!hasColor) return TIRVALE_RECORD_OK;

    if (l.cxColor != l.cxMask || l.cyColor != l.cyMask) return TIRVALE_RECORD_COLOR_SIZE_DIFFERS;
    if (!TIRVALE_ColorDepthKnown(l.cBitsColor)) return TIRVALE_RECORD_COLOR_DEPTH_UNKNOWN;
    l.colorRowBytes = (size_t)TIRVALE_DeviceRowBytes(l.cxColor, l.cBitsColor);
    need = (uint64_t)l.colorRowBytes * l.cyColor;
    l.colorRowsPresent = (uint32_t)(l.colorBytes / l.colorRowBytes < l.cyColor ? l.colorBytes / l.colorRowBytes
                                                                                : l.cyColor);
    l.colorCut = l.colorBytes < need;
    *layout = l;
    if (l.colorCut && l.colorBytes != 0 && l.colorBytes != TIRVALE_ColorCutBytes(l.cbMask))
        return TIRVALE_RECORD_COLOR_ROWS_BEYOND_BLOCK;
    return TIRVALE_RECORD_OK;
}

#endif /* TIRVALE_RECORD_H */
