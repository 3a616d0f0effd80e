// The look rule: which window is asked to look again, and that at most one
// look is on its way to any thread, whoever asks (a controller's timer
// through TIRVALE_RequestLook, TIRVALE_Enable, a hook making up for a
// skipped message).
#include "fixture.h"

#include <thread>

namespace tirtest {
namespace {

using hostdesk::Op;

class LookRequest : public DesktopTest {
  public:
    void Arrange() override {
        StartWatch();
        hostdesk::SetWindowUnderPointer(target_);
    }

    // The looks posted since the last call, to any window.
    size_t TakeLooks() {
        size_t n = 0;
        for (const auto &m : hostdesk::TakePosted()) n += m.msg == LookMessage();
        return n;
    }

    // The calling thread, which made target_, takes a look out of its queue
    // (removal PM_REMOVE) or only peeks at it.
    void Retrieve(WPARAM removal = PM_REMOVE) {
        MSG m = {target_, LookMessage(), 0, 0, 0, {0, 0}};
        hostdesk::RetrieveMessage(&m, HC_ACTION, removal);
    }

    // A window made by a thread of its own, which then takes no message.
    static HWND WindowOfAnotherThread() {
        HWND w = nullptr;
        std::thread([&w] { w = hostdesk::MakeWindow(2); }).join();
        return w;
    }
};

// A controller's timer asks every 50 ms while the thread under the pointer
// is busy without being hung: one look waits in its queue, and it is asked
// again only once that look has waited kLookInFlightMs. Taking the look out
// of the queue lets the next ask through at once; a peek does not.
TEST_F(LookRequest, AtMostOneLookIsOnItsWayToAThread) {
    struct Step {
        const char *name;
        DWORD advanceMs;   // the clock moves on first
        int retrieve;      // 0 nothing, 1 the thread peeks, 2 it takes the look
        size_t posted;     // looks that this ask posts
    };
    const Step steps[] = {
        {"the first ask", 0, 0, 1},
        {"50 ms later, the look still queued", 50, 0, 0},
        {"the thread only peeks", 50, 1, 0},
        {"just before the look's time is up", kLookInFlightMs - 101, 0, 0},
        {"the look has waited kLookInFlightMs", 1, 0, 1},
        {"at once after that", 0, 0, 0},
        {"the thread takes its look", 50, 2, 1},
        {"and again", 50, 2, 1},
        {"a tick read a moment earlier elsewhere", 0xFFFFFFFFu, 0, 0},
    };
    // The clock wraps while the first look waits.
    hostdesk::SetTickCount(0xFFFFFFFFu - 1501);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        hostdesk::AdvanceTickCount(s.advanceMs);
        if (s.retrieve) Retrieve(s.retrieve == 2 ? PM_REMOVE : PM_NOREMOVE);
        EXPECT_EQ(TIRVALE_RequestLook(), TRUE) << "a look is on its way";
        EXPECT_EQ(TakeLooks(), s.posted);
    }
}

// TIRVALE_Enable's own look and a hook's look after a skipped message go
// through the same rule as a controller's: no second look for a thread that
// has one waiting.
TEST_F(LookRequest, TheLibrarysOwnLooksFollowTheSameRule) {
    ASSERT_EQ(TIRVALE_RequestLook(), TRUE);
    ASSERT_EQ(TakeLooks(), 1u);

    // Mouse input while disarmed owes a look; Enable has one on its way.
    EventWith(Mono(32, 32, 1));
    ASSERT_EQ(Shared().fArmed, 0u);
    EventWith(Mono(32, 32, 2));
    ASSERT_EQ(Shared().fLookOwed, 1u);
    hostdesk::ClearPosted();
    TIRVALE_Enable();
    EXPECT_EQ(TakeLooks(), 0u) << "Enable posted a second look to a thread with one waiting";
    EXPECT_EQ(Shared().fLookOwed, 0u);

    // Once the thread has taken it, Enable's next look goes out.
    Retrieve();
    hostdesk::ClearPosted();
    Shared().fArmed = 0;
    EventWith(Mono(32, 32, 3));
    TIRVALE_Enable();
    EXPECT_EQ(TakeLooks(), 1u);
}

// Each thread has a look of its own. Threads that never take theirs (a
// process the hook does not reach, or that cannot open the block, a window
// that refuses the post) fill the table, and then the look posted longest
// ago gives way: a look for another window still goes out at once, so its
// changes at rest are told as fast as without them. The threads still
// holding a slot get no second look before kLookInFlightMs.
TEST_F(LookRequest, ThreadsThatNeverFreeTheirLookSlotDoNotHoldUpAnotherWindow) {
    hostdesk::SetTickCount(5000);
    std::vector<HWND> holders;
    for (size_t i = 0; i < kLooksInFlight; ++i) {
        SCOPED_TRACE(i);
        holders.push_back(WindowOfAnotherThread());
        hostdesk::SetWindowUnderPointer(holders.back());
        EXPECT_EQ(TIRVALE_RequestLook(), TRUE);
        EXPECT_EQ(TakeLooks(), 1u) << "another thread is asked as well";
        hostdesk::AdvanceTickCount(10);
    }
    // The pointer comes to rest over a window whose thread answers.
    hostdesk::SetWindowUnderPointer(target_);
    for (int tick = 0; tick < 5; ++tick) {
        SCOPED_TRACE(tick);
        EXPECT_EQ(TIRVALE_RequestLook(), TRUE) << "the table is full of looks that are never taken";
        EXPECT_EQ(TakeLooks(), 1u) << "the answering window's look waited for a slot";
        Retrieve();
        hostdesk::AdvanceTickCount(100);
    }
    // The first holder gave its slot away and is asked again; the last one
    // still has its look on the way.
    hostdesk::SetWindowUnderPointer(holders.front());
    EXPECT_EQ(TIRVALE_RequestLook(), TRUE);
    EXPECT_EQ(TakeLooks(), 1u);
    hostdesk::SetWindowUnderPointer(holders.back());
    EXPECT_EQ(TIRVALE_RequestLook(), TRUE);
    EXPECT_EQ(TakeLooks(), 0u) << "a thread with its look still on the way was asked again";
}

// A look that could not be posted (a full queue) is not on its way: the next
// ask tries again at once. No window, or one that may not be asked, gets
// nothing and holds no slot.
TEST_F(LookRequest, AFailedPostHoldsNoSlot) {
    hostdesk::FailCall(Op::PostMessageA);
    EXPECT_EQ(TIRVALE_RequestLook(), FALSE);
    EXPECT_EQ(TIRVALE_RequestLook(), TRUE);
    EXPECT_EQ(TakeLooks(), 1u);

    hostdesk::SetWindowUnderPointer(nullptr);
    EXPECT_EQ(TIRVALE_RequestLook(), FALSE);
    for (const LookInFlight &slot : Shared().looksInFlight) {
        EXPECT_TRUE(slot.dwThread == 0 || slot.dwThread == GetWindowThreadProcessId(target_, nullptr));
    }
}

// A controller that cannot have the block (a name squatted before it,
// another user's block in this session) keeps no table of looks on their
// way, and no hook it could reach would capture at a look anyway: its
// timer posts nothing, so a busy thread's queue never fills with looks.
TEST_F(LookRequest, WithoutTheBlockNoLookIsPosted) {
    hostdesk::Reset();
    hostdesk::SquatSection(1, TIRVALE_BLOCK_NAME);
    AttachProcess(true);
    hostdesk::SetWindowUnderPointer(WindowOfAnotherThread());
    size_t posted = 0;
    for (int tick = 0; tick < 20; ++tick) {
        EXPECT_EQ(TIRVALE_RequestLook(), FALSE) << "no look can be on its way without the block";
        hostdesk::AdvanceTickCount(50);
        posted += TakeLooks();
    }
    EXPECT_EQ(posted, 0u) << "looks piled up in a thread that does not take them";
}

// During a drag the cursor the user sees is the capture owner's: the look
// goes to the window that holds the mouse capture, not to the one under the
// pointer, whose own cursor is not shown. Without a capture, or when the
// foreground thread cannot be asked, the window under the pointer.
TEST_F(LookRequest, DuringAMouseCaptureTheLookGoesToTheCapturingWindow) {
    const HWND under = hostdesk::MakeWindow(2);
    struct Case {
        const char *name;
        HWND capture;
        bool infoFails;
        HWND expected;
    };
    const Case cases[] = {
        {"no capture", nullptr, false, under},
        {"a drag from target over another process's window", target_, false, target_},
        {"the foreground thread cannot be asked", target_, true, under},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hostdesk::SetWindowUnderPointer(under);
        hostdesk::SetCaptureWindow(c.capture);
        if (c.infoFails) hostdesk::FailCall(Op::GetGUIThreadInfo);
        for (LookInFlight &slot : Shared().looksInFlight) slot = {};
        hostdesk::ClearPosted();
        EXPECT_EQ(TIRVALE_RequestLook(), TRUE);
        const auto posted = hostdesk::TakePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].hwnd, c.expected);
    }
}

