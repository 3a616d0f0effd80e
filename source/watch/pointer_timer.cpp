// The pointer's position as it moves (config.onPointerMove): read on the
// hook thread at each tick of its timer, and told coalesced, the newest
// replacing one not yet told.
#include "watch_impl.h"

namespace tirvale {

using namespace watch_detail;

void CursorWatch::Impl::OnPointerTimer() {
    POINT p;
    if (!GetCursorPos(&p) || (p.x == lastPointer.x && p.y == lastPointer.y)) return;
    lastPointer = p;
    bool post = false;
    {
        Hold hold(lock);
        movePointer = p;
        movePending = true;
        post = !deliverPosted;
        deliverPosted = true;
    }
    if (post) PostMessageW(deliveryWindow, kDeliverMsg, 0, 0);
}

}  // namespace tirvale
