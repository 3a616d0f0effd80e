// The look message (look_request.cpp): its number as this process
// registered it, 0 if none; and the one rule for asking a window to look,
// which a re-arm, the hook and TIRVALE_RequestLook all follow.
#pragma once

#include "shared_block.h"

UINT LookMessage();
// True when a look is on its way to that window's thread (posted now, or
// earlier and not yet taken); false when no window may be asked or the post
// failed. Without a block (null) nothing is posted.
bool AskForLook(SharedBlock *block);
// Whether the window the user's cursor belongs to cannot answer a look.
bool LookUnanswered(SharedBlock &block, DWORD unansweredMs);
// The calling thread has taken a look out of its queue: a next one may come.
void LookRetrieved(SharedBlock &block);
// The hook took a mouse message: while a button is held, the window it went
// to is the one a look asks (hwndMouse).
void NoteMouseWindow(SharedBlock &block, const MSG &msg);