// Under Wine the window a button went down in gets the mouse input until the
// release, with or without a capture, and the user sees its cursor: a drag
// that takes the capture a moment after the press (or never) shows the
// pressed window's cursor over another window from the start. The hook
// notes where each mouse message went, and while a button is held the look
// goes there, and to the capture once there is one; after the release, under
// the pointer again. On Windows the mouse messages go to the window under
// the pointer until a capture, so the window noted is that one.
TEST_F(LookRequest, WhileAButtonIsHeldTheLookGoesWhereTheMouseInputGoes) {
    const HWND under = WindowOfAnotherThread();
    auto lookGoesTo = [this] {
        for (LookInFlight &slot : Shared().looksInFlight) slot = {};
        hostdesk::ClearPosted();
        EXPECT_EQ(TIRVALE_RequestLook(), TRUE);
        const auto posted = hostdesk::TakePosted();
        return posted.size() == 1 ? posted[0].hwnd : nullptr;
    };
    auto mouseMessageTo = [](HWND hwnd, UINT message, WPARAM buttons = MK_LBUTTON) {
        MSG m = {hwnd, message, buttons, 0, 0, {0, 0}};
        hostdesk::RetrieveMessage(&m, HC_ACTION, PM_REMOVE);
    };
    hostdesk::SetWindowUnderPointer(target_);
    mouseMessageTo(target_, WM_LBUTTONDOWN);
    hostdesk::SetButtonHeld(true);
    EXPECT_EQ(lookGoesTo(), target_) << "pressed, before anything moved";
    hostdesk::SetWindowUnderPointer(under);
    mouseMessageTo(target_, WM_MOUSEMOVE);
    EXPECT_EQ(lookGoesTo(), target_) << "dragged over another window before the capture began";
    hostdesk::SetCaptureWindow(target_);
    EXPECT_EQ(lookGoesTo(), target_) << "the capture began a moment after the press";
    hostdesk::SetCaptureWindow(nullptr);
    hostdesk::SetButtonHeld(false);
    EXPECT_EQ(lookGoesTo(), under) << "released";
    // Released over a window the hook does not run in: the button's state
    // says the drag is over, and the look forgets it.
    EXPECT_EQ(Shared().hwndMouse, 0u);
    mouseMessageTo(target_, WM_LBUTTONDOWN);
    hostdesk::SetButtonHeld(true);
    ASSERT_TRUE(hostdesk::DestroyWindow(target_));
    EXPECT_EQ(lookGoesTo(), under) << "held, and the window that took the input is gone";
    EXPECT_EQ(Shared().hwndMouse, 0u) << "a dead window is forgotten too";
    mouseMessageTo(under, WM_LBUTTONDOWN);
    // A message with no button held ends the drag the hook saw: no word left.
    mouseMessageTo(under, WM_MOUSEMOVE, 0);
    EXPECT_EQ(Shared().hwndMouse, 0u);
}

