// How the watch recovers: a capture that lost the capture lock, a message
// skipped while another capture ran, a capture that a platform call failed,
// a notification that could not be posted, a new controller on a block that
// an earlier one used, and the look that Enable asks for when mouse input
// went by while the watch was disarmed.
#include "fixture.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tirtest {
namespace {

using hostdesk::Op;

class Recovery : public DesktopTest {
  public:
    void Arrange() override {
        StartWatch();
        a_ = Mono(32, 32, 1);
        b_ = Color(32, 32, 2);
        c_ = Mono(32, 32, 3);
    }
    size_t TakeNotifications() { return hostdesk::TakePosted().size(); }

    HCURSOR a_ = nullptr, b_ = nullptr, c_ = nullptr;
};

// The pointer rests over a window of another process, and the controller
// answers every notification at once: what it finally holds must be the
// shape under the pointer.
class RecoveryAtRest : public Recovery {
  public:
    void Arrange() override {
        Recovery::Arrange();
        other_ = hostdesk::MakeWindow(kOther);
        hostdesk::SetWindowUnderPointer(other_);
    }

    // The controller's answer to every notification: copy, then Enable.
    // Returns the notifications taken. Looks that Enable posts stay queued.
    size_t Answer() {
        size_t n = 0;
        for (const auto &m : hostdesk::TakePosted()) {
            if (m.msg == kNotifyMsg) {
                ++n;
                TIRVALE_Enable();
            } else {
                pending_.push_back(m);
            }
        }
        return n;
    }

    // Every queued look is retrieved by its window's thread, whose cursor is
    // `resting` (the pointer does not move); notifications are answered.
    // Returns the notifications that came of it.
    size_t DeliverLooks(HCURSOR resting) {
        size_t n = 0;
        for (int round = 0; round < 4; ++round) {
            n += Answer();
            n += Answer();  // what the Enable calls just posted
            std::vector<hostdesk::Message> looks;
            looks.swap(pending_);
            if (looks.empty()) break;
            for (auto &m : looks) {
                if (m.msg != LookMessage()) continue;
                const DWORD owner = m.hwnd == other_ ? kOther : kControllerPid;
                EnterProcess(owner);
                hostdesk::SetThreadCursor(resting);
                MSG msg = {m.hwnd, m.msg, 0, 0, 0, {0, 0}};
                hostdesk::RetrieveMessage(&msg);
                EnterProcess(kControllerPid);
            }
        }
        return n + Answer();
    }

    // The record the controller holds now rebuilds to exactly `cursor`.
    void ExpectRecordIs(HCURSOR cursor) {
        HCURSOR made = TIRVALE_CursorCreate(&Record());
        ASSERT_NE(made, nullptr) << "the record handed to the controller cannot be rebuilt";
        const auto want = hostdesk::ReadCursor(cursor).value();
        const auto got = hostdesk::ReadCursor(made).value();
        EXPECT_TRUE(got.mask.value().bits == want.mask.value().bits) << "the record holds another mask";
        EXPECT_EQ(got.color.has_value(), want.color.has_value()) << "colour bitmap present";
        if (got.color && want.color) {
            EXPECT_TRUE(got.color->bits == want.color->bits) << "the record's colour is not the cursor's";
        }
        DestroyCursor(made);
    }

