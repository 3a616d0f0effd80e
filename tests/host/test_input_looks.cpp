// Looks driven by input (source/watch/input_looks.h): the cadence after a
// click or a key, and the cursor's name-change listener, over the fake
// desktop, which raises that event as Windows documents it (Wine does not).
#include "fixture.h"
#include "input_looks.h"

#include <thread>

namespace tirtest {
namespace {

using tirvale::watch_detail::CursorShapeEvents;
using tirvale::watch_detail::kBurstMs;
using tirvale::watch_detail::kBurstSpacingMs;
using tirvale::watch_detail::LookCadence;

// After each click or key the looks come at the burst's spacing, for
// kBurstMs after the last one, then at the period again; with no input,
// at the period; with no period, never.
TEST(LookCadence, LooksComeFastForAMomentAfterEachInputThenAtThePeriod) {
    constexpr DWORD kNearWrap = 0xFFFFFFFFu - 100;
    struct Case {
        const char *name;
        std::vector<DWORD> inputs;
        DWORD tick;
        unsigned periodMs;
        unsigned spacing;
    };
    const Case cases[] = {
        {"no input yet", {}, 5000, 100, 100},
        {"at the input", {5000}, 5000, 100, kBurstSpacingMs},
        {"just before the burst ends", {5000}, 5000 + kBurstMs - 1, 100, kBurstSpacingMs},
        {"the burst is over", {5000}, 5000 + kBurstMs, 100, 100},
        {"a second input starts it over", {5000, 5300}, 5000 + kBurstMs + 100, 100, kBurstSpacingMs},
        {"a period shorter than the spacing", {5000}, 5001, 3, 3},
        {"no period: no looks after input either", {5000}, 5001, 0, 0},
        {"the clock wraps during the burst", {kNearWrap}, kNearWrap + 200, 100, kBurstSpacingMs},
        {"a tick read a moment before the input", {5000}, 4999, 100, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LookCadence cadence;
        for (DWORD t : c.inputs) cadence.Input(t);
        EXPECT_EQ(cadence.SpacingAt(c.tick, c.periodMs), c.spacing);
    }
}

class CursorNameEvents : public DesktopTest {
  public:
    static void CountLook(void *count) { ++*static_cast<int *>(count); }

    // A thread of process pid sets its cursor, as a window does at
    // WM_SETCURSOR, from a timer, or when its work starts.
    static void SetCursorIn(DWORD pid, HCURSOR cursor) {
        std::thread([pid, cursor] {
            hostdesk::SetCurrentProcess(pid);
            hostdesk::SetThreadCursor(cursor);
        }).join();
    }
};

// On Windows the system raises EVENT_OBJECT_NAMECHANGE for OBJID_CURSOR when
// a cursor's shape changes: the listener asks for a look at once, with the
// pointer at rest and no input at all, when its thread next pumps. The same
// cursor set again, the controller's own process, and a listener stopped
// bring none.
TEST_F(CursorNameEvents, AChangeOfCursorShapeBringsALookAtOnce) {
    int looks = 0;
    CursorShapeEvents events;
    ASSERT_TRUE(events.Start(CountLook, &looks));
    const HCURSOR busy = Mono(32, 32, 1), arrow = Mono(32, 32, 2);

    SetCursorIn(2, busy);
    EXPECT_EQ(looks, 0) << "out of context: nothing before the listener's thread pumps";
    hostdesk::PumpMessages();
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(events.CursorEvents(), 1u);

    SetCursorIn(kControllerPid, arrow);
    hostdesk::PumpMessages();
    EXPECT_EQ(looks, 1) << "the controller's own windows are hooked like any other";

    events.Stop();
    SetCursorIn(2, arrow);
    hostdesk::PumpMessages();
    EXPECT_EQ(looks, 1) << "a stopped listener";
    EXPECT_EQ(hostdesk::LiveWinEventHooks(), 0u);
}

// The look the listener asks for follows the DLL's rule: it goes to the
// window under the resting pointer as soon as the event is taken, not at
// the next tick of the look period.
TEST_F(CursorNameEvents, TheLookGoesOutAsTheEventIsTaken) {
    StartWatch();
    HWND under = nullptr;
    std::thread([&under] { under = hostdesk::MakeWindow(2); }).join();
    hostdesk::SetWindowUnderPointer(under);
    CursorShapeEvents events;
    ASSERT_TRUE(events.Start([](void *) { TIRVALE_RequestLook(); }, nullptr));
    hostdesk::ClearPosted();
    SetCursorIn(2, Mono(32, 32, 3));
    hostdesk::PumpMessages();
    const auto posted = hostdesk::TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hwnd, under);
    EXPECT_EQ(posted[0].msg, LookMessage());
}

}  // namespace
}  // namespace tirtest
