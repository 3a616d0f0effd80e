// Review probes: each test shows one fault of the watch over the fake
// desktop, and fails while the fault stands. Named ProbeFaultN so that the
// review's report can point at them.
#include "fixture.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tirtest {
namespace {

using hostdesk::Op;

class Probe : public DesktopTest {
  public:
    void Arrange() override {
        StartWatch();
        a_ = Mono(32, 32, 1);
        b_ = Colour(32, 32, 2);
        c_ = Mono(32, 32, 3);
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
        EXPECT_EQ(got.colour.has_value(), want.colour.has_value()) << "colour bitmap present";
        if (got.colour && want.colour) {
            EXPECT_TRUE(got.colour->bits == want.colour->bits) << "the record's colour is not the cursor's";
        }
        DestroyCursor(made);
    }

    static constexpr DWORD kOther = 2;
    HCURSOR a_ = nullptr, b_ = nullptr, c_ = nullptr;
    HWND other_ = nullptr;
    std::vector<hostdesk::Message> pending_;
};

// Fault 1. A hook that finds the capture lock (or its process's private
// record) taken chains on and forgets the event, on the claim that the
// running capture "sees the same desktop". It does not: GetCursor answers
// for the calling thread. The pointer crosses from one window into another
// while the first one's capture runs, then rests: the second window's shape
// is never reported, and no look is owed either, so Enable asks for none.
TEST_F(Probe, ProbeFault1_AnEventSkippedForABusyLockIsLostAtRest) {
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
        EXPECT_EQ(Record().wFlags, CRF_MASK | CRF_COLOR) << "the shape under the resting pointer is never reported";
        ExpectRecordIs(b_);
    }
}

// Fault 2. One failed platform call inside a capture (a GDI object that is
// being replaced, a transient out-of-memory) makes a report whose record
// breaks the record's own rules, or has lost its colour. The capture still
// remembers the good mask checksum (and the memo the handle), so the same
// cursor is never captured again: the viewer keeps the broken picture for
// as long as the pointer stays over that shape.
TEST_F(Probe, ProbeFault2_ATransientCaptureFailureLeavesABrokenRecordForGood) {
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

// Fault 3. A notification that cannot be posted is put back at most four
// times, counted in events, not in time; after that the watch stays
// disarmed for good although the controlling window lives and its queue has
// drained. The controller is never told anything again: no later change is
// reported, and nothing can tell it to call Enable.
TEST_F(Probe, ProbeFault3_AQueueFullForFourEventsDisarmsTheWatchForever) {
    hostdesk::FailAlways(Op::PostMessageA);  // the controller's queue is full
    for (int i = 0; i < 5; ++i) EventWith(a_);  // a few milliseconds of motion
    hostdesk::ClearFailures();                   // the queue has drained
    hostdesk::AdvanceTickCount(kPostRetryMs);    // which takes a moment
    ASSERT_EQ(IsWindow(notify_), TRUE) << "the controller lives";

    for (int i = 0; i < 4; ++i) EventWith(c_);  // a new shape, with motion
    EXPECT_GE(Answer(), 1u) << "the live controller is never told of any later change";
    EXPECT_EQ(Shared().fArmed, 1u);
}

// Fault 4. The look message number is a word of the shared block, which any
// process of the user can write; Enable posts that number, unchecked, to
// whatever window is under the pointer. The notification's guard (WM_USER
// and above) does not cover this post, so a controller (possibly elevated)
// relays WM_CLOSE or WM_QUIT to any window the user points at.
TEST_F(Probe, ProbeFault4_EnablePostsAnyMessageTheBlockNamesToTheWindowUnderThePointer) {
    const UINT forged[] = {WM_CLOSE, WM_QUIT, WM_USER + 1};
    for (UINT msg : forged) {
        SCOPED_TRACE(msg);
        FreshDesktop();
        // Some other process of the user writes every word after the record.
        uint32_t *tail = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(&Shared()) +
                                                      offsetof(SharedBlock, lCaptureLock));
        for (size_t i = 0; i < (sizeof(SharedBlock) - offsetof(SharedBlock, lCaptureLock)) / 4; ++i) tail[i] = msg;
        Shared().lCaptureLock = 0;
        Shared().fLookOwed = 1;
        TIRVALE_Enable();
        for (const auto &m : hostdesk::TakePosted())
            EXPECT_GE(m.msg, 0xC000u) << "Enable posted message " << m.msg << " to the window under the pointer";
    }
}

// Fault 5. A capture that published, disarmed and then lost the lock to a
// stale takeover returns silently, on the claim that "the capture that took
// the lock over reports". That capture, which had read the watch armed just
// before the disarm, re-tests it under the lock, finds it disarmed and
// reports nothing. The change is published and counted, the watch disarmed,
// and no notification is ever posted: the watch is stuck for good. (The
// same window, between Publish's test of the lock and its last write, lets
// a takeover capture publish into the record that is still being written.)
//
// Two real threads, handed over with a condition variable and no timing:
// process 2's thread reads the watch armed and waits just before its
// capture; process 1 reports and is preempted right before its unlock,
// past the stale age; process 2 goes on.
TEST_F(Probe, ProbeFault5_ALockLostAfterTheDisarmLeavesTheWatchDisarmedUntold) {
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
    EXPECT_EQ(Answer(), 1u) << "but nobody was told: the watch stays disarmed for good";
}

// Fault 6. In a process that cannot have the block (another user's program
// in this session, a low-integrity one, a failed open) the hook only
// chains, and the look message that Enable posts to the window under the
// pointer reaches the application as it is, not as WM_NULL.
TEST_F(Probe, ProbeFault6_TheLookReachesTheApplicationWhereTheBlockIsMissing) {
    const UINT look = LookMessage();
    hostdesk::FailAlways(Op::OpenSessionSection);
    EnterProcess(kOther);
    ASSERT_EQ(g_process.block, nullptr);
    MSG msg = {other_, look, 0, 0, 0, {0, 0}};
    hostdesk::RetrieveMessage(&msg);
    EnterProcess(kControllerPid);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_NULL)) << "the application got the library's own message";
}

}  // namespace
}  // namespace tirtest