    static constexpr DWORD kOther = 2;
    HWND other_ = nullptr;
    std::vector<hostdesk::Message> pending_;
};

// A capture stalls inside the platform (suspended, paged out) past the
// lock's stale age; a capture in another process takes the lock over and
// reports. The stalled one, when it wakes, must neither post nor write what
// the controller reads.
TEST_F(Recovery, ACaptureThatLostTheLockNeitherPostsNorWrites) {
    EventWith(a_);
    ASSERT_EQ(TakeNotifications(), 1u);
    TIRVALE_Enable();

    const HWND other = hostdesk::MakeWindow(2);
    bool stalled = false;
    hostdesk::OnCall(Op::GetBitmapBits, [&] {
        if (stalled) return;
        stalled = true;
        hostdesk::AdvanceTickCount(kCaptureLockStaleMs + 100);
        // Meanwhile, in process 2, the pointer is over the colour cursor.
        EnterProcess(2);
        hostdesk::SetThreadCursor(b_);
        hostdesk::MouseEvent(other);
        EnterProcess(kControllerPid);
        hostdesk::SetThreadCursor(c_);
    });
    hostdesk::SetThreadCursor(c_);
    hostdesk::MouseEvent(target_);
    hostdesk::ClearActions();

    ASSERT_TRUE(stalled);
    EXPECT_EQ(TakeNotifications(), 1u) << "one report: the capture that took the lock over";
    EXPECT_EQ(Record().wFlags, CRF_MASK | CRF_COLOR) << "the record is the reporter's";
    EXPECT_EQ(BytesOf(Record(), 22, 128), MaskBits(b_));
    EXPECT_EQ(Shared().wLastChecksum, ReferenceChecksum(MaskBits(b_))) << "and its checksum matches its mask";
    EXPECT_EQ(Shared().lCaptureLock, 0) << "the stalled capture left the new owner's lock alone and it was freed";
    EXPECT_EQ(Shared().fArmed, 0u);
}

// A capture that finds its shape already published remembers it for the
// publication it compared with, not for whatever the block holds when it is
// done: here it stalls past the lock's stale age, and meanwhile another
// process takes the lock over and reports its own shape. The pointer coming
// back over the first shape must have it told.
TEST_F(Recovery, AShapeFoundUnchangedIsRememberedForThePublicationItWasComparedWith) {
    EventWith(a_);
    ASSERT_EQ(TakeNotifications(), 1u);
    TIRVALE_Enable();

    const HCURSOR same = Mono(32, 32, 1);  // a_'s picture under another handle
    ASSERT_EQ(MaskBits(same), MaskBits(a_));
    const HWND other = hostdesk::MakeWindow(2);
    bool stalled = false;
    hostdesk::OnCall(Op::GetBitmapBits, [&] {
        if (stalled) return;
        stalled = true;
        hostdesk::AdvanceTickCount(kCaptureLockStaleMs + 100);
        EnterProcess(2);
        EventWith(b_, other);
        EnterProcess(kControllerPid);
        hostdesk::SetThreadCursor(same);
    });
    EventWith(same);
    hostdesk::ClearActions();
    ASSERT_TRUE(stalled);
    ASSERT_EQ(TakeNotifications(), 1u) << "b_, from the capture that took the lock over";
    TIRVALE_Enable();

    EventWith(same);
    EXPECT_EQ(TakeNotifications(), 1u) << "the pointer is back over a_'s picture and nobody is told";
    EXPECT_EQ(BytesOf(Record(), 22, 256), MaskBits(a_));
}

// The same stall, in the whole shape's read of a colour too large for the
// record: the capture that took the lock over publishes the very slot the
// stalled one was writing. Waking, the stalled capture must not write into
// the shape the controller now reads.
TEST_F(Recovery, ACaptureThatLostTheLockLeavesThePublishedShapeAlone) {
    EventWith(a_);
    ASSERT_EQ(TakeNotifications(), 1u);
    TIRVALE_Enable();

    const HCURSOR large = Color(128, 128, 4);
    const HWND other = hostdesk::MakeWindow(2);
    int calls = 0;
    std::vector<uint8_t> reported;
    hostdesk::OnCall(Op::GetBitmapBits, [&] {
        // The record's mask and colour, then the whole shape's colour.
        if (++calls != 3) return;
        hostdesk::AdvanceTickCount(kCaptureLockStaleMs + 100);
        EnterProcess(2);
        hostdesk::SetThreadCursor(b_);
        hostdesk::MouseEvent(other);
        reported = PublishedShape();
        EnterProcess(kControllerPid);
        hostdesk::SetThreadCursor(large);
    });
    hostdesk::SetThreadCursor(large);
    hostdesk::MouseEvent(target_);
    hostdesk::ClearActions();

    ASSERT_GE(calls, 3);
    ASSERT_EQ(TakeNotifications(), 1u) << "one report: the capture that took the lock over";
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(PublishedShape() == reported) << "the stalled capture wrote into the published shape";
}

// A hook that finds the capture lock (or its process's private record)
// taken does not forget its message: GetCursor answers for the calling
// thread, so the capture under way may not see what that message brought.
// The pointer crosses from one window into another while the first one's
// capture runs, then rests: the second window's shape is reported, through
// the look that the capture under way asks for once it is done.
TEST_F(RecoveryAtRest, AMessageSkippedForABusyCaptureIsLookedAtOnceTheCaptureIsDone) {
    struct Case {
        const char *name;
        HCURSOR first;  // what the capture under way finds
        bool otherProcess;
    };
    for (int row = 0; row < 3; ++row) {
        FreshDesktop();
        // The controller has seen a_ already and re-armed.
        EventWith(a_);
        ASSERT_EQ(Answer(), 1u);
        HCURSOR sameAsA = Mono(32, 32, 1);  // a_'s shape, another handle: no memo
        const Case cases[] = {
            {"another process, the capture finds no change", sameAsA, true},
            {"another process, the capture reports its own change", c_, true},
            {"another thread of the same process", c_, false},
        };
        const Case &c = cases[row];
        SCOPED_TRACE(c.name);
        if (!c.otherProcess) hostdesk::SetWindowUnderPointer(target_);
        bool crossed = false;
        hostdesk::OnCall(Op::GetBitmapBits, [&] {
            if (crossed) return;
            crossed = true;
            if (c.otherProcess) {
                EnterProcess(kOther);
                EventWith(b_, other_);
                EnterProcess(kControllerPid);
            } else {
                EventWith(b_, target_);
            }
        });
        EventWith(c.first);
        hostdesk::ClearActions();
        ASSERT_TRUE(crossed);

        // The pointer rests over b_ from now on.
        DeliverLooks(b_);
        EXPECT_EQ(Record().wFlags, CRF_MASK | CRF_COLOR) << "the shape under the resting pointer was never reported";
        ExpectRecordIs(b_);
    }
}

// A report whose capture lost the lock to a stale takeover after it had
// published and disarmed is still posted: the change is this capture's to
// tell, and the capture that took the lock over finds the watch disarmed.
// Without the post the watch would stay disarmed with nobody told.
//
// Two real threads, handed over with a condition variable and no timing:
// process 2's thread reads the watch armed and waits just before its
// capture; process 1 reports and is preempted right before its unlock,
// past the stale age; process 2 goes on.
TEST_F(RecoveryAtRest, AReportWhoseLockWasTakenOverAfterTheDisarmIsStillPosted) {
    EnterProcess(kOther);
    EnterProcess(kControllerPid);
    ProcessState p1 = g_process;
    ProcessState p2 = saved_[kOther];

    std::mutex mu;
    std::condition_variable cv;
    int stage = 0;
    auto await = [&](int s) {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return stage >= s; });
    };
    auto advance = [&](int s) {
        {
            std::lock_guard<std::mutex> lock(mu);
            stage = s;
        }
        cv.notify_all();
    };

    std::atomic<std::thread::id> second{};
    hostdesk::OnCall(Op::GetCursor, [&] {
        if (std::this_thread::get_id() != second.load()) return;
        second.store(std::thread::id{});
        advance(1);  // armed, seen; about to capture
        await(2);
    });
    g_process = p2;
    std::thread t2([&] {
        second.store(std::this_thread::get_id());
        hostdesk::SetCurrentProcess(kOther);
        hostdesk::SetThreadCursor(b_);
        hostdesk::MouseEvent(other_);
        advance(3);
    });
    await(1);
    p2 = g_process;
    g_process = p1;

    bool stalled = false;
    hostdesk::OnRelease(&Shared().lCaptureLock, [&] {
        stalled = true;
        hostdesk::AdvanceTickCount(kCaptureLockStaleMs + 100);
        p1 = g_process;
        g_process = p2;
        advance(2);
        await(3);
        p2 = g_process;
        g_process = p1;
    });
    EventWith(a_);
    t2.join();
    hostdesk::ClearActions();
    ASSERT_TRUE(stalled);

    EXPECT_EQ(Record().cbRecord, 22 + 256) << "a_ was published";
    EXPECT_EQ(Shared().fArmed, 0u) << "and the watch disarmed";
    EXPECT_EQ(hostdesk::Calls(Op::GetTickCount), 2u) << "process 2 tried the lock after process 1's stall";
    EXPECT_EQ(Shared().lCaptureLock, 0) << "process 2 took the stale lock over and freed it";
    EXPECT_EQ(Answer(), 1u) << "the change is told, so the controller re-arms";
}

