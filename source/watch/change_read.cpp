// Taking a change the DLL published, on the hook thread, when its notify
// message comes: a checked copy of the record and the whole shape, queued
// for the callbacks.
#include "watch_impl.h"

#include <utility>

namespace tirvale {

// Any process of the desktop can post the notify message, and any
// process that loads the DLL can write the record: a notification is
// taken only when the block published a change since the last one taken
// and none is being written (an odd sequence), and the copy only when
// the sequence held while it was read. A refused notification re-arms
// nothing: a real publication brings its own.
void CursorWatch::Impl::OnNotify() {
    if (!installed) return;
    const DWORD sequence = dll.ChangeSequence();
    if ((sequence & 1u) || sequence == lastSequence) {
        ++refused;
        return;
    }
    const CursorRecord *shared = dll.CursorCapture();
    const size_t bytes = TIRVALE_RecordCopyBytes(shared);
    const uint8_t *from = reinterpret_cast<const uint8_t *>(shared);
    Event event;
    event.record.assign(from, from + bytes);
    if (dll.ShapeCapture) {
        const uint8_t *shape = reinterpret_cast<const uint8_t *>(dll.ShapeCapture());
        if (shape) event.shape.assign(shape, shape + TIRVALE_ShapeCopyBytes(shape));
    }
    if (dll.ChangeSequence() != sequence) {
        ++refused;
        return;
    }
    lastSequence = sequence;
    // Re-armed as soon as the copy is ours: the callbacks run elsewhere,
    // and the next change may come while they do.
    dll.Enable();
    event.tick = GetTickCount();
    if (!GetCursorPos(&event.pointer)) event.pointer = POINT{0, 0};
    Queue(std::move(event));
}

}  // namespace tirvale
