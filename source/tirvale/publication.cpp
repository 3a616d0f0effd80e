// The one owner of publication (publication.h).
#include "publication.h"

#include "cursor_capture.h"
#include "look_request.h"
#include "shape_memo.h"
#include "whole_shape.h"

#include <algorithm>
#include <cstring>

#if defined(TIRVALE_HOST_PLATFORM) || defined(TIRVALE_BENCH_SEAMS)
bool g_shapeMemoOff = false;
#endif

namespace {

// The capture lock is a word in the shared block, so it works across
// processes without a kernel object. Taking it never waits: a hook that finds
// a capture under way has nothing to add, since that capture sees the same
// desktop. The value is the tick count at which it was taken (bit 0 forced
// on, so it is never 0), and is the capture's ticket for its slot.
//
// The lock is read before the clock: its holder read its tick before it
// stored it, so this tick is not the earlier one. The age is still the
// distance between the two ticks either way round the clock, so that a lock
// that looks taken a little after now (a tick read elsewhere, a test's
// clock) counts as just taken, never as 49 days old.
LONG TryLockCapture(SharedBlock &b) {
    volatile LONG *word = reinterpret_cast<volatile LONG *>(&b.lCaptureLock);
    const LONG seen = LoadWord(b.lCaptureLock);
    const DWORD now = GetTickCount();
    const LONG mine = static_cast<LONG>(now | 1u);
    if (seen == 0) return InterlockedCompareExchange(word, mine, 0) == 0 ? mine : 0;
    if (TickDistance(now, static_cast<DWORD>(seen) & ~1u) < kCaptureLockStaleMs) return 0;
    // The holder died or stalls inside a capture: take the lock over. The
    // holder keeps its slot, which this capture never writes.
    return InterlockedCompareExchange(word, mine, seen) == seen ? mine : 0;
}

// Releases the lock if it is still ours, and says whether it was: a capture
// that stalled past the stale age may have lost it to another, whose lock it
// must not drop.
bool UnlockCapture(SharedBlock &b, LONG mine) {
    return InterlockedCompareExchange(reinterpret_cast<volatile LONG *>(&b.lCaptureLock), 0, mine) == mine;
}

// A message skipped while a capture was under way may have come with a
// change the capture does not see (it reads its own thread's cursor). The
// capture that held the lock makes up for it when it is done: the window
// under the pointer looks again now, or, after a report, at the re-arm.
void MakeUpForSkipped(SharedBlock &b, bool reported) {
    if (!LoadWord(b.fContended)) return;
    StoreWord(b.fContended, uint32_t{0});
    if (reported) {
        InterlockedExchange(Interlocked(b.fLookOwed), 1);
    } else {
        AskForLook(&b);
    }
}

void NoteSkipped(SharedBlock &b) {
    if (!LoadWord(b.fContended)) StoreWord(b.fContended, uint32_t{1});
}

// The hook posts only a message number that an application may own (WM_USER
// and above: its own ranges and registered messages). The block can be
// written by this user's processes alone, so this guards against a mistaken
// or hostile one of them using every other process as a relay for WM_CLOSE
// or WM_QUIT. Nothing is asked of the window's process: a window handle
// names a window only within its own session (the block is one per
// session, and so is the window it names), and a controller may well deny
// other processes the query access that asking would need.
bool MayPost(HWND hwnd, UINT msg) { return hwnd && msg >= WM_USER && msg <= 0xFFFF; }

// This process's view of the shape section: opened at its first need, and
// after a failure tried again no sooner than kSteeringRetryMs later.
uint8_t *ShapeSection() {
    if (uint8_t *view = LoadAcquire(g_process.shapes)) return view;
    const DWORD failed = LoadWord(g_process.dwShapesFailedTick);
    if (failed && GetTickCount() - (failed & ~1u) < kSteeringRetryMs) return nullptr;
    if (InterlockedCompareExchange(&g_process.lShapesBusy, 1, 0) != 0) return nullptr;
    uint8_t *view = LoadAcquire(g_process.shapes);
    if (!view) {
        bool created = false;
        const SessionSection section =
            OpenSessionSection(TIRVALE_SHAPES_NAME, size_t{kChangeSlots} * CURSOR_SHAPE_MAX_BYTES, true, &created);
        if (section.view) {
            g_process.shapesSection = section;
            view = static_cast<uint8_t *>(section.view);
            StoreRelease(g_process.shapes, view);
        } else {
            StoreWord(g_process.dwShapesFailedTick, static_cast<DWORD>(GetTickCount() | 1u));
        }
    }
    InterlockedExchange(&g_process.lShapesBusy, 0);
    return view;
}

// Where a slot's whole shape lies: in the slot, or apart in its room of the
// shape section (null when that cannot be had).
uint8_t *SlotShape(SharedBlock &b, uint32_t slot, bool apart) {
    if (!apart) return b.slots[slot].abShape;
    uint8_t *section = ShapeSection();
    return section ? section + size_t{slot} * CURSOR_SHAPE_MAX_BYTES : nullptr;
}

// The bytes of a whole shape a reader may copy from where it lies: its
// cbShape, which any process of the session can write, no further than the
// room it lies in (past a slot's room are the next slot's record and shape,
// or the end of the block).
size_t ShapeBytesIn(const uint8_t *shape, bool apart) {
    return std::min(TIRVALE_ShapeCopyBytes(shape), apart ? size_t{CURSOR_SHAPE_MAX_BYTES} : kSlotShapeBytes);
}

// What a capture holds: its lock (0 for a test's capture without one), the
// slot it alone writes, and the publication it read when it claimed it.
struct Ticket {
    LONG lock;  // the claim's value: the lock, or for a test's capture a tick
    bool locked;
    uint32_t slot;
    uint32_t seen;
};

// Claims a slot that is not the published one and that no other capture
// writes; a claim past kSlotReclaimMs is taken back. False when every slot
// is taken: the capture is then skipped.
bool ClaimSlot(SharedBlock &b, LONG lock, Ticket *ticket) {
    // A test's capture holds no lock; its claim is a value no lock has.
    const LONG mine = lock ? lock : 2;
    DWORD now = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) now = GetTickCount();
        for (uint32_t i = 0; i < kChangeSlots; ++i) {
            if (i == PublishedSlot(LoadPublication(b))) continue;
            const uint32_t owner = LoadWord(b.adwSlotOwner[i]);
            const bool takeable =
                pass == 0 ? owner == 0 : owner != 0 && TickDistance(now, owner & ~1u) >= kSlotReclaimMs;
            if (!takeable) continue;
            if (InterlockedCompareExchange(Interlocked(b.adwSlotOwner[i]), mine, static_cast<LONG>(owner)) !=
                static_cast<LONG>(owner))
                continue;
            // Its last owner may have published it and let it go since the
            // test above: a published slot is not to be written.
            const uint32_t seen = LoadSeqCst(b.dwPublication);
            if (PublishedSlot(seen) == i) {
                InterlockedCompareExchange(Interlocked(b.adwSlotOwner[i]), 0, mine);
                continue;
            }
            *ticket = {mine, lock != 0, i, seen};
            return true;
        }
    }
    return false;
}

