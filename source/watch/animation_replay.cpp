// An animated cursor's frames replayed in step with the local pointer
// (config.onFrame), on the delivering thread, by a timer on its window.
#include "watch_impl.h"

namespace tirvale {

using namespace watch_detail;

// A new change ends the last one's replay; an animated shape that checks
// out starts its own at the change's tick.
void CursorWatch::Impl::Animate(const Event &event) {
    KillTimer(deliveryWindow, kFrameTimer);
    animation.clear();
    animationCycleMs = 0;
    if (event.shape.empty() ||
        TIRVALE_LocateShape(event.shape.data(), event.shape.size(), &animationLayout) != TIRVALE_SHAPE_OK ||
        !(animationLayout.wFlags & CSF_ANIMATED) || animationLayout.cFrames < 2)
        return;
    DWORD cycle = 0;
    for (unsigned i = 0; i < animationLayout.cFrames; ++i) cycle += FrameMs(i);
    if (!cycle) return;
    animation = event.shape;
    animationStart = event.tick;
    animationCycleMs = cycle;
    animationFrame = 0;
    TellFrame(event.tick);
    if (!orphaned) ScheduleFrame();
}

// A frame of rate 0 in an animation would stand still; it counts as one
// jiffy, as nothing shorter is shown.
DWORD CursorWatch::Impl::FrameMs(unsigned i) const {
    const unsigned rate = animationLayout.frames[i].wRate ? animationLayout.frames[i].wRate : 1u;
    return (rate * 1000u + 59u) / 60u;
}

// Where in the cycle the local pointer is now, counted from the start.
unsigned CursorWatch::Impl::FrameAt(DWORD now, DWORD *endsIn) const {
    DWORD into = (now - animationStart) % animationCycleMs;
    for (unsigned i = 0; i < animationLayout.cFrames; ++i) {
        const DWORD ms = FrameMs(i);
        if (into < ms) {
            *endsIn = ms - into;
            return i;
        }
        into -= ms;
    }
    *endsIn = 1;
    return 0;
}

void CursorWatch::Impl::ScheduleFrame() {
    DWORD endsIn = 1;
    FrameAt(GetTickCount(), &endsIn);
    SetTimer(deliveryWindow, kFrameTimer, endsIn ? endsIn : 1, nullptr);
}

void CursorWatch::Impl::StepAnimation() {
    KillTimer(deliveryWindow, kFrameTimer);
    if (ending) return;
    if (animation.empty() || inCallback) {
        // A callback under way (one that pumps) gets its step later.
        if (!animation.empty()) SetTimer(deliveryWindow, kFrameTimer, 10, nullptr);
        return;
    }
    DWORD endsIn = 0;
    const DWORD now = GetTickCount();
    const unsigned frame = FrameAt(now, &endsIn);
    if (frame != animationFrame) {
        animationFrame = frame;
        inCallback = true;
        TellFrame(now - (FrameMs(frame) - endsIn));
        inCallback = false;
        if (orphaned) {
            if (!deliveryThread) delete this;
            return;
        }
    }
    ScheduleFrame();
    if (drainOwed) Drain();
}

void CursorWatch::Impl::TellFrame(DWORD began) {
    CursorFrame frame;
    frame.shape = animation.data();
    frame.shapeBytes = animation.size();
    frame.layout = &animationLayout;
    frame.frame = animationFrame;
    frame.tick = began;
    config.onFrame(config.context, &frame);
}

}  // namespace tirvale
