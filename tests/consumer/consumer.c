/*
 * A plain C caller of all ten exports. In the 32-bit build the exports are
 * __stdcall, so this links only if the import library carries their
 * decorated names (TIRVALE_Initialize@8 ...) bound to the plain exports.
 *
 * Run under Wine it checks what needs no mouse: the record's address is
 * stable, the whole shape validates, install and uninstall report success, a hook on its own thread
 * comes back to the caller, and a small monochrome
 * record becomes a cursor.
 */
#include <stdio.h>
#include <string.h>

#include <tirvale/tirvale.h>

int main(void) {
    static CursorRecord record; /* static: 32 KB is a lot for a stack */
    CursorRecord *shared = TIRVALE_CursorCapture();
    HCURSOR cursor;
    int failures = 0;
    int i;

    TIRVALE_Initialize(NULL, WM_USER);
    TIRVALE_Enable();
    if (TIRVALE_CursorCapture() != shared) {
        puts("FAIL: TIRVALE_CursorCapture moved");
        ++failures;
    }
    if (TIRVALE_Install() != TRUE || TIRVALE_Uninstall() != TRUE) {
        puts("FAIL: install or uninstall did not report success");
        ++failures;
    }
    {
        static CursorRecord taken;        /* static: 32 KB */
        static uint8_t shape[4096];       /* a shape larger than this is cut, and says so */
        static TirvaleShapeLayout layout; /* static: 5 KB of frame slots */
        DWORD cbRecord = 0, cbShape = 0;
        (void)TIRVALE_TakeChange(&taken, sizeof taken, &cbRecord, shape, sizeof shape, &cbShape);
        if (cbRecord < CURSOR_HEADER_BYTES || cbShape < CURSOR_SHAPE_HEADER_BYTES ||
            (cbShape <= sizeof shape && TIRVALE_LocateShape(shape, cbShape, &layout) != TIRVALE_SHAPE_OK)) {
            puts("FAIL: TIRVALE_TakeChange gave no valid change");
            ++failures;
        }
    }
    /* Whether a look could be posted depends on the desktop; it must answer. */
    (void)TIRVALE_RequestLook();
    (void)TIRVALE_CaptureInForce(1000);
    {
        HHOOK own = TIRVALE_InstallThread(GetCurrentThreadId());
        if (!own || !UnhookWindowsHookEx(own) || TIRVALE_InstallThread(0) != NULL) {
            puts("FAIL: a hook on this thread was not given and taken back, or thread 0 was accepted");
            ++failures;
        }
    }

    /* 16x32 mask: the top half is AND, the bottom half XOR. */
    memset(&record, 0, sizeof record);
    record.cbRecord = CURSOR_HEADER_BYTES + 64;
    record.wFlags = CRF_MASK;
    record.xHotspot = 1;
    record.yHotspot = 2;
    record.cxMask = 16;
    record.cyMask = 32;
    record.cBitsMask = 1;
    record.cbMask = 64;
    for (i = 0; i < 32; ++i) record.abBits[i] = 0xFF;
    cursor = TIRVALE_CursorCreate(&record);
    if (!cursor) {
        puts("FAIL: TIRVALE_CursorCreate gave null for a monochrome record");
        ++failures;
    } else {
        DestroyCursor(cursor);
    }
    puts(failures ? "CONSUMER failed" : "CONSUMER ok");
    return failures ? 1 : 0;
}
