// State shared by every process of the session that has the library loaded,
// and the state each process keeps for itself. Internal to the library.
#pragma once

#include "platform/session_section.h"
#include "platform/shared_words.h"
#include "platform/win_ops.h"

#include <tirvale/tirvale.h>

#include <cstddef>
#include <cstdint>

// One copy of this block per interactive session, in a named section that
// only this user's processes at ordinary integrity or above can open
// (session_section.h); every process of the session that loads the DLL maps
// it. The 32-bit and the 64-bit DLL map the same block, so its layout has no
// pointer-sized field: a window handle is kept in its 32 significant bits,
// which is how the platform passes handles between the two architectures.
//
// Fields are whole words, read and written without a lock: a reader sees a
// store either before or after it, never half of one. What changes as a unit
// (a change: its record and its whole shape) is written into a slot that
// one capture alone owns and is published by naming the slot in one word
// (publication.h).

// How long a look posted to a thread counts as on its way there. A thread
// that retrieves it sooner frees its slot at once; one that never does (busy
// peeking without removing, a modal loop that takes only its timer, a
// process the hook cannot reach) is asked again after this long, so at most
// one look a few seconds waits in any queue.
constexpr DWORD kLookInFlightMs = 3000;
constexpr size_t kLooksInFlight = 8;

// A look on its way to a thread: the thread's id (0: the slot is free) and
// the tick at which it was posted (bit 0 set).
struct LookInFlight {
    uint32_t dwThread;
    uint32_t dwPostedTick;
};

// Where a change is written: three slots, so that the slot published last
// and one that a stalled capture may still be writing leave one for the
// capture that took the stalled one's lock over. A whole shape that fits in
// kSlotShapeBytes lies in the slot; a larger one in the slot's room of the
// shape section (publication.h), which only a process that writes or reads
// such a shape maps.
constexpr uint32_t kChangeSlots = 3;
constexpr size_t kSlotShapeBytes = 0x18000;  // 96 KiB: a 128 x 128 colour cursor and more

struct ChangeSlot {
    CursorRecord record;
    uint8_t abShape[kSlotShapeBytes];
};

struct SharedBlock {
    // Written by TIRVALE_Initialize (controlling thread); read by the hook.
    // While 0 no capture runs. Only a sign that a controller is set: the
    // window a notification goes to is the steering section's (Steering).
    uint32_t hwndNotify;
    // Written by TIRVALE_Initialize after hwndNotify, as the steering
    // section's copy is; the post takes the steering section's.
    uint32_t uNotifyMsg;
    // 1: the next change is reported. Set by TIRVALE_Enable and
    // TIRVALE_TakeChange, taken (1 to 0, interlocked) by the capture that
    // publishes, so that of two captures only one reports, and a re-arm in
    // answer to the message stands.
    uint32_t fArmed;
    // The record of the change published last, at the address that
    // TIRVALE_CursorCapture hands out: copied from its slot by the capture
    // that published it, once the publication was its own. Read by
    // controllers between a notification and TIRVALE_Enable.
    CursorRecord cursorRecord;
    // Mask checksum of the last change published (the empty mask's for the
    // hidden pointer). Never reset; informational.
    uint16_t wLastChecksum;
    uint16_t wReserved;
    // Capture lock: 0 when free, else the tick count at which a capture took
    // it (never 0), which is also that capture's ticket. A hook that finds it
    // taken chains on without waiting; a value older than kCaptureLockStaleMs
    // is taken over, so a process that died inside a capture cannot stop
    // capture for good.
    int32_t lCaptureLock;
    // The process whose last capture found no cursor, 0 once a cursor has
    // been seen since. The first such capture only sets this; the next one in
    // the same process reports a hidden pointer. Counting per process keeps a
    // pointer that crosses two fresh processes with one event each (each
    // before its thread has set a cursor) from passing for a hidden one.
    uint32_t dwNoCursorProcess;
    // 1 while the last report was the hidden pointer: a pointer that is still
    // hidden has nothing to report (HiddenPointerReported, shape_memo.h).
    uint32_t fHiddenReported;
    // 1: the next capture reports whatever it finds, even the shape last
    // published (ReportForced, shape_memo.h). Set by TIRVALE_Initialize with
    // a window, so that a new controller is told the shape in force even
    // when an earlier one was told it already, and by a report whose
    // notification could not be delivered, which nobody was told of. Cleared
    // by the capture that reports.
    uint32_t fReportNext;
    // 1: a hook saw mouse input while the watch was disarmed, so a change
    // may have gone by unseen. Re-arming clears it and asks the window
    // under the pointer to look again. The hook marks it and then tests
    // fArmed again; a re-arm arms and then takes the mark: all four with
    // interlocked operations, so that of a message and a re-arm that
    // cross, one side always sees the other (OweLook).
    uint32_t fLookOwed;
    // 1: a hook skipped a message because a capture was under way. Its
    // thread's cursor may differ from the one being captured (GetCursor
    // answers for the calling thread), so the capture that held the lock
    // has the window under the pointer look again once it is done, or, when
    // it reported, leaves a look owed for the re-arm.
    uint32_t fContended;
    // The tick count (bit 0 set, so never 0) of the last notification that
    // could not be posted to a window that still exists (a full queue, a
    // window that filters the message); 0 after a post that worked. Such a
    // change is put back, and captures wait kPostRetryMs between attempts,
    // so that a window that keeps refusing costs a few captures a second.
    uint32_t dwPostFailedTick;
    // The publication: the count of changes published (bits 2 and up) and
    // the slot that holds the last one (bits 0 and 1). Changed only by a
    // compare-and-swap from the value a capture read when it claimed its
    // slot, so that of captures that overlap (a stalled one and the one that
    // took its lock over) at most one publishes, and each only its own slot.
    uint32_t dwPublication;

