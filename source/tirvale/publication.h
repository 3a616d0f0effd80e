// The one owner of publication (publication.cpp): the capture lock, the
// change slots and which one is published, the publication count, arming,
// the notification and the put-back of one that could not be posted.
//
// A capture takes the lock, which is its ticket, and claims a slot that is
// neither the published one nor another capture's. The capture (a pure
// reader, cursor_capture.h) writes the record and the whole shape into that
// slot alone. Publication is one compare-and-swap of dwPublication, from
// the value read when the slot was claimed to the next count naming the
// slot: it fails when anyone published in between, so of a capture that
// stalled past the lock's stale age and the one that took its lock over,
// at most one publishes, and each only a slot no one else writes. A reader
// copies the slot that the word names and reads the word again: the slot
// named is never written while it is named.
#pragma once

#include "shared_block.h"

// The count of changes published so far, and the slot of the last one.
inline uint32_t PublicationCount(uint32_t publication) { return publication >> 2; }
inline uint32_t PublishedSlot(uint32_t publication) {
    // Any process of the session may write the word: a slot that does not
    // exist reads as the first.
    const uint32_t slot = publication & 3u;
    return slot < kChangeSlots ? slot : 0u;
}
inline uint32_t LoadPublication(const SharedBlock &b) { return LoadAcquire(b.dwPublication); }

// A claim on a slot older than this belongs to a capture that died or was
// stopped, and the slot is taken back. A capture that resumes later than
// this may write into a slot published since; it is still a whole record
// and shape of some cursor, and readers validate what they copy.
constexpr DWORD kSlotReclaimMs = 10000;

// What the hook asks for: capture cursor (or, with hidden, the hidden
// pointer) and, when it is a change and the watch is armed, publish it,
// disarm and tell the controller through steering. fromAfar: a cursor of
// another process, read by the controller, whose failure to read says
// nothing about the pointer being hidden. False when another capture held
// the lock: the caller's message is then looked at again once it is done.
bool LookAndReport(SharedBlock &block, const Steering &steering, HCURSOR cursor, bool hidden, bool fromAfar);

// Arms the watch: the next change is reported; when mouse input went by
// while it was disarmed, the window under the pointer is asked to look.
void Arm(SharedBlock &block);

// Copies the change published last: its record (at most recordRoom bytes of
// its TIRVALE_RecordCopyBytes, none when record is null) and its whole
// shape (likewise, of TIRVALE_ShapeCopyBytes), read again until the
// publication held across the copy; then arms. *recordBytes and
// *shapeBytes, when given, receive the sizes the parts have. Returns the
// publication count of what was copied.
uint32_t TakeChange(SharedBlock &block, void *record, size_t recordRoom, DWORD *recordBytes, void *shape,
                    size_t shapeRoom, DWORD *shapeBytes);

// The shape published last, where this process can read it: null when it
// lies in the shape section and that cannot be had.
const uint8_t *PublishedShapeBytes(SharedBlock &block);

// A new block: the hidden pointer published, count 0, every slot free.
void InitialisePublication(SharedBlock &block);
// A controller (any process that steers the watch) holds the shape section
// open, unmapped, from its first use of the block: a large shape it is told
// of stays there even when the process that captured it is gone before the
// controller takes it.
void HoldShapes();
// Unmaps this process's view of the shape section and lets its hold go, at
// detach.
void CloseShapes();

// For tests: capture and publish without the lock, arming or notification.
// 1 when it was a change and is published, 0 when it was none or could not
// be read.
int CaptureCursorShape(SharedBlock &block, HCURSOR cursor);
int CaptureHiddenPointer(SharedBlock &block);
