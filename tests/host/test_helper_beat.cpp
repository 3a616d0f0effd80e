// When the 32-bit helper counts as hung (helper_beat.h): its count read
// every 250 ms, as the component reads it, through a start, a hang, a
// machine that slept, and a count that wraps.
#include <tirvale/watch/helper_beat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tirtest {
namespace {

using tirvale::HelperBeat;

struct Read {
    uint64_t atMs;
    int32_t beat;
    bool silent;
};

TEST(HelperBeat, AHelperIsHungOnlyWhenItsCountStandsStillForTheTimeAndTheReads) {
    const struct {
        const char *name;
        int32_t startBeat;
        std::vector<Read> reads;  // the start is at 0 ms
    } cases[] = {
        {"counting every read",
         0,
         {{250, 1, false}, {500, 2, false}, {750, 3, false}, {5000, 4, false}}},
        {"stopped after counting: hung once 1.5 s passed with 3 reads",
         0,
         {{250, 1, false}, {500, 1, false}, {750, 1, false}, {1500, 1, false}, {1750, 1, true}}},
        {"still starting: 15 s to count first",
         7,
         {{250, 7, false}, {1750, 7, false}, {14750, 7, false}, {15000, 7, true}}},
        {"counting first late in the start, then stopping",
         7,
         {{14000, 8, false}, {15250, 8, false}, {15500, 8, false}, {15750, 8, true}}},
        // The machine slept 10 minutes: the first read finds the count
        // unchanged for that long, and the helper counts before the next.
        {"a sleep of the whole machine",
         0,
         {{250, 1, false}, {600250, 1, false}, {600500, 2, false}, {600750, 3, false}}},
        {"a count that wraps",
         INT32_MAX - 1,
         {{250, INT32_MAX, false}, {500, INT32_MIN, false}, {750, INT32_MIN + 1, false}}},
        {"a sleep, then a real hang",
         0,
         {{250, 1, false}, {600250, 1, false}, {600500, 1, false}, {600750, 1, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HelperBeat beat;
        beat.Start(c.startBeat, 0);
        for (const Read &r : c.reads) {
            SCOPED_TRACE(testing::Message() << "read at " << r.atMs << " ms");
            EXPECT_EQ(beat.Silent(r.beat, r.atMs), r.silent);
        }
    }
}

}  // namespace
}  // namespace tirtest
