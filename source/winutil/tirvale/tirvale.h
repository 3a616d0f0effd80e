/*
 * tirvale: watch the mouse cursor shape across the desktop.
 *
 * One public header for C and C++. It holds two things:
 *   - the CursorRecord layout, which is plain data and compiles anywhere
 *     (the receiving side of a record is often not Windows);
 *   - the six exports of tirvale.dll, declared when Windows types are
 *     available (on Windows, or in the library's own host build).
 *
 * A record is a flat block of little-endian 16-bit words followed by raw
 * bitmap bits. It holds no pointers or handles, so it can be copied, stored
 * or sent to another machine as it stands: copy its first cbRecord bytes.
 */
#ifndef TIRVALE_H
#define TIRVALE_H

#include <stddef.h>
#include <stdint.h>

#define CURSOR_HEADER_BYTES 22
#define CURSOR_RECORD_BYTES 32768
#define CURSOR_BITS_BYTES (CURSOR_RECORD_BYTES - CURSOR_HEADER_BYTES) /* 32746 */

/* wFlags bits. All other bits are zero in a captured record. */
#define CRF_MASK 0x0001u  /* a mask bitmap is present */
#define CRF_COLOR 0x0002u /* a colour bitmap is present */

#pragma pack(push, 1)
/*
 * The byte layout is fixed: different processes write and read it, and
 * copies travel between machines. Every field is an unsigned 16-bit
 * little-endian word (all Windows targets are little-endian, so the
 * native uint16_t is the wire form there).
 *
 * The bits are those GetBitmapBits delivers: device-dependent rows, top
 * row first, each padded to a whole number of 16-bit words. The mask
 * block comes first (cbMask bytes), the colour block follows and runs to
 * cbRecord. Readers test wFlags first: the size fields of a bitmap whose
 * flag is clear carry no meaning.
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

/*
 * The exports need the platform's handle types. On Windows they come from
 * <windows.h>; the library's host build defines TIRVALE_PLATFORM_TYPES after
 * including its own stand-ins. Elsewhere only the record is declared.
 */
#if defined(_WIN32) && !defined(TIRVALE_PLATFORM_TYPES)
#include <windows.h>
#define TIRVALE_PLATFORM_TYPES 1
#endif

#if defined(TIRVALE_PLATFORM_TYPES)

#if defined(_WIN32)
#define TIRVALE_CALL __stdcall
#else
#define TIRVALE_CALL
#endif

/* Exports are listed in tirvale.def; no dllexport is needed on either side. */
#ifdef __cplusplus
extern "C" {
#endif

/*
 * Sets the window that receives change notifications and the message number
 * posted to it (both message parameters 0). Stores the window first, then the
 * number. Accepts anything: a null window stops all capture in every process
 * until a window is set again. The armed state is left as it is.
 */
void TIRVALE_CALL TIRVALE_Initialize(HWND hwndNotify, UINT uNotifyMsg);

/*
 * Re-arms the watch after a notification: the next change of shape, seen in
 * any process, is reported. Captures and posts nothing by itself.
 */
void TIRVALE_CALL TIRVALE_Enable(void);

/*
 * Address of the one shared CursorRecord, as mapped in this process; the same
 * on every call. Read it only between a notification and TIRVALE_Enable, and
 * copy its first cbRecord bytes. Every process that loads the library can
 * write this memory: treat the copy as untrusted input.
 */
CursorRecord *TIRVALE_CALL TIRVALE_CursorCapture(void);

/*
 * Installs the system-wide mouse hook for this process. Returns 1 when this
 * process holds a hook (a second call installs nothing more), 0 when the
 * platform refused one; a later call tries again.
 */
BOOL TIRVALE_CALL TIRVALE_Install(void);

/*
 * Removes this process's hook if it holds one. Returns 1 in every case; in a
 * process that never installed it does nothing.
 */
BOOL TIRVALE_CALL TIRVALE_Uninstall(void);

/*
 * Builds a cursor from any record: the shared one (between a notification and
 * TIRVALE_Enable) or a copy, from this machine or another. The record is only
 * read, and never beyond its cbRecord bytes; a record that is null, or whose
 * sizes do not fit its bytes, gives null. The cursor belongs to the caller,
 * who destroys it with DestroyCursor. Needs neither Initialize nor Install.
 */
HCURSOR TIRVALE_CALL TIRVALE_CursorCreate(const CursorRecord *record);

#ifdef __cplusplus
}
#endif

#endif /* TIRVALE_PLATFORM_TYPES */

#endif /* TIRVALE_H */
