// MessageHookProc as the platform calls it: which events capture, what is
// posted and when, the capture lock, and what the chain sees. Every test runs
// with the per-process shape memo on and off: the memo may save work but
// never change what is reported.
#include "fixture.h"

#include <functional>

namespace tirtest {
namespace {

using hostdesk::Op;

constexpr LRESULT kChainResult = 0x5EED;
constexpr WPARAM kMouseMsg = 0x0201;  // WM_LBUTTONDOWN

class Hook : public DesktopTest, public ::testing::WithParamInterface<bool> {
  public:
    Hook() { memo_ = GetParam(); }

    void Arrange() override {
        StartWatch();
        hostdesk::SetChainResult(kChainResult);
        a_ = Mono(32, 32, 1);
        b_ = Color(32, 32, 2);
    }

    // A notification exactly as the controlling window must receive it.
    void ExpectOneNotification() {
        const auto posted = hostdesk::TakePosted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].hwnd, notify_);
        EXPECT_EQ(posted[0].msg, kNotifyMsg);
        EXPECT_EQ(posted[0].wParam, 0u);
        EXPECT_EQ(posted[0].lParam, 0);
    }
    void ExpectSilence() { EXPECT_EQ(hostdesk::TakePosted().size(), 0u); }

    HCURSOR a_ = nullptr;
    HCURSOR b_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(ShapeMemo, Hook, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "On" : "Off"; });

struct Path {
    const char *name;
    int code;
    std::function<HWND(Hook &, HWND target)> prepare;  // returns the event's window
    bool nullLParam;
};

// What every path shares: the chain is called once, first, with the hook
// handle of this process and the arguments as they came; its result comes
// back; the event structure is not touched.
TEST_P(Hook, ChainsOnceAndReturnsTheChainResultOnEveryPath) {
    const Path paths[] = {
        {"code HC_NOREMOVE", HC_NOREMOVE, [](Hook &, HWND w) { return w; }, false},
        {"negative code", -1, [](Hook &, HWND w) { return w; }, false},
        {"disarmed", HC_ACTION, [](Hook &, HWND w) { Shared().fArmed = FALSE; return w; }, false},
        {"no notify window", HC_ACTION, [](Hook &, HWND w) { TIRVALE_Initialize(nullptr, kNotifyMsg); return w; }, false},
        {"window of another process", HC_ACTION, [](Hook &, HWND) { return hostdesk::MakeWindow(2); }, false},
        {"null window", HC_ACTION, [](Hook &, HWND) { return HWND{}; }, false},
        {"null event", HC_ACTION, [](Hook &, HWND w) { return w; }, true},
        {"capture lock busy", HC_ACTION, [](Hook &, HWND w) { Shared().lCaptureLock = 1; return w; }, false},
        {"change", HC_ACTION, [](Hook &t, HWND w) { hostdesk::SetThreadCursor(t.a_); return w; }, false},
        {"unchanged", HC_ACTION,
         [](Hook &t, HWND w) {
             t.EventWith(t.a_, w);
             TIRVALE_Enable();
             return w;
         },
         false},
        {"no cursor", HC_ACTION, [](Hook &, HWND w) { hostdesk::SetThreadCursor(nullptr); return w; }, false},
        {"process that did not install", HC_ACTION,
         [](Hook &t, HWND) {
             t.EnterProcess(2);
             hostdesk::SetThreadCursor(t.a_);
             return hostdesk::MakeWindow(2);
         },
         false},
    };
    for (const Path &p : paths) {
        SCOPED_TRACE(p.name);
        FreshDesktop();
        const HWND window = p.prepare(*this, target_);
        MOUSEHOOKSTRUCT event{{12, 34}, window, 1, 0xABCD};
        const MOUSEHOOKSTRUCT copy = event;
        const LPARAM lParam = p.nullLParam ? 0 : reinterpret_cast<LPARAM>(&event);
        hostdesk::ResetCalls();

        EXPECT_EQ(MessageHookProc(p.code, kMouseMsg, lParam), kChainResult);
        EXPECT_EQ(hostdesk::Calls(Op::CallNextHookEx), 1u);
        const auto chained = hostdesk::LastChainCall();
        ASSERT_TRUE(chained);
        EXPECT_EQ(chained->hhk, g_process.hHook);
        EXPECT_EQ(chained->code, p.code);
        EXPECT_EQ(chained->wParam, kMouseMsg);
        EXPECT_EQ(chained->lParam, lParam);
        EXPECT_EQ(std::memcmp(&event, &copy, sizeof event), 0);
        ExpectNoLiveGdiObjects();
    }
}

