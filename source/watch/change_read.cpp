// Taking a change the DLL published, on the hook thread, when its notify
// message comes: a checked copy of the record and the whole shape, queued
// for the callbacks.
#include "watch_impl.h"

#include <algorithm>
#include <utility>

namespace tirvale {

// Any process of the desktop can post the notify message: a notification
// is taken only when TIRVALE_TakeChange hands a publication count not taken
// before. The DLL copies the record and the whole shape of one publication
// and re-arms in the same call, as soon as the copy is ours: the callbacks
// run elsewhere, and the next change may come while they do.
void CursorWatch::Impl::OnNotify() {
    if (!installed) return;
    if (!takenRecord) takenRecord.reset(new uint8_t[CURSOR_RECORD_BYTES]);
    if (!takenShape) takenShape.reset(new uint8_t[CURSOR_SHAPE_MAX_BYTES]);
    DWORD recordBytes = 0, shapeBytes = 0;
    const DWORD publication = dll.TakeChange(takenRecord.get(), CURSOR_RECORD_BYTES, &recordBytes, takenShape.get(),
                                             CURSOR_SHAPE_MAX_BYTES, &shapeBytes);
    if (publication == lastPublication) {
        ++refused;
        return;
    }
    lastPublication = publication;
    Event event;
    event.record.assign(takenRecord.get(), takenRecord.get() + std::min<DWORD>(recordBytes, CURSOR_RECORD_BYTES));
    event.shape.assign(takenShape.get(), takenShape.get() + std::min<DWORD>(shapeBytes, CURSOR_SHAPE_MAX_BYTES));
    event.tick = GetTickCount();
    if (!GetCursorPos(&event.pointer)) event.pointer = POINT{0, 0};
    Queue(std::move(event));
}

}  // namespace tirvale