void ReleaseSlot(SharedBlock &b, const Ticket &t) {
    InterlockedCompareExchange(Interlocked(b.adwSlotOwner[t.slot]), 0, t.lock);
}

// What a reported capture replaced, to put back when its notification cannot
// be delivered: the change then stays to be reported.
struct ReportUndo {
    uint16_t wLastChecksum;
    uint32_t fHiddenReported;
    uint32_t dwPublication;  // the publication the report made
};

// Puts back what a report replaced, and has the next capture report whatever
// it finds: the controller was never told of this one. Only while that
// report is still the last publication and the watch still disarmed: a
// controller that took the change meanwhile (TIRVALE_TakeChange re-arms),
// and a report made since, which is disarmed and on its way, must stand.
void PutBack(SharedBlock &b, const ReportUndo &undo) {
    if (LoadSeqCst(b.dwPublication) != undo.dwPublication || LoadSeqCst(b.fArmed)) return;
    StoreWord(b.wLastChecksum, undo.wLastChecksum);
    StoreWord(b.fHiddenReported, undo.fHiddenReported);
    StoreWord(b.fReportNext, uint32_t{1});
    InterlockedCompareExchange(Interlocked(b.fArmed), 1, 0);
}

// The capture into the ticket's slot; a shape too large for the slot goes on
// in the slot's room of the shape section.
struct LargerRoom {
    SharedBlock *block;
    uint32_t slot;
};
uint8_t *GiveLargerRoom(void *context) {
    const LargerRoom &r = *static_cast<const LargerRoom *>(context);
    return SlotShape(*r.block, r.slot, true);
}