struct Skip {
    const char *name;
    int code;
    std::function<HWND(Hook &, HWND target)> prepare;
    uint64_t platformCalls;  // all calls but the chained one; ~0 for "any but GetCursor"
};

// Paths that must not capture: no write to the shared block, no post, and
// not even a look at the cursor.
TEST_P(Hook, EventsThatMustNotCaptureOnlyChain) {
    constexpr uint64_t kAny = ~uint64_t{0};
    const Skip skips[] = {
        {"code HC_NOREMOVE", HC_NOREMOVE, [](Hook &, HWND w) { return w; }, 0},
        {"negative code", -1, [](Hook &, HWND w) { return w; }, 0},
        {"disarmed: one shared word and the chain", HC_ACTION,
         [](Hook &, HWND w) { Shared().fArmed = FALSE; return w; }, 0},
        {"no notify window", HC_ACTION, [](Hook &, HWND w) { TIRVALE_Initialize(nullptr, 9); return w; }, 0},
        {"window of another process", HC_ACTION, [](Hook &, HWND) { return hostdesk::MakeWindow(7); }, kAny},
        {"null window", HC_ACTION, [](Hook &, HWND) { return HWND{}; }, kAny},
        {"destroyed window", HC_ACTION,
         [](Hook &, HWND) {
             HWND w = hostdesk::MakeWindow(kControllerPid);
             hostdesk::DestroyWindow(w);
             return w;
         },
         kAny},
        {"owner unknown", HC_ACTION, [](Hook &, HWND w) { hostdesk::FailCall(Op::GetWindowThreadProcessId); return w; },
         kAny},
    };
    for (const Skip &s : skips) {
        SCOPED_TRACE(s.name);
        FreshDesktop();
        hostdesk::SetThreadCursor(a_);
        const HWND window = s.prepare(*this, target_);
        const std::vector<uint8_t> before = SharedBytesBesidesLook();
        hostdesk::ResetCalls();

        EXPECT_EQ(hostdesk::MouseEvent(window, s.code), kChainResult);
        EXPECT_EQ(hostdesk::Calls(Op::GetCursor), 0u);
        if (s.platformCalls != kAny) {
            EXPECT_EQ(hostdesk::TotalCalls() - 1, s.platformCalls);
        }
        EXPECT_EQ(SharedBytesBesidesLook(), before);
        ExpectSilence();
    }
}

TEST_P(Hook, ChangeDisarmsThenPostsOnce) {
    BOOL armedAtPost = -1;
    hostdesk::OnCall(Op::PostMessageA, [&] { armedAtPost = Shared().fArmed; });
    EventWith(a_);
    ExpectOneNotification();
    EXPECT_EQ(armedAtPost, FALSE) << "disarmed before the post";
    EXPECT_EQ(Shared().lCaptureLock, 0);
    EXPECT_EQ(Record().cbRecord, 22 + 256);
    EXPECT_EQ(BytesOf(Record(), 22, 256), MaskBits(a_));

    // Until Enable, no event captures or posts, whatever the shape; each
    // only marks that a look is owed.
    const std::vector<uint8_t> reported = SharedBytes();
    EventWith(b_);
    EventWith(a_);
    EventWith(nullptr);
    EventWith(nullptr);
    ExpectSilence();
    EXPECT_EQ(SharedBytesBesidesLook(), reported);
    EXPECT_EQ(Shared().fLookOwed, 1u);

    TIRVALE_Enable();
    EventWith(b_);
    ExpectOneNotification();
    EXPECT_EQ(Record().wFlags, CRF_MASK | CRF_COLOR);
    ExpectNoLiveGdiObjects();
}

TEST_P(Hook, ShapeSeenAgainAfterReArmStaysSilent) {
    EventWith(a_);
    ExpectOneNotification();
    TIRVALE_Enable();
    hostdesk::ResetCalls();
    for (int i = 0; i < 3; ++i) EventWith(a_);
    ExpectSilence();
    EXPECT_EQ(Shared().fArmed, TRUE);
    // The memo is what saves the platform calls; without it each event reads
    // the mask again.
    EXPECT_EQ(hostdesk::Calls(Op::GetIconInfo), GetParam() ? 0u : 3u);
    ExpectNoLiveGdiObjects();
}

