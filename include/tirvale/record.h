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

/*
 * The whole shape: every frame of the cursor, uncut.
 *
 * The CursorRecord has a fixed layout of 32,768 bytes, and with
 * it the colour cut and a single frame. The whole shape carries what the
 * record cannot: cursors up to CURSOR_MAX_EDGE pixels a side whole, the
 * colour device-independent, and every step of an animated cursor with its
 * rate. The DLL publishes one beside the record at every change
 * (TIRVALE_TakeChange); its first TIRVALE_ShapeCopyBytes() bytes are the
 * whole of it, and stored as they stand they are the .tcs file form. Its
 * bytes depend on the cursor alone: the same cursor gives the same bytes,
 * so a shape's bytes can key a cache.
 *
 * Layout, all fields little-endian, every part starting on a 4-byte boundary:
 *
 *   CursorShapeHeader   32 bytes
 *   frame 0             CursorFrameHeader (32 bytes), mask bytes padded to a
 *                       multiple of 4, colour bytes
 *   frame 1 ...         likewise, cFrames in all, with nothing between or after
 *
 *   - A frame's mask is 1 bpp, top row first, each row in whole 16-bit words
 *     (as GetBitmapBits and CreateBitmap take it). A frame with colour has a
 *     cx x cy AND mask; a monochrome frame (no colour) has a cx x 2cy mask,
 *     AND rows over XOR rows, as a cursor without a colour bitmap defines.
 *   - A frame's colour is 32 bpp, top row first, B G R A per pixel, cx * 4
 *     bytes a row, whatever the screen's depth: a 32-bpp bitmap's own rows,
 *     which are exactly that, and any other depth converted (GetDIBits at
 *     32 bpp, top-down), so that no reader has to guess a 16-bit layout. A colour
 *     frame whose alpha is zero everywhere is drawn through its AND mask.
 *   - An animated cursor carries one frame per step of its sequence, each
 *     with its own rate in jiffies (1/60 s), as GetCursorFrameInfo reports
 *     them; a still cursor has one frame with rate 0. A sequence that does
 *     not fit in CURSOR_SHAPE_MAX_FRAMES frames or CURSOR_SHAPE_MAX_BYTES
 *     bytes carries its first steps and sets CSF_FRAMES_CUT.
 *   - The hidden pointer is a shape with no frames: cFrames 0, cbShape 32.
 *     A cursor that no frame can carry (a side above CURSOR_MAX_EDGE, a mask
 *     that is not 1 bpp) has no frames either, but cSteps 1 or more and
 *     CSF_FRAMES_CUT: its record is all there is of it.
 */
#define CURSOR_SHAPE_MAGIC 0x31535654u /* the bytes 'T' 'V' 'S' '1' */
#define CURSOR_SHAPE_HEADER_BYTES 32
#define CURSOR_FRAME_HEADER_BYTES 32
#define CURSOR_SHAPE_MAX_FRAMES 64
/* The most bytes a whole shape may have: 31 frames of the largest size. */
#define CURSOR_SHAPE_MAX_BYTES 0x800000u

/* CursorShapeHeader.wFlags. All other bits are zero. */
#define CSF_ANIMATED 0x0001u   /* the cursor steps through its frames */
#define CSF_FRAMES_CUT 0x0002u /* the cursor has more steps than the shape carries */

typedef struct CursorShapeHeader {
    uint32_t dwMagic;     /* CURSOR_SHAPE_MAGIC */
    uint32_t cbShape;     /* bytes of content: this header and every frame */
    uint32_t dwReserved0; /* 0; readers ignore it */
    uint16_t wFlags;      /* CSF_ANIMATED | CSF_FRAMES_CUT */
    uint16_t cFrames;     /* frames that follow; 0 for the hidden pointer */
    uint16_t cSteps;      /* steps the cursor has: cFrames, or more when cut */
    uint16_t wReserved;   /* 0 */
    uint32_t dwReserved[3];
} CursorShapeHeader;

