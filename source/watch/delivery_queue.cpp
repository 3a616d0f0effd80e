// The delivering side: the queue the hook thread fills, and the drain that
// hands each change to the application's callbacks on the thread it chose
// (the starting thread's loop, or the watch's own delivery thread).
#include "watch_impl.h"

#include <iterator>
#include <utility>

namespace tirvale {

using namespace watch_detail;

void CursorWatch::Impl::Queue(Event event) {
    bool post = false;
    {
        Hold hold(lock);
        if (event.change) {
            // The newest replaces the last waiting change, so that the
            // shape in force is always told, whatever the callbacks lag.
            size_t waiting = 0, shapeBytes = event.shape.size();
            for (const Event &e : queue) {
                waiting += e.change ? 1 : 0;
                shapeBytes += e.shape.size();
            }
            if (waiting >= kQueuedChanges || (waiting && shapeBytes > kQueuedShapeBytes)) {
                for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
                    if (!it->change) continue;
                    queue.erase(std::next(it).base());
                    ++dropped;
                    break;
                }
            }
        }
        queue.push_back(std::move(event));
        post = !deliverPosted;
        deliverPosted = true;
    }
    if (post) PostMessageW(deliveryWindow, kDeliverMsg, 0, 0);
}

DWORD WINAPI CursorWatch::Impl::DeliveryThreadMain(void *self) {
    Impl *m = static_cast<Impl *>(self);
    m->deliveryWindow = MessageWindow(kDeliveryClass, m);
    SetEvent(m->deliveryReady);
    if (!m->deliveryWindow) return 1;
    // A callback's own loop may take the kEndMsg and the WM_QUIT it
    // brings without passing them on; Stop sets ending before it posts,
    // so the check after each dispatch ends this loop all the same.
    MSG msg;
    while (!m->orphaned && !m->ending && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(m->deliveryWindow);
    if (m->orphaned) {
        // Stop ran in a callback of this thread, which cannot wait for
        // itself: it ends here and frees what is left.
        CloseHandle(m->deliveryThread);
        m->deliveryThread = nullptr;
        delete m;
    }
    return 0;
}

LRESULT CALLBACK CursorWatch::Impl::DeliveryProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Impl *self = Self<Impl>(hwnd, msg, lParam);
    if (self) {
        switch (msg) {
            case kDeliverMsg: self->Drain(); return 0;
            case kConsoleStopMsg: self->OnConsoleStop(); return 0;
            case kEndMsg: PostQuitMessage(0); return 0;
            case WM_TIMER:
                if (wParam == kFrameTimer) self->StepAnimation();
                return 0;
            default: break;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A callback that pumps messages itself (a dialog, a progress loop)
// brings the next kDeliverMsg while it still reads its copy: that one
// returns at once, and this loop tells what waits after the callback
// returns, in order, each with a copy of its own.
void CursorWatch::Impl::Drain() {
    if (inCallback) {
        // Only the loop below resets deliverPosted: when the callback
        // under way is a frame's, StepAnimation drains after it.
        drainOwed = true;
        return;
    }
    inCallback = true;
    drainOwed = false;
    while (!ending) {
        Event event;
        bool have = false, move = false;
        POINT pointer = {0, 0};
        {
            Hold hold(lock);
            if (!queue.empty()) {
                event = std::move(queue.front());
                queue.pop_front();
                have = true;
            } else if (movePending) {
                movePending = false;
                pointer = movePointer;
                move = true;
            } else {
                deliverPosted = false;
                break;
            }
        }
        if (have && event.change) Tell(event);
        else if (have && event.bound) TellBound(event);
        else if (have) TellBridge(event);
        else if (move && config.onPointerMove) config.onPointerMove(config.context, pointer);
        if (orphaned) break;
    }
    inCallback = false;
    if (orphaned && !deliveryThread) delete this;
}

void CursorWatch::Impl::TellBound(const Event &event) {
    if (config.onThreadBound) config.onThreadBound(config.context, event.unhookedThreads);
}

void CursorWatch::Impl::Tell(const Event &event) {
    ++changes;
    if (config.onChange) {
        config.onChange(config.context, event.record.data(), event.record.size());
        if (orphaned) return;
    }
    if (config.onShape) {
        CursorChange change;
        change.record = event.record.data();
        change.recordBytes = event.record.size();
        change.shape = event.shape.empty() ? nullptr : event.shape.data();
        change.shapeBytes = event.shape.size();
        change.pointer = event.pointer;
        change.tick = event.tick;
        config.onShape(config.context, &change);
        if (orphaned) return;
    }
    if (config.onFrame) Animate(event);
}

}  // namespace tirvale