// A drag the hook saw ends with a release it did not see (over a window of a
// thread the hook does not run in, which gets the release on Windows): the
// word still names the pressed window. The next look at rest finds no
// button held and forgets it, so a later press over a window the hook does
// not reach (no capture there) looks under the pointer, not at the window of
// that old drag, whose cursor the user no longer sees.
TEST_F(LookRequest, ADragWhoseReleaseTheHookMissedIsForgottenAtTheNextLook) {
    const HWND unreached = WindowOfAnotherThread();
    auto lookGoesTo = [this] {
        for (LookInFlight &slot : Shared().looksInFlight) slot = {};
        hostdesk::ClearPosted();
        EXPECT_EQ(TIRVALE_RequestLook(), TRUE);
        const auto posted = hostdesk::TakePosted();
        return posted.size() == 1 ? posted[0].hwnd : nullptr;
    };
    hostdesk::SetWindowUnderPointer(target_);
    MSG down = {target_, WM_LBUTTONDOWN, MK_LBUTTON, 0, 0, {0, 0}};
    hostdesk::RetrieveMessage(&down, HC_ACTION, PM_REMOVE);
    hostdesk::SetButtonHeld(true);
    ASSERT_EQ(lookGoesTo(), target_);
    // Released over the window the hook does not reach.
    hostdesk::SetWindowUnderPointer(unreached);
    hostdesk::SetButtonHeld(false);
    EXPECT_EQ(lookGoesTo(), unreached) << "at rest";
    // Pressed again there, and held: nothing the hook sees.
    hostdesk::SetButtonHeld(true);
    EXPECT_EQ(lookGoesTo(), unreached) << "the window of a drag that ended long ago was asked";
}

