// An animated cursor's frames replayed in step with the local pointer
// (config.onFrame), on the delivering thread, by a timer on its window.
#include "watch_impl.h"

namespace tirvale {

using namespace watch_detail;

// A new change ends the last one's replay; an animated shape that checks
// out starts its own at the change's tick, on the cursor's own cycle
// (animation_schedule.h: cSteps steps, a cut shape's last frame held
// through the steps it lacks).
void CursorWatch::Impl::Animate(const Event &event) {
    KillTimer(deliveryWindow, kFrameTimer);
    animation.clear();
    if (event.shape.empty() ||
        TIRVALE_LocateShape(event.shape.data(), event.shape.size(), &animationLayout) != TIRVALE_SHAPE_OK ||
        !animationSchedule.Reset(animationLayout))
        return;
    animation = event.shape;
    animationStart = event.tick;
    animationFrame = 0;
    TellFrame(event.tick);
    if (!orphaned) ScheduleFrame();
}

// Till the next frame; the elapsed time is taken modulo 2^32 ms, as the
// ticks are.
void CursorWatch::Impl::ScheduleFrame() {
    const DWORD elapsed = GetTickCount() - animationStart;
    const AnimationSchedule::Position at = animationSchedule.At(elapsed);
    const uint64_t wait = at.nextMs > elapsed ? at.nextMs - elapsed : 1u;
    SetTimer(deliveryWindow, kFrameTimer, static_cast<UINT>(wait < 0x7FFFFFFFu ? wait : 0x7FFFFFFFu), nullptr);
}

void CursorWatch::Impl::StepAnimation() {
    KillTimer(deliveryWindow, kFrameTimer);
    if (ending) return;
    if (animation.empty() || inCallback) {
        // A callback under way (one that pumps) gets its step later.
        if (!animation.empty()) SetTimer(deliveryWindow, kFrameTimer, 10, nullptr);
        return;
    }
    const AnimationSchedule::Position at = animationSchedule.At(GetTickCount() - animationStart);
    if (at.frame != animationFrame) {
        animationFrame = at.frame;
        inCallback = true;
        TellFrame(animationStart + static_cast<DWORD>(at.beganMs));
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