TEST_P(Hook, NoCursorOnceIsNothingTwiceIsOneNotification) {
    EventWith(a_);
    ExpectOneNotification();
    TIRVALE_Enable();

    EventWith(nullptr);
    ExpectSilence();
    EXPECT_EQ(Shared().fArmed, TRUE);

    EventWith(nullptr);
    ExpectOneNotification();
    EXPECT_EQ(Record().wFlags, 0);
    EXPECT_EQ(Record().xHotspot, 0);
    EXPECT_EQ(Record().yHotspot, 0);
    EXPECT_EQ(Record().cbRecord, 22);
    TIRVALE_Enable();

    EventWith(nullptr);
    EventWith(nullptr);
    ExpectSilence();

    EventWith(a_);
    ExpectOneNotification();
    EXPECT_EQ(Record().cbRecord, 22 + 256);
}

TEST_P(Hook, TwoHookCopiesInTheChainLookOncePerEvent) {
    // A second process installs as well: every event now runs the hook twice
    // in this process, one copy nested in the other's chained call.
    EnterProcess(2);
    ASSERT_EQ(TIRVALE_Install(), TRUE);
    EnterProcess(kControllerPid);
    EXPECT_EQ(EventWith(a_), kChainResult);
    ExpectOneNotification();
    TIRVALE_Enable();

    EventWith(nullptr);
    ExpectSilence();
    EventWith(nullptr);
    ExpectOneNotification();
    EXPECT_EQ(Record().cbRecord, 22);
    TIRVALE_Enable();
    EventWith(nullptr);
    ExpectSilence();
    EventWith(b_);
    ExpectOneNotification();
}

TEST_P(Hook, FirstEventOfAProcessWithoutItsCursorYet) {
    // The hook may run before the thread has set its cursor for the message.
    EventWith(nullptr);
    ExpectSilence();
    EventWith(b_);
    ExpectOneNotification();
    EXPECT_EQ(Record().wFlags, CRF_MASK | CRF_COLOR);
    EXPECT_EQ(Shared().dwNoCursorProcess, 0u);
}

TEST_P(Hook, ShapeReportedElsewhereDoesNotHideTheReturn) {
    const HWND w2 = hostdesk::MakeWindow(2), w3 = hostdesk::MakeWindow(3);
    EnterProcess(2);
    EventWith(a_, w2);
    ExpectOneNotification();
    TIRVALE_Enable();
    EventWith(a_, w2);
    ExpectSilence();

    EnterProcess(3);
    EventWith(b_, w3);
    ExpectOneNotification();
    TIRVALE_Enable();

    EnterProcess(2);
    EventWith(a_, w2);
    ExpectOneNotification();
    EXPECT_EQ(Record().wFlags, CRF_MASK);
    EXPECT_EQ(BytesOf(Record(), 22, 256), MaskBits(a_));
}

// A cursor without a mask has no checksum, but is compared exactly like any
// other: reported once, then unchanged until another shape comes.
TEST_P(Hook, CursorWithoutMaskIsReportedOnceLikeAnyShape) {
    HBITMAP color = hostdesk::MakeBitmap(8, 8, 32, Pattern(256, 5));
    HCURSOR noMask = hostdesk::MakeCursor(0, 0, nullptr, color);
    DeleteObject(color);
    EventWith(noMask);
    ExpectOneNotification();
    TIRVALE_Enable();
    for (int i = 0; i < 2; ++i) {
        EventWith(noMask);
        ExpectSilence();
    }
    EventWith(a_);
    ExpectOneNotification();
    TIRVALE_Enable();
    EventWith(noMask);
    ExpectOneNotification();
}

// A mask that could not be read is not reported (its record could not be
// rebuilt), nor remembered: the next message reads it whole.
TEST_P(Hook, ShortLivedMaskReadFailureDoesNotHideTheShape) {
    hostdesk::FailCall(Op::GetBitmapBits);
    EventWith(a_);
    ExpectSilence();
    EventWith(a_);
    ExpectOneNotification();
    EXPECT_EQ(BytesOf(Record(), 22, 256), MaskBits(a_));
}

struct LockCase {
    const char *name;
    DWORD takenAt, now;
    bool takenOver;
};

