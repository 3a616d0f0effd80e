// The hook (message_hook.cpp): when to look at the cursor. What a look
// finds is published by publication.h.
#pragma once

#include "shared_block.h"

LRESULT CALLBACK MessageHookProc(int nCode, WPARAM wParam, LPARAM lParam);

// The controller reads the cursor in force itself (TIRVALE_CaptureInForce):
// through the hook's one report path, and a cursor it cannot read is no
// change, never the hidden pointer. A cursor this process read last, with
// nothing published since, is not read again. True when the cursor was
// read or known.
bool CaptureInForce(SharedBlock &block, const Steering &steering, HCURSOR cursor);
