// The replay's timing (animation_schedule.h): the frame in force at a time
// since the change, over the cursor's true cycle of cSteps steps, cut
// shapes included.
#include "animation_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tirtest {
namespace {

using tirvale::AnimationSchedule;

TirvaleShapeLayout Layout(std::initializer_list<uint16_t> rates, uint16_t steps, uint16_t flags) {
    TirvaleShapeLayout layout{};
    layout.wFlags = flags;
    layout.cFrames = static_cast<uint16_t>(rates.size());
    layout.cSteps = steps;
    unsigned i = 0;
    for (uint16_t rate : rates) layout.frames[i++].wRate = rate;
    return layout;
}

// n frames of one rate.
TirvaleShapeLayout Uniform(unsigned frames, uint16_t rate, uint16_t steps, uint16_t flags) {
    TirvaleShapeLayout layout{};
    layout.wFlags = flags;
    layout.cFrames = static_cast<uint16_t>(frames);
    layout.cSteps = steps;
    for (unsigned i = 0; i < frames; ++i) layout.frames[i].wRate = rate;
    return layout;
}

constexpr uint16_t kAnimated = CSF_ANIMATED;
constexpr uint16_t kCut = CSF_ANIMATED | CSF_FRAMES_CUT;

struct Probe {
    uint64_t at;  // ms since the change
    unsigned frame;
    uint64_t began, next;
};

struct Case {
    const char *name;
    TirvaleShapeLayout layout;
    uint64_t cycleMs;
    std::vector<Probe> probes;
};

TEST(AnimationSchedule, EachFrameComesOnTheCursorsTrueCycle) {
    const Case cases[] = {
        {"4 frames of 15 jiffies, uncut",
         Uniform(4, 15, 4, kAnimated),
         1000,
         {{0, 0, 0, 250}, {249, 0, 0, 250}, {250, 1, 250, 500}, {999, 3, 750, 1000}, {1000, 0, 1000, 1250},
          {100000, 0, 100000, 100250}}},
        // The shape carries 64 of 70 steps of 100 ms: frame 63 holds through
        // the 6 steps it lacks, and frame 0 comes back at 7,000 ms, not at
        // 6,400, and again at 14,000.
        {"70 steps of 6 jiffies, 64 carried",
         Uniform(64, 6, 70, kCut),
         7000,
         {{6299, 62, 6200, 6300},
          {6300, 63, 6300, 7000},
          {6400, 63, 6300, 7000},
          {6999, 63, 6300, 7000},
          {7000, 0, 7000, 7100},
          {13999, 63, 13300, 14000},
          {14000, 0, 14000, 14100}}},
        // The steps not carried last as long as the last frame carried.
        {"2 of 4 steps carried, rates 6 and 12",
         Layout({6, 12}, 4, kCut),
         700,
         {{99, 0, 0, 100}, {100, 1, 100, 700}, {699, 1, 100, 700}, {700, 0, 700, 800}}},
        // 1, 2 and 3 jiffies end at 16.7, 50 and 100 ms.
        {"rates 1, 2, 3",
         Layout({1, 2, 3}, 3, kAnimated),
         100,
         {{16, 0, 0, 17}, {17, 1, 17, 50}, {49, 1, 17, 50}, {50, 2, 50, 100}, {100, 0, 100, 117}}},
        // Kept in jiffies: after 90 cycles of 33.3 ms the phase is still
        // exact (milliseconds rounded up per frame would be 60 ms late).
        {"2 frames of 1 jiffy, 90 cycles on",
         Layout({1, 1}, 2, kAnimated),
         34,
         {{3000, 0, 3000, 3017}, {3010, 0, 3000, 3017}, {3017, 1, 3017, 3034}}},
        {"a frame of rate 0 lasts one jiffy",
         Layout({0, 6}, 2, kAnimated),
         117,
         {{16, 0, 0, 17}, {17, 1, 17, 117}, {117, 0, 117, 134}}},
        // A step count the layout says is cut but that the frames fill.
        {"cut flag, steps equal to frames",
         Layout({6, 6}, 2, kCut),
         200,
         {{150, 1, 100, 200}, {200, 0, 200, 300}}},
        {"the most steps a shape can name, 65,535 jiffies each",
         Layout({0xFFFF, 0xFFFF}, 0xFFFF, kCut),
         // 65,535 steps of 65,535 jiffies: 71,580,603,750 ms, about 828 days.
         71580603750u,
         {{1092249, 0, 0, 1092250},
          {1092250, 1, 1092250, 71580603750u},
          {71580603750u, 0, 71580603750u, 71580603750u + 1092250}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnimationSchedule schedule;
        ASSERT_TRUE(schedule.Reset(c.layout));
        EXPECT_EQ(schedule.CycleMs(), c.cycleMs);
        for (const Probe &p : c.probes) {
            SCOPED_TRACE(testing::Message() << "at " << p.at << " ms");
            const AnimationSchedule::Position got = schedule.At(p.at);
            EXPECT_EQ(got.frame, p.frame);
            EXPECT_EQ(got.beganMs, p.began);
            EXPECT_EQ(got.nextMs, p.next);
            // The next change is a change: a timer set for it finds another
            // frame in force.
            EXPECT_NE(schedule.At(got.nextMs).frame, got.frame);
        }
    }
}

TEST(AnimationSchedule, ShapesWithOnePictureHaveNoReplay) {
    const struct {
        const char *name;
        TirvaleShapeLayout layout;
    } cases[] = {
        {"a still cursor", Layout({0}, 1, 0)},
        {"two frames without the animated flag", Layout({6, 6}, 2, 0)},
        {"an animation cut to its first frame", Layout({6}, 70, kCut)},
        {"a cursor no frame can carry", Layout({}, 4, kCut)},
        {"the hidden pointer", Layout({}, 0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AnimationSchedule schedule;
        EXPECT_FALSE(schedule.Reset(c.layout));
        EXPECT_FALSE(schedule.Animated());
        EXPECT_EQ(schedule.At(5000).frame, 0u);
    }
    // A schedule reset to a still shape forgets the animation before it.
    AnimationSchedule schedule;
    ASSERT_TRUE(schedule.Reset(Uniform(4, 15, 4, kAnimated)));
    EXPECT_FALSE(schedule.Reset(Layout({0}, 1, 0)));
    EXPECT_FALSE(schedule.Animated());
}

}  // namespace
}  // namespace tirtest
