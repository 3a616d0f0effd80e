// Where a notification goes (steering.cpp): the controller's own section,
// made at its integrity level at its first need, and the section the block
// names, as a hook may trust it.
#pragma once

#include "shared_block.h"

// Null when it cannot be had.
Steering *ControllerSteering();
// Null when there is none this process may trust.
const Steering *HookSteering(SharedBlock &block);
// This process's integrity level, read once: the one place the DLL asks it.
DWORD OwnIntegrity();
// Closes this process's steering views, at detach.
void CloseSteering();