// The controller's fallback reads the cursor in force itself only for a
// window of another process whose look has gone untaken for the bound, and
// then reports it as a hook would: one notification, the same record.
// A cursor it cannot read (under Wine every cursor of another process), the
// pointer hidden, or a watch not re-armed yet, report nothing.
TEST_F(LookRequest, TheControllerReadsTheCursorOfAWindowThatDoesNotAnswer) {
    constexpr DWORD kBound = 150;
    auto notifications = [] {
        size_t n = 0;
        for (const auto &m : hostdesk::TakePosted()) n += m.msg == kNotifyMsg;
        return n;
    };
    const HWND busy = WindowOfAnotherThread();
    const HCURSOR wait = Mono(32, 32, 7);
    hostdesk::SetCursorInForce(wait);

    hostdesk::SetWindowUnderPointer(busy);
    EXPECT_EQ(TIRVALE_CaptureInForce(kBound), FALSE) << "no look was asked";
    ASSERT_EQ(TIRVALE_RequestLook(), TRUE);
    hostdesk::AdvanceTickCount(kBound - 1);
    EXPECT_EQ(TIRVALE_CaptureInForce(kBound), FALSE) << "the look may still be taken";
    EXPECT_EQ(notifications(), 0u);

    hostdesk::SetWindowUnderPointer(target_);
    ASSERT_EQ(TIRVALE_RequestLook(), TRUE);
    hostdesk::AdvanceTickCount(kBound);
    EXPECT_EQ(TIRVALE_CaptureInForce(kBound), FALSE) << "the controller's own window is the hook's";
    hostdesk::SetWindowUnderPointer(busy);

    hostdesk::SetPointerHiddenByCount(true);
    EXPECT_EQ(TIRVALE_CaptureInForce(kBound), FALSE) << "the hidden pointer is the hook's to report";
    hostdesk::SetPointerHiddenByCount(false);
    EXPECT_EQ(notifications(), 0u);

    EXPECT_EQ(TIRVALE_CaptureInForce(kBound), TRUE);
    EXPECT_EQ(notifications(), 1u);
    EXPECT_EQ(Record().wFlags, CRF_MASK);
    EXPECT_EQ(std::vector<uint8_t>(Record().abBits, Record().abBits + Record().cbMask), MaskBits(wait));

    // Disarmed until the controller has its copy: the record stays.
    const HCURSOR other = Mono(32, 32, 8);
    hostdesk::SetCursorInForce(other);
    TIRVALE_CaptureInForce(kBound);
    EXPECT_EQ(notifications(), 0u);
    EXPECT_EQ(std::vector<uint8_t>(Record().abBits, Record().abBits + Record().cbMask), MaskBits(wait));

    // A handle that does not read, as under Wine: nothing, however often,
    // and never the hidden pointer.
    TIRVALE_Enable();
    hostdesk::TakePosted();
    ASSERT_EQ(DestroyCursor(other), TRUE);
    for (int i = 0; i < 3; ++i) TIRVALE_CaptureInForce(kBound);
    EXPECT_EQ(notifications(), 0u);
    EXPECT_EQ(Record().wFlags, CRF_MASK);
}