    // ---- Steering (steering.cpp) ----
    // The integrity level of the controller that last called Initialize,
    // which names its steering section. Any process that writes the block
    // can change it, but a hook trusts a steering section only if it is
    // labelled at this level or above and at its own level or above, so
    // pointing it elsewhere steers nothing a writer could not post itself.
    uint32_t dwSteeringLevel;

    // ---- The look rule (look_request.cpp) ----
    // At most one look on its way to each thread. Claimed by whoever posts
    // a look (a re-arm, a hook making up for a skipped message,
    // TIRVALE_RequestLook) with an interlocked exchange, and freed by the
    // hook in that thread when the thread takes the look out of its queue.
    // A slot is only a throttle: a lost race costs one look too many or one
    // look too few for kLookInFlightMs, never a look for good.
    LookInFlight looksInFlight[kLooksInFlight];
    // The window that took the last mouse message in a thread the hook runs
    // in, if that message came with a button held, else 0; written by the
    // hook only when it differs (NoteMouseWindow). While a button is held it
    // is the window the mouse input goes to: the look rule asks it, not the
    // window under the pointer (under Wine the window the button went down
    // in gets the input until the release, with or without a capture).
    uint32_t hwndMouse;

    // ---- The change slots (publication.cpp) ----
    // The ticket of the capture that writes each slot, 0 when none does; a
    // slot is written only by the capture whose ticket it holds, and only
    // while it is not the published one.
    uint32_t adwSlotOwner[kChangeSlots];
    // 1 when the slot's whole shape lies in the shape section, not in the
    // slot. Written by the slot's owner before it publishes.
    uint32_t afSlotShapeApart[kChangeSlots];
    uint32_t dwSlotsReserved;
    ChangeSlot slots[kChangeSlots];
};

static_assert(offsetof(SharedBlock, cursorRecord) == 12, "the record where controllers have it mapped");
static_assert(offsetof(SharedBlock, wLastChecksum) == 12 + CURSOR_RECORD_BYTES, "checksum after the record");
static_assert(offsetof(SharedBlock, lCaptureLock) == 12 + CURSOR_RECORD_BYTES + 4, "lock after the checksum");
static_assert(offsetof(SharedBlock, dwSteeringLevel) == 12 + CURSOR_RECORD_BYTES + 4 + 8 * 4, "steering after the words");
static_assert(offsetof(SharedBlock, looksInFlight) == 12 + CURSOR_RECORD_BYTES + 4 + 9 * 4, "looks after the steering");
static_assert(offsetof(SharedBlock, slots) ==
                  12 + CURSOR_RECORD_BYTES + 4 + 9 * 4 + kLooksInFlight * 8 + 4 + (2 * kChangeSlots + 1) * 4,
              "no padding anywhere: the same layout on both architectures");
static_assert(offsetof(SharedBlock, slots) % 4 == 0, "slots start on a word boundary");
static_assert(sizeof(SharedBlock) == offsetof(SharedBlock, slots) + kChangeSlots * sizeof(ChangeSlot),
              "the slots end the block");
static_assert(sizeof(SharedBlock) <= 0x100000, "a process that keeps to small shapes maps at most 1 MiB");

// What steers a notification: the window it is posted to and its number.
// Kept out of the block, in a section of its own labelled at the integrity
// level of the controller that writes it (OpenLabelledSection): the kernel
// lets no process below that level write it, so a process that may write
// the block (and the record) cannot make an elevated controller's hooks, in
// elevated processes, post a common control's message to an elevated
// window. Written by TIRVALE_Initialize, window first; read by the hook for
// the post.
struct Steering {
    uint32_t hwndNotify;
    uint32_t uNotifyMsg;
};
static_assert(sizeof(Steering) == 8, "the same on both architectures");

// The steering section's name, followed by -LEVEL in hex: one per
// integrity level, so that an elevated controller never finds the section
// that a medium one left (which it could not trust) under its own name.
#define TIRVALE_STEERING_NAME L"tirvale-steer-2"

// The block's name in the session's namespace. The number is the layout's:
// a DLL with another layout must never map this one.
#define TIRVALE_BLOCK_NAME L"tirvale-block-4"