TEST_P(Hook, CaptureLockIsNeverWaitedForAndStaleOnesAreTakenOver) {
    const LockCase cases[] = {
        {"just taken", 1000, 1000, false},
        {"499 ms old", 1000, 1499, false},
        {"500 ms old", 1000, 1500, true},
        {"long dead", 1000, 100000, true},
        {"256 ms old across the wrap", 0xFFFFFF00u, 0x0, false},
        {"512 ms old across the wrap", 0xFFFFFF00u, 0x100, true},
        // Taken by a thread that read the clock a moment after this one.
        {"taken 16 ms later than now", 1016, 1000, false},
        {"taken 16 ms later, across the wrap", 0x8, 0xFFFFFFF8u, false},
    };
    for (const LockCase &c : cases) {
        SCOPED_TRACE(c.name);
        FreshDesktop();
        hostdesk::SetTickCount(c.now);
        const LONG held = static_cast<LONG>(c.takenAt | 1u);
        Shared().lCaptureLock = held;
        const std::vector<uint8_t> before = SharedBytes();
        hostdesk::ResetCalls();

        EXPECT_EQ(EventWith(a_), kChainResult);
        if (c.takenOver) {
            ExpectOneNotification();
            EXPECT_EQ(Shared().lCaptureLock, 0) << "released after the capture";
        } else {
            ExpectSilence();
            EXPECT_EQ(hostdesk::Calls(Op::GetIconInfo), 0u);
            EXPECT_EQ(Shared().fContended, 1u) << "the holder is told that a message went by";
            Shared().fContended = 0;
            EXPECT_EQ(SharedBytes(), before) << "the holder's lock and record stay";
        }
    }
}

TEST_P(Hook, ChecksAgainUnderTheLock) {
    struct Case {
        const char *name;
        std::function<void()> meanwhile;  // between the first checks and the lock
    };
    const Case cases[] = {
        {"another capture reported and disarmed", [] { Shared().fArmed = FALSE; }},
        {"window cleared", [] { TIRVALE_Initialize(nullptr, kNotifyMsg); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshDesktop();
        hostdesk::OnCall(Op::GetCursor, c.meanwhile);
        const std::vector<uint8_t> before = SharedBytes();
        EventWith(a_);
        hostdesk::ClearActions();
        ExpectSilence();
        EXPECT_EQ(hostdesk::Calls(Op::GetIconInfo), 0u);
        EXPECT_EQ(Shared().lCaptureLock, 0);
        EXPECT_EQ(BytesOf(Record(), 0, sizeof(CursorRecord)),
                  std::vector<uint8_t>(before.begin() + static_cast<long>(offsetof(SharedBlock, cursorRecord)),
                                       before.begin() + static_cast<long>(offsetof(SharedBlock, cursorRecord) +
                                                                          sizeof(CursorRecord))));
    }
}

TEST_P(Hook, PostUsesTheWindowAndMessageInForceAfterTheCapture) {
    const HWND other = hostdesk::MakeWindow(kControllerPid);
    hostdesk::OnCall(Op::GetIconInfo, [&] { TIRVALE_Initialize(other, kNotifyMsg + 1); });
    EventWith(a_);
    const auto posted = hostdesk::TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hwnd, other);
    EXPECT_EQ(posted[0].msg, kNotifyMsg + 1);

    // Cleared during the capture: the change is taken, but never posted to a
    // null window.
    hostdesk::OnCall(Op::GetIconInfo, [] { TIRVALE_Initialize(nullptr, kNotifyMsg); });
    TIRVALE_Enable();
    EventWith(b_);
    ExpectSilence();
    EXPECT_EQ(hostdesk::Calls(Op::PostMessageA), 1u);
}

// A thread that peeks with PM_NOREMOVE before it takes the message (many
// frameworks' idle loops do) hands the hook the same message twice. One
// event in a process whose thread has not set a cursor yet proves nothing,
// whether the hook sees it once or twice: the pointer is not told hidden.
TEST_P(Hook, OneMessagePeekedThenRemovedIsOneLookForTheFirstEventRule) {
    struct Case {
        const char *name;
        bool look;  // the look message, else a mouse move
    };
    const Case cases[] = {{"a look", true}, {"a mouse move", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshDesktop();
        EventWith(a_);
        ASSERT_EQ(hostdesk::TakePosted().size(), 1u);
        TIRVALE_Enable();

        // A fresh process under the pointer whose thread never set a cursor.
        EnterProcess(2);
        const HWND fresh = hostdesk::MakeWindow(2);
        hostdesk::ClearThreadCursor();
        const UINT number = c.look ? LookMessage() : static_cast<UINT>(WM_MOUSEMOVE);
        MSG peeked = {fresh, number, 0, 0, 0, {100, 100}};
        hostdesk::RetrieveMessage(&peeked, HC_ACTION, PM_NOREMOVE);
        MSG removed = {fresh, number, 0, 0, 0, {100, 100}};
        hostdesk::RetrieveMessage(&removed, HC_ACTION, PM_REMOVE);
        EnterProcess(kControllerPid);

        EXPECT_EQ(hostdesk::TakePosted().size(), 0u)
            << "one message, seen at its peek and at its removal, told the pointer hidden";
        EXPECT_EQ(Shared().fHiddenReported, 0u);
    }
}

}  // namespace
}  // namespace tirtest