typedef struct CursorFrameHeader {
    uint32_t cbFrame;     /* 32 + cbMask rounded up to a multiple of 4 + cbColor */
    uint16_t wFlags;      /* CRF_MASK, with CRF_COLOR for a colour frame */
    uint16_t wRate;       /* jiffies (1/60 s) the frame stays; 0 for a still cursor */
    uint16_t xHotspot;
    uint16_t yHotspot;
    uint16_t cx;          /* the cursor's width and height in pixels, 1 to CURSOR_MAX_EDGE */
    uint16_t cy;
    uint32_t cbMask;      /* DeviceRowBytes(cx, 1) * (cy, or 2 * cy for a monochrome frame) */
    uint32_t cbColor;     /* cx * cy * 4 for a colour frame, else 0 */
    uint32_t dwReserved[2];
} CursorFrameHeader;

TIRVALE_STATIC_ASSERT(sizeof(CursorShapeHeader) == CURSOR_SHAPE_HEADER_BYTES, "a shape header is 32 bytes");
TIRVALE_STATIC_ASSERT(offsetof(CursorShapeHeader, cbShape) == 4, "cbShape at 4");
TIRVALE_STATIC_ASSERT(offsetof(CursorShapeHeader, wFlags) == 12, "shape wFlags at 12");
TIRVALE_STATIC_ASSERT(offsetof(CursorShapeHeader, cFrames) == 14, "cFrames at 14");
TIRVALE_STATIC_ASSERT(offsetof(CursorShapeHeader, cSteps) == 16, "cSteps at 16");
TIRVALE_STATIC_ASSERT(sizeof(CursorFrameHeader) == CURSOR_FRAME_HEADER_BYTES, "a frame header is 32 bytes");
TIRVALE_STATIC_ASSERT(offsetof(CursorFrameHeader, wFlags) == 4, "frame wFlags at 4");
TIRVALE_STATIC_ASSERT(offsetof(CursorFrameHeader, wRate) == 6, "wRate at 6");
TIRVALE_STATIC_ASSERT(offsetof(CursorFrameHeader, xHotspot) == 8, "frame xHotspot at 8");
TIRVALE_STATIC_ASSERT(offsetof(CursorFrameHeader, cx) == 12, "cx at 12");
TIRVALE_STATIC_ASSERT(offsetof(CursorFrameHeader, cbMask) == 16, "cbMask at 16");
TIRVALE_STATIC_ASSERT(offsetof(CursorFrameHeader, cbColor) == 20, "cbColor at 20");

/* Bytes of one frame's mask and colour, and of the whole frame, for a
 * cursor of cx x cy pixels (0 for a size no frame may have). */
static inline uint32_t TIRVALE_FrameMaskBytes(uint32_t cx, uint32_t cy, int color) {
    if (cx == 0 || cy == 0 || cx > CURSOR_MAX_EDGE || cy > CURSOR_MAX_EDGE) return 0;
    return (uint32_t)TIRVALE_DeviceRowBytes(cx, 1) * (color ? cy : 2u * cy);
}
static inline uint32_t TIRVALE_FrameColorBytes(uint32_t cx, uint32_t cy, int color) {
    if (!color || cx == 0 || cy == 0 || cx > CURSOR_MAX_EDGE || cy > CURSOR_MAX_EDGE) return 0;
    return cx * cy * 4u;
}
static inline uint32_t TIRVALE_FrameBytes(uint32_t cx, uint32_t cy, int color) {
    const uint32_t mask = TIRVALE_FrameMaskBytes(cx, cy, color);
    return mask ? CURSOR_FRAME_HEADER_BYTES + ((mask + 3u) & ~3u) + TIRVALE_FrameColorBytes(cx, cy, color) : 0;
}

/*
 * How many bytes of a whole shape to copy: cbShape, clamped to what a shape
 * may hold, read once from its bytes (any process that loads the library can
 * write it).
 */
static inline size_t TIRVALE_ShapeCopyBytes(const void *shape) {
    const volatile uint8_t *p = (const volatile uint8_t *)shape;
    const uint8_t b0 = p[4], b1 = p[5], b2 = p[6], b3 = p[7];
    const size_t cb = (size_t)b0 | ((size_t)b1 << 8) | ((size_t)b2 << 16) | ((size_t)b3 << 24);
    return cb < CURSOR_SHAPE_HEADER_BYTES ? CURSOR_SHAPE_HEADER_BYTES
           : cb > CURSOR_SHAPE_MAX_BYTES  ? CURSOR_SHAPE_MAX_BYTES
                                          : cb;
}