Capture CaptureInto(SharedBlock &b, const Ticket &t, HCURSOR cursor, Captured *got, bool *apart) {
    ChangeSlot &slot = b.slots[t.slot];
    LargerRoom larger = {&b, t.slot};
    const ShapeRoom room = {slot.abShape, kSlotShapeBytes, GiveLargerRoom, &larger};
    const Capture c = CaptureCursor(cursor, slot.record, room, got);
    *apart = c == Capture::kRead && got->shapeInLarger;
    return c;
}

// Whether the slot's change is the one published, byte for byte. The
// published slot is shared with every process of the session, so its sizes
// are bounded before they are used.
bool SameAsPublished(SharedBlock &b, const Ticket &t, const Captured &got, bool apart) {
    const uint32_t published = PublishedSlot(t.seen);
    const CursorRecord &theirs = b.slots[published].record;
    const CursorRecord &mine = b.slots[t.slot].record;
    const size_t cbRecord = TIRVALE_RecordCopyBytes(&theirs);
    if (cbRecord != got.cbRecord || std::memcmp(&theirs, &mine, cbRecord) != 0) return false;
    if ((LoadWord(b.afSlotShapeApart[published]) != 0) != apart) return false;
    const uint8_t *theirShape = SlotShape(b, published, apart);
    const uint8_t *myShape = SlotShape(b, t.slot, apart);
    if (!theirShape || !myShape || ShapeBytesIn(theirShape, apart) != got.cbShape) return false;
    return std::memcmp(theirShape, myShape, got.cbShape) == 0;
}

// Publishes the ticket's slot: only while the lock is still the ticket's,
// only when the watch is armed (disarm: taken in one interlocked step, so
// of two captures one reports), and only when nobody published since the
// slot was claimed. Then the record is copied to the address controllers
// have, cbRecord last.
bool Publish(SharedBlock &b, const Ticket &t, const Captured &got, bool apart, bool hidden, bool disarm,
             ReportUndo *undo) {
    if (t.locked && LoadWord(b.lCaptureLock) != t.lock) return false;
    if (disarm && InterlockedCompareExchange(Interlocked(b.fArmed), 0, 1) != 1) return false;
    StoreWord(b.afSlotShapeApart[t.slot], uint32_t{apart});
    const uint32_t next = ((PublicationCount(t.seen) + 1u) << 2) | t.slot;
    if (InterlockedCompareExchange(Interlocked(b.dwPublication), static_cast<LONG>(next), static_cast<LONG>(t.seen)) !=
        static_cast<LONG>(t.seen)) {
        // Another capture published first, and the watch was re-armed since:
        // this one reports nothing, and leaves it armed.
        if (disarm) StoreRelease(b.fArmed, uint32_t{1});
        return false;
    }
    if (undo) *undo = {LoadWord(b.wLastChecksum), LoadWord(b.fHiddenReported), next};
    // A cursor without a mask keeps the checksum in force.
    if (got.hasMask || hidden) StoreWord(b.wLastChecksum, got.checksum);
    StoreWord(b.fHiddenReported, uint32_t{hidden});
    StoreWord(b.fReportNext, uint32_t{0});
    const uint8_t *from = reinterpret_cast<const uint8_t *>(&b.slots[t.slot].record);
    uint8_t *to = reinterpret_cast<uint8_t *>(&b.cursorRecord);
    std::memcpy(to + 2, from + 2, got.cbRecord - 2u);
    StoreRelease(b.cursorRecord.cbRecord, got.cbRecord);
    return true;
}

void SawCursor(SharedBlock &b) {
    if (LoadWord(b.dwNoCursorProcess)) StoreWord(b.dwNoCursorProcess, uint32_t{0});
}