// The section of the large whole shapes: one room of CURSOR_SHAPE_MAX_BYTES
// for each change slot, mapped by a process only once it writes or reads a
// shape larger than kSlotShapeBytes.
#define TIRVALE_SHAPES_NAME L"tirvale-shapes-4"

// A capture normally takes well under a millisecond; one that holds the
// lock this long has died or been suspended.
constexpr DWORD kCaptureLockStaleMs = 500;

// How long captures wait after a notification that could not be posted.
constexpr DWORD kPostRetryMs = 100;

// How long a hook waits before it tries again to open a steering section it
// could not have.
constexpr DWORD kSteeringRetryMs = 1000;

// The distance between two ticks either way round the clock: a tick read a
// moment later on another thread counts as close, not as 49 days away.
inline DWORD TickDistance(DWORD a, DWORD b) {
    const DWORD ahead = a - b;
    return ahead < 0x80000000u ? ahead : 0u - ahead;
}

// A 32-bit word of the block, for the platform's interlocked operations.
inline volatile LONG *Interlocked(uint32_t &word) { return reinterpret_cast<volatile LONG *>(&word); }

// Window handles in the block: the 32 significant bits, sign-extended back,
// as the platform converts handles between the architectures.
inline uint32_t HandleWord(HWND hwnd) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)); }
inline HWND WordHandle(uint32_t word) {
    return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(word)));
}

// Per-process state, in ordinary data: each process has its own copy. All
// zero when the library is loaded, so that it takes no room in the image.
struct ProcessState {
    HINSTANCE hInstDll;  // stored at process attach, handed to SetWindowsHookExA
    HHOOK hHook;         // non-null only in the process whose install succeeded
    // This process's view of the session's block; null where the block
    // cannot be had, and then the hook only chains.
    SharedBlock *block;
    SessionSection section;
    // 1 once this process has tried to open the block: the first message the
    // hook sees opens it, outside DllMain, where the security checks may
    // load libraries; a process that cannot have it does not try again.
    LONG lBlockOpened;
    // The look message's number, registered by this process at its first
    // need. Kept here, not in the block: a number any process can write must
    // not decide what Enable posts or what the hook hides.
    UINT uLookMsg;
    // The shape memo (shape_memo.h): the cursor handle of this process's
    // last full capture, the publication count after it and the tick at
    // which it began.
    HCURSOR hLastCursor;
    uint32_t dwLastPublication;
    uint32_t dwLastShapeTick;
    // This process's integrity level, read at its first need (0 before).
    DWORD dwIntegrity;
    // The controller's own steering section, made or opened at its own level
    // by its first Initialize; fSteeringRefused once that failed (a lesser
    // process made one of that name first), which Install then reports.
    Steering *ownSteering;
    SessionSection ownSteeringSection;
    bool fSteeringRefused;
    // The steering sections the hook has opened in this process, one per
    // level the block has named, read-only and kept until the process
    // detaches (a view another thread may be reading is never unmapped).
    // A level whose section could not be had is tried again after
    // kSteeringRetryMs. lSteeringBusy: one thread opens at a time; another
    // meanwhile finds no steering and chains.
    struct SteeringView {
        DWORD level;
        const Steering *view;
        SessionSection section;
        DWORD dwFailedTick;  // bit 0 set; 0: not failed
    } steeringViews[4];
    LONG lSteeringBusy;
    // Calls of the hook in this process that have come back from the rest of
    // the chain. Every installing process adds the hook to the chain once
    // more, and the copies run nested, each chaining before it looks: a count
    // that moved while one copy was chaining says that a copy further down
    // has already seen this event. Plain and unlocked: threads of one process
    // seldom take mouse input at the same moment, and a miscount only costs
    // one look at one event.
    uint32_t cHookReturns;
    // This process's view of the shape section (publication.cpp), opened at
    // the first large shape it writes or reads; null before, and where it
    // cannot be had, which is then tried again after kSteeringRetryMs.
    // lShapesBusy: one thread opens at a time.
    uint8_t *shapes;
    SessionSection shapesSection;
    LONG lShapesBusy;
    DWORD dwShapesFailedTick;  // bit 0 set; 0: not failed
    // A controller's hold on the shape section (HoldShapes): a handle, no
    // view.
    SessionSection shapesHold;
};

extern ProcessState g_process;

// The block as the image would have initialised it: what a new section is
// given by the process that made it.
void InitialiseBlock(SharedBlock *block);

// Process attach and detach, called by DllMain (and by host tests).
// processEnding: the process is exiting, and other threads may have been
// stopped anywhere; nothing but this process's own memory is touched then.
void ProcessAttach(HINSTANCE hInstDll);
void ProcessDetach(bool processEnding);

// This process's block, opened (by a controlling application: made) now if
// it was not open yet; null when it cannot be had.
SharedBlock *ControllerBlock();
// The block as the hook has it: opened at the hook's first message in this
// process; null where it cannot be had.
SharedBlock *HookBlock();