/* What TIRVALE_LocateShape finds wrong with a whole shape, the first fault met. */
typedef enum TirvaleShapeStatus {
    TIRVALE_SHAPE_OK = 0,
    TIRVALE_SHAPE_SHORT_HEADER,        /* fewer than 32 bytes given */
    TIRVALE_SHAPE_NOT_A_SHAPE,         /* the magic is not CURSOR_SHAPE_MAGIC */
    TIRVALE_SHAPE_TOO_LONG,            /* cbShape above CURSOR_SHAPE_MAX_BYTES */
    TIRVALE_SHAPE_BEYOND_DATA,         /* cbShape beyond the bytes given, or below the header */
    TIRVALE_SHAPE_BAD_FLAGS,           /* a shape or frame flag bit that is not defined */
    TIRVALE_SHAPE_TOO_MANY_FRAMES,     /* above CURSOR_SHAPE_MAX_FRAMES, or more than cSteps */
    TIRVALE_SHAPE_FRAME_BEYOND_SHAPE,  /* a frame header or its bytes run past cbShape */
    TIRVALE_SHAPE_FRAME_WITHOUT_MASK,  /* no cursor can be made from colour alone */
    TIRVALE_SHAPE_FRAME_BAD_SIZE,      /* a side of 0 or above CURSOR_MAX_EDGE */
    TIRVALE_SHAPE_FRAME_BYTES_DIFFER,  /* cbMask, cbColor or cbFrame not what the size makes */
    TIRVALE_SHAPE_TRAILING_BYTES       /* the frames do not fill cbShape exactly */
} TirvaleShapeStatus;

/* Where one frame's parts lie in a whole shape, and its header words. */
typedef struct TirvaleFrameLayout {
    uint16_t wFlags, wRate, xHotspot, yHotspot, cx, cy;
    size_t offset;                  /* of the frame header */
    size_t maskOffset, maskBytes;   /* maskRows rows of maskRowBytes */
    size_t maskRowBytes;
    uint32_t maskRows;              /* cy, or 2 * cy for a monochrome frame */
    size_t colorOffset, colorBytes; /* cy rows of cx * 4 bytes; 0 bytes without colour */
} TirvaleFrameLayout;

typedef struct TirvaleShapeLayout {
    uint32_t cbShape;
    uint16_t wFlags, cFrames, cSteps;
    TirvaleFrameLayout frames[CURSOR_SHAPE_MAX_FRAMES]; /* the first cFrames are filled */
} TirvaleShapeLayout;

static inline uint32_t TIRVALE_ShapeDword_(const uint8_t *data, size_t offset) {
    return (uint32_t)data[offset] | ((uint32_t)data[offset + 1] << 8) | ((uint32_t)data[offset + 2] << 16) |
           ((uint32_t)data[offset + 3] << 24);
}

/*
 * Checks a whole shape of size bytes at data and locates its frames. Reads
 * every field from its bytes (any alignment, any host) and nothing outside
 * [data, data + size); every size is checked before it is used, so a forged
 * shape cannot make a reader allocate or read more than it holds. The rules:
 *   - the magic, and cbShape between the header and both the data given and
 *     CURSOR_SHAPE_MAX_BYTES;
 *   - no flag bits but the defined ones;
 *   - at most CURSOR_SHAPE_MAX_FRAMES frames, and no more than cSteps;
 *   - each frame has a mask, sides of 1 to CURSOR_MAX_EDGE, and exactly the
 *     mask, colour and frame bytes its size makes (no cut), within cbShape;
 *   - the frames fill cbShape exactly.
 * The hidden pointer (no frames, cbShape 32) meets them. Returns the first
 * rule broken; layout is filled as far as the check got.
 */