// One failed platform call inside a capture (a GDI object that is being
// replaced, a transient out-of-memory) reports nothing and remembers
// nothing: the next message over the same cursor captures it whole, so the
// controller never holds a record that breaks the record's rules or has
// lost its colour.
TEST_F(RecoveryAtRest, ATransientCaptureFailureIsCapturedWholeAtTheNextMessage) {
    struct Case {
        const char *name;
        Op op;
        unsigned nth;
    };
    const Case cases[] = {
        {"GetObjectA of the mask", Op::GetObjectA, 1},
        {"GetObjectA of the colour bitmap", Op::GetObjectA, 2},
        {"GetBitmapBits of the colour bitmap", Op::GetBitmapBits, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshDesktop();
        hostdesk::FailCall(c.op, c.nth);
        EventWith(b_);
        Answer();
        // The pointer keeps moving over the same window and cursor.
        for (int i = 0; i < 8; ++i) EventWith(b_);
        Answer();
        ExpectRecordIs(b_);
    }
}

// A notification that cannot be posted. While the window lives (a full
// queue, a window at higher integrity that filters the message) the change
// is put back and reported at a later event; a window that is gone, or a
// message the hook may not send, leaves the watch disarmed.
TEST_F(Recovery, AFailedPostIsReportedAgainWhileTheWindowLives) {
    struct Case {
        const char *name;
        std::function<void(Recovery &)> spoil;
        size_t laterReports;  // notifications the later messages bring
        uint32_t armedAfter;
    };
    const Case cases[] = {
        {"the post fails once", [](Recovery &) { hostdesk::FailCall(Op::PostMessageA); }, 1, 0},
        {"the post keeps failing", [](Recovery &) { hostdesk::FailAlways(Op::PostMessageA); }, 0, 1},
        {"the window is gone", [](Recovery &t) { hostdesk::DestroyWindow(t.notify_); }, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshDesktop();
        c.spoil(*this);
        EventWith(a_);
        EXPECT_EQ(TakeNotifications(), 0u);
        // Messages in quick succession wait for the retry; a window that keeps
        // refusing costs a capture every kPostRetryMs, not one a message.
        hostdesk::ResetCalls();
        for (int i = 0; i < 8; ++i) EventWith(a_);
        EXPECT_EQ(hostdesk::Calls(Op::GetIconInfo), 0u);
        for (int i = 0; i < 3; ++i) {
            hostdesk::AdvanceTickCount(kPostRetryMs);
            EventWith(a_);
        }
        EXPECT_EQ(TakeNotifications(), c.laterReports);
        EXPECT_EQ(Shared().fArmed, c.armedAfter);
        EXPECT_LE(hostdesk::Calls(Op::GetIconInfo), 3u);
    }
}

// A notification that cannot be posted puts its change back only while
// that change is still the one published. Here the controller takes the
// change on its own (TIRVALE_TakeChange, which re-arms) while the post is
// under way, and another process reports the next shape and posts: that
// report stands, and the failed one's put-back must neither re-arm the
// watch under it nor have the same shape reported a second time.
TEST_F(Recovery, APutBackNeverUndoesALaterReport) {
    const HWND other = hostdesk::MakeWindow(2);
    bool crossed = false;
    hostdesk::OnCall(Op::PostMessageA, [&] {
        if (crossed) return;
        crossed = true;
        TIRVALE_TakeChange(nullptr, 0, nullptr, nullptr, 0, nullptr);
        EnterProcess(2);
        EventWith(b_, other);
        EnterProcess(kControllerPid);
    });
    hostdesk::FailCall(Op::PostMessageA);  // the first post, a_'s
    EventWith(a_);
    hostdesk::ClearActions();
    ASSERT_TRUE(crossed);
    ASSERT_EQ(TakeNotifications(), 1u) << "b_'s report was posted";
    const uint32_t told = Publications();
    EXPECT_EQ(Shared().fArmed, 0u) << "disarmed until the controller takes b_'s change";
    // The pointer goes on over b_'s window, past the retry time.
    hostdesk::AdvanceTickCount(kPostRetryMs);
    EnterProcess(2);
    EventWith(b_, other);
    EnterProcess(kControllerPid);
    EXPECT_EQ(TakeNotifications(), 0u) << "b_ was told twice";
    EXPECT_EQ(Publications(), told);
}

// A controller whose queue was full for a while is told of the next change
// once it drains: a refused notification is retried by time, not a number
// of times, for as long as the window lives.
TEST_F(RecoveryAtRest, AControllerWhoseQueueWasFullIsToldOfTheNextChange) {
    hostdesk::FailAlways(Op::PostMessageA);  // the controller's queue is full
    for (int i = 0; i < 5; ++i) EventWith(a_);  // a few milliseconds of motion
    hostdesk::ClearFailures();                   // the queue has drained
    hostdesk::AdvanceTickCount(kPostRetryMs);    // which takes a moment
    ASSERT_EQ(IsWindow(notify_), TRUE) << "the controller lives";

    for (int i = 0; i < 4; ++i) EventWith(c_);  // a new shape, with motion
    EXPECT_GE(Answer(), 1u) << "the live controller is told of the later change";
    EXPECT_EQ(Shared().fArmed, 1u);
}

// The hook relays only what an application may own, and only within the
// session: a message below WM_USER (WM_CLOSE, WM_QUIT) is never posted,
// whoever set it, and a window of another session is none here (the fake
// models Windows' per-session windows: the post finds no window).
TEST_F(Recovery, ForbiddenMessagesAndForeignWindowsAreNeverPostedTo) {
    struct Case {
        const char *name;
        std::function<std::pair<HWND, UINT>(Recovery &)> target;
        bool posted;
        bool tried;  // the hook tried the post, which the platform refused
    };
    const Case cases[] = {
        {"WM_CLOSE", [](Recovery &t) { return std::make_pair(t.notify_, UINT{WM_CLOSE}); }, false, false},
        {"WM_QUIT", [](Recovery &t) { return std::make_pair(t.notify_, UINT{WM_QUIT}); }, false, false},
        {"WM_USER - 1", [](Recovery &t) { return std::make_pair(t.notify_, UINT{WM_USER - 1}); }, false, false},
        {"above 0xFFFF", [](Recovery &t) { return std::make_pair(t.notify_, UINT{0x10000}); }, false, false},
        {"a window of session 2",
         [](Recovery &) {
             hostdesk::SetProcessSession(7, 2);
             return std::make_pair(hostdesk::MakeWindow(7), UINT{WM_APP});
         },
         false, true},
        {"WM_USER", [](Recovery &t) { return std::make_pair(t.notify_, UINT{WM_USER}); }, true, true},
        {"a registered message", [](Recovery &t) { return std::make_pair(t.notify_, UINT{0xC123}); }, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshDesktop();
        const auto [hwnd, msg] = c.target(*this);
        TIRVALE_Initialize(hwnd, msg);
        EventWith(a_);
        const auto posted = hostdesk::TakePosted();
        EXPECT_EQ(posted.size(), c.posted ? 1u : 0u);
        EXPECT_EQ(hostdesk::Calls(Op::PostMessageA), c.tried ? 1u : 0u);
    }
}

// The hook asks nothing of the controller's process: a controller that
// grants other processes no query access (a hardened one, a restricted
// token around the hooked process) is told of every change, and no failure
// on the way to the post spends a change while the window lives.
TEST_F(Recovery, AControllerThatCannotBeQueriedIsStillTold) {
    hostdesk::FailAlways(Op::ProcessIdToSessionId);
    EventWith(a_);
    EXPECT_EQ(TakeNotifications(), 1u) << "the controller was never told";
    TIRVALE_Enable();
    EventWith(b_);
    EXPECT_EQ(TakeNotifications(), 1u);
    EXPECT_EQ(hostdesk::Calls(Op::ProcessIdToSessionId), 0u);
}

// A new controller is told the shape in force, whatever the block holds.
TEST_F(Recovery, ANewControllerIsToldTheShapeInForce) {
    // One controller reports the arrow and goes.
    EventWith(a_);
    ASSERT_EQ(TakeNotifications(), 1u);
    TIRVALE_Enable();
    TIRVALE_Uninstall();

    // The next one, on the block the first left, with the pointer still over
    // the same shape.
    EnterProcess(5);
    const HWND window = hostdesk::MakeWindow(5);
    TIRVALE_Initialize(window, kNotifyMsg);
    ASSERT_EQ(TIRVALE_Install(), TRUE);
    EventWith(a_, hostdesk::MakeWindow(5));
    const auto posted = hostdesk::TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hwnd, window);
    EXPECT_EQ(BytesOf(Record(), 22, 256), MaskBits(a_));
    TIRVALE_Enable();
    EventWith(a_, hostdesk::MakeWindow(5));
    EXPECT_EQ(TakeNotifications(), 0u) << "told once";
}

TEST_F(Recovery, AFirstShapeWithTheBlocksFirstChecksumIsReported) {
    // A 16 x 16 monochrome mask whose bytes sum to the complement of 0: its
    // checksum is 0, the checksum a fresh block starts with.
    std::vector<uint8_t> mask(64, 0);
    mask[0] = 0xFF;
    mask[1] = 0xFF;
    ASSERT_EQ(ReferenceChecksum(mask), 0u);
    ASSERT_EQ(Shared().wLastChecksum, 0u);
    HCURSOR zero = hostdesk::MakeMonoCursor(16, 16, 0, 0, mask);
    EventWith(zero);
    EXPECT_EQ(TakeNotifications(), 1u);
}

// Mouse input while the controller holds the record marks a look as owed;
// Enable then posts the look message to the window under the pointer, and
// that window's thread captures when it retrieves it, as at a mouse message.
TEST_F(Recovery, EnableAsksTheWindowUnderThePointerToLookAgain) {
    EventWith(a_);
    ASSERT_EQ(TakeNotifications(), 1u);
    EventWith(b_);  // the shape changed while disarmed, and the pointer rests
    EXPECT_EQ(Shared().fLookOwed, 1u);

    hostdesk::SetWindowUnderPointer(target_);
    TIRVALE_Enable();
    EXPECT_EQ(Shared().fLookOwed, 0u);
    const auto posted = hostdesk::TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hwnd, target_);
    EXPECT_EQ(posted[0].msg, LookMessage());
    EXPECT_GE(posted[0].msg, 0xC000u) << "a registered message";

    // The target's thread retrieves it: the application sees WM_NULL.
    MSG look = {posted[0].hwnd, posted[0].msg, 0, 0, 0, {0, 0}};
    hostdesk::RetrieveMessage(&look);
    EXPECT_EQ(look.message, static_cast<UINT>(WM_NULL));
    EXPECT_EQ(TakeNotifications(), 1u);
    EXPECT_EQ(BytesOf(Record(), 22, 128), MaskBits(b_));

    // Nothing owed: Enable posts nothing.
    TIRVALE_Enable();
    EXPECT_EQ(TakeNotifications(), 0u);
}

// A mouse message and an Enable that cross: the hook has found the watch
// disarmed and is about to mark a look owed when the controller re-arms and
// finds no look owed yet. The message's change is still seen, by the hook
// itself or by a look, and the mark does not outlive it.
TEST_F(Recovery, AMessageThatCrossesEnableIsStillLookedAt) {
    EventWith(a_);
    ASSERT_EQ(TakeNotifications(), 1u);
    hostdesk::SetWindowUnderPointer(target_);
    bool crossed = false;
    hostdesk::OnExchange(Interlocked(Shared().fLookOwed), [&] {
        crossed = true;
        TIRVALE_Enable();
    });
    EventWith(b_);  // the shape changed; the pointer rests over it from now on
    ASSERT_TRUE(crossed) << "the controller's Enable did not come between the hook's test and its mark";

    size_t told = 0;
    for (const auto &m : hostdesk::TakePosted()) {
        if (m.msg == kNotifyMsg) {
            ++told;
        } else if (m.msg == LookMessage()) {
            MSG look = {m.hwnd, m.msg, 0, 0, 0, {0, 0}};
            hostdesk::RetrieveMessage(&look);
        }
    }
    told += TakeNotifications();
    EXPECT_EQ(told, 1u) << "the change that crossed Enable was lost";
    EXPECT_EQ(BytesOf(Record(), 22, 128), MaskBits(b_));
    EXPECT_EQ(Shared().fLookOwed, 0u) << "a mark left for a message already looked at";
}

// A look that finds the same shape costs the memo's test and nothing more;
// a look retrieved while disarmed is only hidden from the application.
TEST_F(Recovery, LooksAreCheapAndNeverReachTheApplication) {
    EventWith(a_);
    ASSERT_EQ(TakeNotifications(), 1u);
    TIRVALE_Enable();
    const UINT lookMsg = LookMessage();

    hostdesk::ResetCalls();
    MSG look = {target_, lookMsg, 0, 0, 0, {0, 0}};
    hostdesk::RetrieveMessage(&look);
    EXPECT_EQ(look.message, static_cast<UINT>(WM_NULL));
    EXPECT_EQ(TakeNotifications(), 0u);
    EXPECT_EQ(hostdesk::Calls(Op::GetIconInfo), 0u) << "the memo holds: no capture";

    Shared().fArmed = 0;
    MSG late = {target_, lookMsg, 0, 0, 0, {0, 0}};
    hostdesk::RetrieveMessage(&late);
    EXPECT_EQ(late.message, static_cast<UINT>(WM_NULL));
    EXPECT_EQ(Shared().fLookOwed, 0u) << "a look is not mouse input";
    MSG other = {target_, WM_TIMER, 0, 0, 0, {0, 0}};
    hostdesk::RetrieveMessage(&other);
    EXPECT_EQ(other.message, static_cast<UINT>(WM_TIMER)) << "other messages pass untouched";
}

// A new picture under the same handle: SetSystemCursor, or a new pointer
// scheme or size (WM_SETTINGCHANGE with SPI_SETCURSORS), replaces a system
// cursor's bitmaps and keeps its handle, and nothing tells the process that
// holds it. The memo must not keep the old picture: a look tells the new one
// once the memo is kShapeMemoLookMs old. Modelled on Windows; Wine's
// SetSystemCursor changes nothing.
TEST_F(Recovery, ANewPictureUnderTheSameHandleIsToldAtALook) {
    const HCURSOR arrow = Mono(32, 32, 51);  // the system cursor, as the thread has it
    EventWith(arrow);
    ASSERT_EQ(TakeNotifications(), 1u);
    TIRVALE_Enable();
    const HCURSOR scheme = Color(48, 48, 52);
    const std::vector<uint8_t> newMask = MaskBits(scheme), newColor = ColorBits(scheme);
    ASSERT_TRUE(hostdesk::SetSystemCursor(arrow, scheme));
    const auto look = [this] {
        MSG m = {target_, LookMessage(), 0, 0, 0, {0, 0}};
        hostdesk::RetrieveMessage(&m);
    };
    hostdesk::SetThreadCursor(arrow);
    hostdesk::AdvanceTickCount(kShapeMemoLookMs / 2);
    look();
    EXPECT_EQ(TakeNotifications(), 0u) << "a young memo stands";
    hostdesk::AdvanceTickCount(kShapeMemoLookMs / 2);
    look();
    ASSERT_EQ(TakeNotifications(), 1u) << "the new picture under the same handle was never told";
    EXPECT_EQ(Record().wFlags, CRF_MASK | CRF_COLOR);
    EXPECT_EQ(BytesOf(Record(), 22, newMask.size()), newMask);
    EXPECT_EQ(BytesOf(Record(), 22 + newMask.size(), newColor.size()), newColor);
    EXPECT_EQ(PublishedHeader().cFrames, 1);
    TIRVALE_Enable();
    hostdesk::AdvanceTickCount(kShapeMemoLookMs);
    hostdesk::ResetCalls();
    look();
    EXPECT_EQ(TakeNotifications(), 0u) << "the same picture again is no change";
}

// A pointer hidden with ShowCursor(FALSE) keeps its cursor handle; only the
// display count says it is hidden, and only the foreground thread can read
// it. It is asked at looks (and while the hidden pointer stands reported),
// not at every mouse message.
TEST_F(Recovery, APointerHiddenByItsDisplayCountIsToldAtTheNextLook) {
    EventWith(a_);
    ASSERT_EQ(TakeNotifications(), 1u);
    TIRVALE_Enable();
    hostdesk::SetForegroundWindow(target_);  // made by this thread
    hostdesk::SetPointerHiddenByCount(true);
    const auto look = [this] {
        MSG m = {target_, LookMessage(), 0, 0, 0, {0, 0}};
        hostdesk::RetrieveMessage(&m);
    };

    hostdesk::ResetCalls();
    EventWith(a_);
    EXPECT_EQ(TakeNotifications(), 0u);
    EXPECT_EQ(hostdesk::Calls(Op::GetCursorInfo), 0u) << "not asked at a mouse message";
    look();
    EXPECT_EQ(TakeNotifications(), 1u) << "hidden, told at once";
    EXPECT_EQ(Record().wFlags, 0);
    EXPECT_EQ(Record().cbRecord, CURSOR_HEADER_BYTES);
    TIRVALE_Enable();
    look();
    EventWith(a_);
    EXPECT_EQ(TakeNotifications(), 0u) << "still hidden: nothing new";

    hostdesk::SetPointerHiddenByCount(false);
    EventWith(a_);
    EXPECT_EQ(TakeNotifications(), 1u) << "shown again";
    EXPECT_EQ(BytesOf(Record(), 22, 256), MaskBits(a_));
    TIRVALE_Enable();

    // Another thread in front: this thread's count is not known, and the
    // shape stands.
    HWND front = nullptr;
    std::thread([&] { front = hostdesk::MakeWindow(kControllerPid); }).join();
    hostdesk::SetForegroundWindow(front);
    hostdesk::SetPointerHiddenByCount(true);
    look();
    EXPECT_EQ(TakeNotifications(), 0u);
}

// The foreground window hides the pointer with ShowCursor(FALSE) (a video
// player, an editor while one types). The pointer leaves it for another
// window, whose shape is told, and comes back: over the foreground window
// the pointer is hidden, so what is told at the first mouse message there
// is the hidden pointer, not the cursor handle that the hidden pointer
// keeps. With the look timer off nothing else would correct it.
TEST_F(Recovery, APointerHiddenByCountIsToldHiddenWhenTheMouseComesBack) {
    hostdesk::SetForegroundWindow(target_);  // made by this thread
    hostdesk::SetPointerHiddenByCount(true);
    MSG look = {target_, LookMessage(), 0, 0, 0, {0, 0}};
    hostdesk::SetThreadCursor(a_);
    hostdesk::RetrieveMessage(&look);
    ASSERT_EQ(TakeNotifications(), 1u);
    ASSERT_EQ(Record().wFlags, 0) << "the hidden pointer, told at a look";
    TIRVALE_Enable();

    // Another process's window, in the background (its own thread), shows
    // the colour cursor.
    std::thread([this] {
        EnterProcess(2);
        const HWND other = hostdesk::MakeWindow(2);
        EventWith(b_, other);
        EnterProcess(kControllerPid);
    }).join();
    ASSERT_EQ(TakeNotifications(), 1u);
    ASSERT_EQ(Record().wFlags, CRF_MASK | CRF_COLOR);
    TIRVALE_Enable();

    // Back over the foreground window, still hidden by its count.
    EventWith(a_);
    const size_t told = TakeNotifications();
    EXPECT_EQ(told, 1u) << "the pointer changed from the colour cursor to hidden";
    EXPECT_EQ(Record().wFlags, 0) << "told as the visible cursor while the pointer is hidden";
    EXPECT_EQ(Shared().fHiddenReported, 1u);
}

}  // namespace
}  // namespace tirtest
