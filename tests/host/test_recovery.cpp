// How the watch recovers: a capture that lost the capture lock, a
// notification that could not be posted, a new controller on a block that
// an earlier one used, and the look that Enable asks for when mouse input
// went by while the watch was disarmed.
#include "fixture.h"

#include <thread>

namespace tirtest {
namespace {

using hostdesk::Op;

class Recovery : public DesktopTest {
  public:
    void Arrange() override {
        StartWatch();
        a_ = Mono(32, 32, 1);
        b_ = Colour(32, 32, 2);
        c_ = Mono(32, 32, 3);
    }
    size_t TakeNotifications() { return hostdesk::TakePosted().size(); }

    HCURSOR a_ = nullptr, b_ = nullptr, c_ = nullptr;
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

// The hook relays only what an application may own, and only within the
// session: a message below WM_USER (WM_CLOSE, WM_QUIT) or a window of
// another session is never posted to, whoever set it.
TEST_F(Recovery, ForbiddenMessagesAndForeignWindowsAreNeverPostedTo) {
    struct Case {
        const char *name;
        std::function<std::pair<HWND, UINT>(Recovery &)> target;
        bool posted;
    };
    const Case cases[] = {
        {"WM_CLOSE", [](Recovery &t) { return std::make_pair(t.notify_, UINT{WM_CLOSE}); }, false},
        {"WM_QUIT", [](Recovery &t) { return std::make_pair(t.notify_, UINT{WM_QUIT}); }, false},
        {"WM_USER - 1", [](Recovery &t) { return std::make_pair(t.notify_, UINT{WM_USER - 1}); }, false},
        {"above 0xFFFF", [](Recovery &t) { return std::make_pair(t.notify_, UINT{0x10000}); }, false},
        {"a window of session 2",
         [](Recovery &) {
             hostdesk::SetProcessSession(7, 2);
             return std::make_pair(hostdesk::MakeWindow(7), UINT{WM_APP});
         },
         false},
        {"WM_USER", [](Recovery &t) { return std::make_pair(t.notify_, UINT{WM_USER}); }, true},
        {"a registered message", [](Recovery &t) { return std::make_pair(t.notify_, UINT{0xC123}); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshDesktop();
        const auto [hwnd, msg] = c.target(*this);
        TIRVALE_Initialize(hwnd, msg);
        EventWith(a_);
        const auto posted = hostdesk::TakePosted();
        EXPECT_EQ(posted.size(), c.posted ? 1u : 0u);
        if (!c.posted) {
            EXPECT_EQ(hostdesk::Calls(Op::PostMessageA), 0u);
        }
    }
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

}  // namespace
}  // namespace tirtest
