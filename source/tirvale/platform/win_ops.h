// The Windows operations the DLL's logic calls, under their own names (win_api.h
// picks the real ones or the fake desktop's), and the one user32 export that no
// SDK header declares.
#pragma once

#include "win_api.h"

// GetCursorFrameInfo(cursor, 0, step, &rate, &steps): the cursor of one step
// of an animated cursor, the step's rate in jiffies (1/60 s) and the count of
// steps; for a still cursor the cursor itself, rate 0 and one step. user32 of
// Windows and of Wine both export it, but no SDK header declares it, so it
// is looked up at run time: null where this user32 lacks it. The frame
// cursors it hands out belong to the animated cursor; nobody destroys them.
typedef HCURSOR(WINAPI *CursorFrameInfoProc)(HCURSOR cursor, DWORD reserved, DWORD step, DWORD *rateJiffies,
                                             DWORD *steps);
CursorFrameInfoProc LookUpCursorFrameInfo();