// No cursor in force, or one that cannot be read. The first capture without
// a cursor in a process proves nothing (a thread may not have set one yet);
// the second in a row in the same process means the pointer really is
// hidden, and is reported once as a record with neither flag and a shape
// with no frames. certain: the display count says it is hidden.
int PublishNoCursor(SharedBlock &b, const Ticket &t, bool certain, bool disarm, ReportUndo *undo) {
    ForgetShape();
    const DWORD self = GetCurrentProcessId();
    if (!certain && LoadWord(b.dwNoCursorProcess) != self) {
        StoreWord(b.dwNoCursorProcess, uint32_t{self});
        return 0;
    }
    // Reported already, unless a controller asks to be told.
    if (HiddenPointerReported(b)) return 0;
    Captured got;
    ChangeSlot &slot = b.slots[t.slot];
    CaptureHidden(slot.record, slot.abShape, &got);
    return Publish(b, t, got, false, true, disarm, undo) ? 1 : 0;
}

// Captures into the ticket's slot and publishes a change. 1 when published.
int CaptureClaimed(SharedBlock &b, const Ticket &t, HCURSOR cursor, bool hidden, bool fromAfar, bool disarm,
                   ReportUndo *undo) {
    if (hidden) return PublishNoCursor(b, t, true, disarm, undo);
    Captured got;
    bool apart = false;
    const Capture c = CaptureInto(b, t, cursor, &got, &apart);
    if (c == Capture::kNoCursor && !fromAfar) return PublishNoCursor(b, t, false, disarm, undo);
    // A size or bits that could not be read make a record nobody can rebuild
    // (or an invisible cursor); reported, it would stand until the shape
    // changes again. Such a capture counts as no change, and the next
    // message tries again. Under Wine a read from afar fails for every
    // cursor of another process (error 1402), which says nothing of a
    // hidden pointer.
    if (c != Capture::kRead) {
        ForgetShape();
        return 0;
    }
    SawCursor(b);
    // Remembered for the publication compared with, or made: one made
    // since, by a capture that took a stalled one's lock over, may be
    // another shape.
    if (!ReportForced(b) && SameAsPublished(b, t, got, apart)) {
        RememberShape(cursor, static_cast<DWORD>(t.lock), PublicationCount(t.seen));
        return 0;
    }
    if (!Publish(b, t, got, apart, false, disarm, undo)) {
        ForgetShape();
        return 0;
    }
    RememberShape(cursor, static_cast<DWORD>(t.lock), PublicationCount((PublicationCount(t.seen) + 1u) << 2));
    return 1;
}

int CaptureAndPublish(SharedBlock &b, LONG lock, HCURSOR cursor, bool hidden, bool fromAfar, bool disarm,
                      ReportUndo *undo) {
    Ticket t;
    if (!ClaimSlot(b, lock, &t)) return 0;
    const int published = CaptureClaimed(b, t, cursor, hidden, fromAfar, disarm, undo);
    ReleaseSlot(b, t);
    return published;
}

// What TakeChange copies where the shape lies in the shape section and that
// cannot be had here: a shape with no frames that says it was cut, which
// tells a reader to take the record (as for a cursor the form cannot carry).
const CursorShapeHeader kShapeNotHere = {
    CURSOR_SHAPE_MAGIC, CURSOR_SHAPE_HEADER_BYTES, 0, CSF_FRAMES_CUT, 0, 1, 0, {0, 0, 0}};

}  // namespace

bool LookAndReport(SharedBlock &b, const Steering &steering, HCURSOR cursor, bool hidden, bool fromAfar) {
    const LONG lock = TryLockCapture(b);
    if (!lock) {
        NoteSkipped(b);
        return false;
    }
    // Tested under the lock: another capture may have reported a change
    // (and disarmed) since the hook's first test, and nothing is published
    // between a notification and the re-arm.
    ReportUndo undo;
    if (!LoadAcquire(b.fArmed) || !LoadWord(b.hwndNotify) ||
        !CaptureAndPublish(b, lock, cursor, hidden, fromAfar, true, &undo)) {
        if (UnlockCapture(b, lock)) MakeUpForSkipped(b, false);
        return true;
    }
    // Where the steering section says, never where the block says: the
    // block is writable by processes below the controller's level.
    const HWND hwnd = WordHandle(LoadWord(steering.hwndNotify));
    const UINT msg = LoadAcquire(steering.uNotifyMsg);
    // The publication was this capture's (it disarmed in the same step), so
    // the report is this capture's to make even if the lock was taken over
    // since: the capture that took it over finds the watch disarmed.
    if (UnlockCapture(b, lock)) MakeUpForSkipped(b, true);
    // Posted, never sent: the hook does not wait for the controlling window.
    if (MayPost(hwnd, msg) && PostMessageA(hwnd, msg, 0, 0)) {
        if (LoadWord(b.dwPostFailedTick)) StoreWord(b.dwPostFailedTick, uint32_t{0});
        return true;
    }
    // Not delivered (a full queue, a window that filters it, any other
    // failure). While the window lives the change is put back, to be
    // reported at a later message after kPostRetryMs; a window that is gone,
    // or a message it may not be sent, leaves the watch disarmed until a
    // controller re-arms it.
    if (!MayPost(hwnd, msg) || !IsWindow(hwnd)) return true;
    StoreWord(b.dwPostFailedTick, static_cast<uint32_t>(GetTickCount() | 1u));
    PutBack(b, undo);
    return true;
}

