// The look timer's default period, in a header of its own that includes
// nothing of Windows, so that option parsers tested on any host share it.
#pragma once

namespace tirvale {

// The period of the look timer when none is chosen, in milliseconds. Chosen
// by measurement under Wine (bench/wine): a change made with the pointer at
// rest is reported within it, and the looks cost less CPU at rest than a
// GetCursorInfo poller at 60 Hz.
constexpr unsigned kDefaultLookPeriodMs = 100;

}  // namespace tirvale