static inline TirvaleShapeStatus TIRVALE_LocateShape(const uint8_t *data, size_t size, TirvaleShapeLayout *layout) {
    size_t at;
    uint32_t i;
    memset(layout, 0, sizeof *layout);
    if (!data || size < CURSOR_SHAPE_HEADER_BYTES) return TIRVALE_SHAPE_SHORT_HEADER;
    if (TIRVALE_ShapeDword_(data, 0) != CURSOR_SHAPE_MAGIC) return TIRVALE_SHAPE_NOT_A_SHAPE;
    layout->cbShape = TIRVALE_ShapeDword_(data, 4);
    layout->wFlags = TIRVALE_RecordWord_(data, 12);
    layout->cFrames = TIRVALE_RecordWord_(data, 14);
    layout->cSteps = TIRVALE_RecordWord_(data, 16);
    if (layout->cbShape > CURSOR_SHAPE_MAX_BYTES) return TIRVALE_SHAPE_TOO_LONG;
    if (layout->cbShape > size || layout->cbShape < CURSOR_SHAPE_HEADER_BYTES) return TIRVALE_SHAPE_BEYOND_DATA;
    if (layout->wFlags & ~(CSF_ANIMATED | CSF_FRAMES_CUT)) return TIRVALE_SHAPE_BAD_FLAGS;
    if (layout->cFrames > CURSOR_SHAPE_MAX_FRAMES || layout->cFrames > layout->cSteps)
        return TIRVALE_SHAPE_TOO_MANY_FRAMES;
    at = CURSOR_SHAPE_HEADER_BYTES;
    for (i = 0; i < layout->cFrames; ++i) {
        TirvaleFrameLayout *f = &layout->frames[i];
        uint32_t cbFrame, cbMask, cbColor;
        int color;
        if (layout->cbShape - at < CURSOR_FRAME_HEADER_BYTES) return TIRVALE_SHAPE_FRAME_BEYOND_SHAPE;
        f->offset = at;
        cbFrame = TIRVALE_ShapeDword_(data, at);
        f->wFlags = TIRVALE_RecordWord_(data, at + 4);
        f->wRate = TIRVALE_RecordWord_(data, at + 6);
        f->xHotspot = TIRVALE_RecordWord_(data, at + 8);
        f->yHotspot = TIRVALE_RecordWord_(data, at + 10);
        f->cx = TIRVALE_RecordWord_(data, at + 12);
        f->cy = TIRVALE_RecordWord_(data, at + 14);
        cbMask = TIRVALE_ShapeDword_(data, at + 16);
        cbColor = TIRVALE_ShapeDword_(data, at + 20);
        if (f->wFlags & ~(CRF_MASK | CRF_COLOR)) return TIRVALE_SHAPE_BAD_FLAGS;
        if (!(f->wFlags & CRF_MASK)) return TIRVALE_SHAPE_FRAME_WITHOUT_MASK;
        color = (f->wFlags & CRF_COLOR) != 0;
        if (f->cx == 0 || f->cy == 0 || f->cx > CURSOR_MAX_EDGE || f->cy > CURSOR_MAX_EDGE)
            return TIRVALE_SHAPE_FRAME_BAD_SIZE;
        if (cbMask != TIRVALE_FrameMaskBytes(f->cx, f->cy, color) ||
            cbColor != TIRVALE_FrameColorBytes(f->cx, f->cy, color) ||
            cbFrame != TIRVALE_FrameBytes(f->cx, f->cy, color))
            return TIRVALE_SHAPE_FRAME_BYTES_DIFFER;
        if (layout->cbShape - at < cbFrame) return TIRVALE_SHAPE_FRAME_BEYOND_SHAPE;
        f->maskOffset = at + CURSOR_FRAME_HEADER_BYTES;
        f->maskBytes = cbMask;
        f->maskRowBytes = (size_t)TIRVALE_DeviceRowBytes(f->cx, 1);
        f->maskRows = color ? f->cy : 2u * f->cy;
        f->colorOffset = f->maskOffset + ((cbMask + 3u) & ~(size_t)3u);
        f->colorBytes = cbColor;
        at += cbFrame;
    }
    if (at != layout->cbShape) return TIRVALE_SHAPE_TRAILING_BYTES;
    return TIRVALE_SHAPE_OK;
}

#endif /* TIRVALE_RECORD_H */