void Arm(SharedBlock &b) {
    // Interlocked, and armed before the look owed is taken: a message that
    // found the watch disarmed tests it again after its mark (OweLook).
    InterlockedExchange(Interlocked(b.fArmed), 1);
    // Mouse input went by while the change was held: a change may have come
    // with it, and the pointer may rest now, so no event would report it.
    if (LoadSeqCst(b.fLookOwed) && InterlockedExchange(Interlocked(b.fLookOwed), 0)) AskForLook(&b);
}

const uint8_t *PublishedShapeBytes(SharedBlock &b) {
    const uint32_t slot = PublishedSlot(LoadPublication(b));
    return SlotShape(b, slot, LoadWord(b.afSlotShapeApart[slot]) != 0);
}

uint32_t TakeChange(SharedBlock &b, void *record, size_t recordRoom, DWORD *recordBytes, void *shape,
                    size_t shapeRoom, DWORD *shapeBytes) {
    uint32_t publication = LoadPublication(b);
    // A publication needs the watch armed and disarms it, so at most one
    // can come between two reads here, unless another thread re-arms.
    for (int attempt = 0;; ++attempt) {
        const uint32_t slot = PublishedSlot(publication);
        const CursorRecord &rec = b.slots[slot].record;
        const size_t cbRecord = TIRVALE_RecordCopyBytes(&rec);
        if (record) std::memcpy(record, &rec, std::min(cbRecord, recordRoom));
        if (recordBytes) *recordBytes = static_cast<DWORD>(cbRecord);
        size_t cbShape = 0;
        if (shape || shapeBytes) {
            const bool apart = LoadWord(b.afSlotShapeApart[slot]) != 0;
            const uint8_t *from = SlotShape(b, slot, apart);
            cbShape = from ? ShapeBytesIn(from, apart) : sizeof kShapeNotHere;
            if (!from) from = reinterpret_cast<const uint8_t *>(&kShapeNotHere);
            if (shape) std::memcpy(shape, from, std::min(cbShape, shapeRoom));
        }
        if (shapeBytes) *shapeBytes = static_cast<DWORD>(cbShape);
        const uint32_t after = LoadPublication(b);
        if (after == publication || attempt == 3) break;
        publication = after;
    }
    Arm(b);
    return PublicationCount(publication);
}

void InitialisePublication(SharedBlock &b) {
    WriteHiddenShape(b.slots[0].abShape);
    b.dwPublication = 0;
}

void HoldShapes() {
    if (!g_process.shapesHold.mapping)
        g_process.shapesHold = HoldSessionSection(TIRVALE_SHAPES_NAME, size_t{kChangeSlots} * CURSOR_SHAPE_MAX_BYTES);
}

void CloseShapes() {
    if (g_process.shapes) CloseSessionSection(g_process.shapesSection);
    g_process.shapes = nullptr;
    g_process.shapesSection = {};
    CloseSessionSection(g_process.shapesHold);
    g_process.shapesHold = {};
}

int CaptureCursorShape(SharedBlock &b, HCURSOR cursor) { return CaptureAndPublish(b, 0, cursor, false, false, false, nullptr); }

int CaptureHiddenPointer(SharedBlock &b) { return CaptureAndPublish(b, 0, nullptr, true, false, false, nullptr); }
