// The session's shared block and the state each process keeps for itself:
// opening the block, and what process attach and detach do.
#include "shared_block.h"

#include "publication.h"
#include "steering.h"

#include <cstddef>
#include <cstring>

ProcessState g_process;

// The state of a block when its first process maps it: no window, messages
// WM_USER, armed, an all-zero record (cbRecord reads 0 before any capture),
// checksum 0 and the hidden pointer as the published whole shape.
void InitialiseBlock(SharedBlock *block) {
    // Not the slots: a new section is zero already, and writing them would
    // make every page of them cost memory.
    std::memset(block, 0, offsetof(SharedBlock, slots));
    block->uNotifyMsg = WM_USER;
    block->fArmed = 1;
    InitialisePublication(*block);
}

// Only what needs no other library: DllMain runs under the loader lock, and
// the block's security checks may load one. The hook opens the block at its
// first message (HookBlock); a controlling application makes it at its
// first export call (ControllerBlock).
void ProcessAttach(HINSTANCE hInstDll) {
    g_process.hInstDll = hInstDll;
}

SharedBlock *HookBlock() {
    if (SharedBlock *b = LoadAcquire(g_process.block)) return b;
    // One try per process; a thread that loses the race chains on this once.
    if (LoadWord(g_process.lBlockOpened) || InterlockedCompareExchange(&g_process.lBlockOpened, 1, 0) != 0)
        return LoadAcquire(g_process.block);
    bool created = false;
    const SessionSection section = OpenSessionSection(TIRVALE_BLOCK_NAME, sizeof(SharedBlock), false, &created);
    if (!section.view) return nullptr;
    SharedBlock *b = static_cast<SharedBlock *>(section.view);
    if (SharedBlock *other = CompareExchangePointer(&g_process.block, b, static_cast<SharedBlock *>(nullptr))) {
        CloseSessionSection(section);  // made by this process's controller meanwhile
        return other;
    }
    g_process.section = section;
    return b;
}

// Detach touches no shared field: the block outlives this process for every
// other process that has it open. When the process is ending, its other
// threads may have been stopped anywhere, holding locks: nothing is called
// then, and the platform frees the hook and the view itself.
void ProcessDetach(bool processEnding) {
    if (processEnding) return;
    TIRVALE_Uninstall();
    SharedBlock *block = g_process.block;
    g_process.block = nullptr;
    CloseShapes();
    if (block) CloseSessionSection(g_process.section);
    g_process.section = {};
    CloseSteering();
}

SharedBlock *ControllerBlock() {
    if (SharedBlock *b = LoadAcquire(g_process.block)) return b;
    bool created = false;
    const SessionSection section = OpenSessionSection(TIRVALE_BLOCK_NAME, sizeof(SharedBlock), true, &created);
    if (!section.view) return nullptr;
    SharedBlock *b = static_cast<SharedBlock *>(section.view);
    // A new section is all zero. Until it holds its first values another
    // process sees no window, so nothing captures meanwhile.
    if (created) InitialiseBlock(b);
    if (SharedBlock *other = CompareExchangePointer(&g_process.block, b, static_cast<SharedBlock *>(nullptr))) {
        // Another thread of this process opened it first: keep that view.
        CloseSessionSection(section);
        return other;
    }
    g_process.section = section;
    HoldShapes();
    return b;
}
