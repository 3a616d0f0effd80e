// helper_beat.h (installed in include/tirvale/watch): when the 32-bit
// helper counts as hung. Its thread that hooks new 32-bit threads counts a
// word it shares with its parent (arch_bridge.h, "Liveness"); the parent
// reads the word and decides here. Portable, so that the rule is tested on
// the host.
#pragma once

#include <cstdint>

namespace tirvale {

// How often the helper counts its word, and how long a count that stands
// still makes it hung: long enough for a scan of thousands of windows on a
// loaded machine, short enough that a window opened meanwhile waits at most
// about two seconds for a new helper.
constexpr unsigned kBridgeBeatMs = 200;
constexpr unsigned kBridgeSilentMs = 1500;
// How long after its start a helper may take to count first: a first
// 32-bit program in a fresh Wine prefix can take seconds to start.
constexpr unsigned kBridgeStartMs = 15000;
// Silence takes the time and this many reads in a row that found the count
// unchanged: after the machine sleeps, the first read finds the count long
// unchanged, though the helper, woken with it, is about to count.
constexpr unsigned kBridgeSilentReads = 3;

// What the parent knows of the count. Owned by the thread that reads it.
struct HelperBeat {
    int32_t last = 0;
    bool beaten = false;         // the count moved since the start
    uint64_t movedMs = 0;        // when it last moved, or the start
    unsigned unchangedReads = 0; // reads in a row that found it where it was

    // At the helper's start, with the word as it stands.
    void Start(int32_t beat, uint64_t nowMs) { *this = HelperBeat{beat, false, nowMs, 0}; }

    // One read of the word at nowMs (a clock that only grows); true when the
    // helper counts as hung. Any change of the count, wrapped included, is a
    // sign of life.
    bool Silent(int32_t beat, uint64_t nowMs) {
        if (beat != last) {
            last = beat;
            beaten = true;
            movedMs = nowMs;
            unchangedReads = 0;
            return false;
        }
        ++unchangedReads;
        const uint64_t allowed = beaten ? kBridgeSilentMs : kBridgeStartMs;
        return nowMs - movedMs >= allowed && unchangedReads >= kBridgeSilentReads;
    }
};

}  // namespace tirvale
