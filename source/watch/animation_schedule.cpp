// The replay's timing (animation_schedule.h).
#include "animation_schedule.h"

#include <algorithm>

namespace tirvale {

namespace {

uint64_t Jiffies(uint16_t rate) { return rate ? rate : 1u; }

// The first whole millisecond at or after a time in thirds.
uint64_t WholeMs(uint64_t thirds) { return (thirds + 2u) / 3u; }

}  // namespace

bool AnimationSchedule::Reset(const TirvaleShapeLayout &layout) {
    frames_ = 0;
    cycle_ = 0;
    const unsigned frames = std::min<unsigned>(layout.cFrames, CURSOR_SHAPE_MAX_FRAMES);
    if (!(layout.wFlags & CSF_ANIMATED) || frames < 2) return false;
    uint64_t at = 0;
    for (unsigned i = 0; i < frames; ++i) {
        start_[i] = at;
        at += Jiffies(layout.frames[i].wRate) * kThirdsPerJiffy;
    }
    start_[frames] = at;
    // A located shape never has fewer steps than frames; a cut one has more.
    const uint64_t steps = std::max<unsigned>(layout.cSteps, frames);
    cycle_ = at + (steps - frames) * Jiffies(layout.frames[frames - 1].wRate) * kThirdsPerJiffy;
    frames_ = frames;
    return true;
}

AnimationSchedule::Position AnimationSchedule::At(uint64_t elapsedMs) const {
    Position position;
    if (frames_ < 2) return position;
    const uint64_t now = elapsedMs * 3u;
    const uint64_t base = now - now % cycle_;
    const uint64_t into = now - base;
    // The last frame carried stays from its start to the cycle's end,
    // through the steps the shape could not carry.
    unsigned frame = frames_ - 1;
    while (frame > 0 && start_[frame] > into) --frame;
    position.frame = frame;
    position.beganMs = WholeMs(base + start_[frame]);
    position.nextMs = WholeMs(base + (frame + 1u < frames_ ? start_[frame + 1] : cycle_));
    return position;
}

}  // namespace tirvale