// While a look stays unanswered the controller's timer asks at every tick.
// A cursor the controller has just read and published is not read again
// (for an animated cursor that is every frame) until something else is
// published.
TEST_F(LookRequest, TheControllerReadsACursorItHasJustPublishedOnce) {
    const HWND busy = WindowOfAnotherThread();
    const HCURSOR spinner =
        hostdesk::MakeAnimatedCursor({Color(32, 32, 1), Color(32, 32, 2), Color(32, 32, 3)}, {5, 5, 5});
    hostdesk::SetCursorInForce(spinner);
    hostdesk::SetWindowUnderPointer(busy);
    ASSERT_EQ(TIRVALE_RequestLook(), TRUE);
    hostdesk::AdvanceTickCount(150);
    hostdesk::ResetCalls();
    ASSERT_EQ(TIRVALE_CaptureInForce(150), TRUE);
    const size_t reads = hostdesk::Calls(Op::GetIconInfo);
    ASSERT_GE(reads, 3u) << "every frame read";
    TIRVALE_TakeChange(nullptr, 0, nullptr, nullptr, 0, nullptr);
    for (int tick = 0; tick < 5; ++tick) {
        TIRVALE_RequestLook();
        hostdesk::AdvanceTickCount(50);
        EXPECT_EQ(TIRVALE_CaptureInForce(150), TRUE) << "the cursor in force is known";
    }
    EXPECT_EQ(hostdesk::Calls(Op::GetIconInfo), reads) << "the cursor just published was read again";
    size_t notified = 0;
    for (const auto &m : hostdesk::TakePosted()) notified += m.msg == kNotifyMsg;
    EXPECT_EQ(notified, 1u);

    // Another shape published meanwhile (the hook elsewhere): read again.
    ASSERT_EQ(CaptureCursorShape(Shared(), Mono(32, 32, 4)), 1);
    EXPECT_EQ(TIRVALE_CaptureInForce(150), TRUE);
    EXPECT_GT(hostdesk::Calls(Op::GetIconInfo), reads);
}

// A window the look cannot be posted to because UIPI refuses it (an
// elevated process, from a medium controller) counts as one whose look goes
// unanswered: no post is tried again before the slot expires, and after the
// bound the controller reads its cursor.
TEST_F(LookRequest, AWindowThatRefusesTheLookIsReadFromAfterTheBound) {
    const HWND elevated = WindowOfAnotherThread();
    hostdesk::RefusePostsTo(elevated);
    hostdesk::SetWindowUnderPointer(elevated);
    hostdesk::SetCursorInForce(Mono(32, 32, 9));
    EXPECT_EQ(TIRVALE_RequestLook(), FALSE);
    EXPECT_EQ(TIRVALE_CaptureInForce(100), FALSE) << "before the bound";
    hostdesk::AdvanceTickCount(100);
    EXPECT_EQ(TIRVALE_RequestLook(), TRUE) << "the refused window still holds its slot";
    EXPECT_EQ(TIRVALE_CaptureInForce(100), TRUE);
    TIRVALE_Enable();
    // A bound the look's slot never reaches (it is posted again after
    // kLookInFlightMs) counts as half of that.
    hostdesk::AdvanceTickCount(kLookInFlightMs / 2 - 100);
    EXPECT_EQ(TIRVALE_CaptureInForce(10 * kLookInFlightMs), TRUE);
    size_t notified = 0;
    for (const auto &m : hostdesk::TakePosted()) notified += m.msg == kNotifyMsg;
    EXPECT_EQ(notified, 1u);
}

}  // namespace
}  // namespace tirtest
