// The shape memo, and the one test of whether the next report is forced.
//
// The memo lets the hook stop before any platform call at a message over a
// shape this process has already captured: the same cursor handle as its
// last full capture, and no publication since (the publication count is the
// one that capture left). Anything published since, by any process, may be
// another shape, so the next message captures in full. Its test and its
// upkeep are here together, so that what counts as the same shape is
// decided in one place.
#pragma once

#include "publication.h"

#if defined(TIRVALE_HOST_PLATFORM) || defined(TIRVALE_BENCH_SEAMS)
// Host and benchmark builds only: turns the memo off, for the tests and
// benchmarks that measure the capture itself. The product has no switch.
extern bool g_shapeMemoOff;
inline bool ShapeMemoOff() { return g_shapeMemoOff; }
#else
inline bool ShapeMemoOff() { return false; }
#endif

// A controller asked to be told the shape in force (a new TIRVALE_Initialize,
// or a notification that could not be delivered): the next capture reports
// whatever it finds, even a shape equal to the one last published.
inline bool ReportForced(const SharedBlock &b) { return LoadWord(b.fReportNext) != 0; }

// The hidden pointer is the last report and nobody asks for it again: a
// pointer that is still hidden has nothing to report.
inline bool HiddenPointerReported(const SharedBlock &b) { return LoadWord(b.fHiddenReported) && !ReportForced(b); }

// How long the memo stands at a look. A cursor's picture can change under
// its handle (SetSystemCursor; a new pointer scheme or size, which
// WM_SETTINGCHANGE with SPI_SETCURSORS announces, but that message is sent,
// and a hook on message retrieval never sees it), and nothing tells the
// process whose cursor it is. So a look captures in full once the memo is
// this old: a new picture under the same handle is told within this and a
// look period, at the cost of one full capture a second at rest.
constexpr DWORD kShapeMemoLookMs = 1000;

// After a full capture of cursor that counted as unchanged or was
// published: count, the publication count it compared with or made, stands
// for this handle's shape. tick: when the capture began (its lock's tick).
inline void RememberShape(HCURSOR cursor, DWORD tick, uint32_t count) {
    StoreWord(g_process.dwLastPublication, count);
    StoreWord(g_process.dwLastShapeTick, uint32_t{tick});
    StoreWord(g_process.hLastCursor, cursor);
}

// After a capture that could not read its cursor, found none, or lost its
// lock: the next message captures in full.
inline void ForgetShape() { StoreWord(g_process.hLastCursor, HCURSOR{}); }

// Same handle as this process's last full capture and nothing published
// since: a capture would find the shape unchanged. Costs no platform call;
// the one write is the no-cursor count's reset, once.
inline bool ShapeMemoHolds(SharedBlock &b, HCURSOR cursor) {
    if (ShapeMemoOff() || !cursor || cursor != LoadWord(g_process.hLastCursor)) return false;
    if (PublicationCount(LoadPublication(b)) != LoadWord(g_process.dwLastPublication) || ReportForced(b)) return false;
    if (LoadWord(b.dwNoCursorProcess)) StoreWord(b.dwNoCursorProcess, uint32_t{0});
    return true;
}

// The same at a look, where the memo also has to be younger than
// kShapeMemoLookMs.
inline bool ShapeMemoHoldsAtLook(SharedBlock &b, HCURSOR cursor) {
    if (!ShapeMemoHolds(b, cursor)) return false;
    return TickDistance(GetTickCount(), LoadWord(g_process.dwLastShapeTick) & ~1u) < kShapeMemoLookMs;
}
