// animation_schedule.h: which frame of an animated cursor is in force at a
// given time since its animation began, and when the next one comes: the
// timing of the component's replay (CursorWatchConfig::onFrame), portable so
// that it is tested on the host.
//
// The cycle is the cursor's own: cSteps steps, each lasting its rate in
// jiffies (1/60 s). A whole shape cut short (CSF_FRAMES_CUT: more steps than
// CURSOR_SHAPE_MAX_FRAMES frames or CURSOR_SHAPE_MAX_BYTES bytes can carry)
// carries only its first cFrames steps; the steps it lacks have neither
// picture nor rate. The schedule keeps their time all the same, each at the
// rate of the last frame carried (a cursor's steps mostly share one rate),
// and holds that last frame through them, so that frame 0 comes back when
// the local pointer's animation starts again, not cSteps - cFrames steps
// early, a drift that would grow with every cycle.
//
// Times are kept in jiffies and converted once, never summed in rounded
// milliseconds: a cycle of 1-jiffy steps stays in phase after any number of
// cycles. A frame of rate 0 in an animation counts as one jiffy: nothing
// shorter is shown.
#pragma once

#include <tirvale/record.h>

#include <cstdint>

namespace tirvale {

class AnimationSchedule {
public:
    // Where the animation stands at a time. Times are milliseconds since
    // the animation began (the change's tick), the first whole millisecond
    // at which the state holds.
    struct Position {
        unsigned frame = 0;     // 0 to cFrames - 1
        uint64_t beganMs = 0;   // when this frame came into force, this cycle
        uint64_t nextMs = 0;    // when another frame takes its place
    };

    // Takes the timing of a located shape. False, and no schedule, for a
    // shape that shows only one picture: not CSF_ANIMATED, or fewer than two
    // frames carried.
    bool Reset(const TirvaleShapeLayout &layout);
    bool Animated() const { return frames_ >= 2; }

    // The frame in force elapsedMs after the animation began. Only on an
    // animated schedule.
    Position At(uint64_t elapsedMs) const;

    // The length of one cycle, in milliseconds (rounded up).
    uint64_t CycleMs() const { return (cycle_ + 2u) / 3u; }

private:
    // Times in thirds of a millisecond: a jiffy is exactly 50 of them.
    static constexpr uint64_t kThirdsPerJiffy = 50;

    unsigned frames_ = 0;
    // start_[i]: when frame i begins within a cycle; start_[frames_] when
    // the last frame carried ends its own step (the cut steps follow).
    uint64_t start_[CURSOR_SHAPE_MAX_FRAMES + 1] = {};
    uint64_t cycle_ = 0;  // the whole cycle, the steps not carried included
};

}  // namespace tirvale
