// The one place where the library learns which platform it is built for.
// The logic includes only this header and calls the Windows operations under
// their own names; on Windows they are the real ones, on the host they are
// the fake desktop's (tests/support, one file per subsystem).
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include "host_types.h"
#endif

// GetCursorFrameInfo(cursor, 0, step, &rate, &steps): the cursor of one step
// of an animated cursor, the step's rate in jiffies (1/60 s) and the count of
// steps; for a still cursor the cursor itself, rate 0 and one step. user32 of
// Windows and of Wine both export it, but no SDK header declares it, so it
// is looked up at run time: null where this user32 lacks it. The frame
// cursors it hands out belong to the animated cursor; nobody destroys them.
typedef HCURSOR(WINAPI *CursorFrameInfoProc)(HCURSOR cursor, DWORD reserved, DWORD step, DWORD *rateJiffies,
                                             DWORD *steps);
CursorFrameInfoProc LookUpCursorFrameInfo();
