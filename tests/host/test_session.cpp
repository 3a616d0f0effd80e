// The session's block: one per interactive session, refused when someone
// else made it, and a hook that only chains where it cannot be had.
#include "fixture.h"

#include <functional>

namespace tirtest {
namespace {

using hostdesk::Op;

class Session : public DesktopTest {};

// A controller in session 2 gets a block of its own: its window and
// message, its captures and its record never meet session 1's.
TEST_F(Session, EachSessionHasItsOwnBlock) {
    StartWatch();
    SharedBlock *first = g_process.block;
    hostdesk::SetProcessSession(20, 2);
    EnterProcess(20);
    ASSERT_EQ(g_process.block, nullptr) << "session 2 has no block until a controller there makes one";
    const HWND window = hostdesk::MakeWindow(20);
    TIRVALE_Initialize(window, kNotifyMsg + 2);
    ASSERT_EQ(TIRVALE_Install(), TRUE);
    ASSERT_NE(g_process.block, nullptr);
    EXPECT_NE(g_process.block, first);

    HCURSOR shape = Mono(16, 16, 4);
    EventWith(shape, hostdesk::MakeWindow(20));
    const auto posted = hostdesk::TakePosted();
    ASSERT_EQ(posted.size(), 1u) << "one notification, though both controllers' hooks run";
    EXPECT_EQ(posted[0].hwnd, window);
    EXPECT_EQ(first->cursorRecord.cbRecord, 0) << "session 1's record is untouched";
    EXPECT_EQ(WordHandle(first->hwndNotify), notify_);
}

// Where the block cannot be opened (no access, or no block yet), the hook
// only chains: no cursor is read and nothing is posted.
// The block is opened at the hook's first message in a process, once, and
// not under the loader lock: process attach makes no such call.
TEST_F(Session, AProcessWithoutTheBlockOnlyChains) {
    StartWatch();
    hostdesk::ResetCalls();
    EnterProcess(3);
    EXPECT_EQ(hostdesk::Calls(Op::OpenSessionSection), 0u) << "not at process attach";
    const HWND window = hostdesk::MakeWindow(3);
    hostdesk::SetThreadCursor(Mono(16, 16, 5));
    hostdesk::FailAlways(Op::OpenSessionSection);
    hostdesk::MouseEvent(window);
    hostdesk::ClearFailures();
    ASSERT_EQ(g_process.block, nullptr);
    hostdesk::MouseEvent(window);
    EXPECT_EQ(hostdesk::Calls(Op::OpenSessionSection), 1u) << "one try per process";
    EXPECT_EQ(hostdesk::Calls(Op::GetCursor), 0u);
    EXPECT_EQ(hostdesk::Calls(Op::CallNextHookEx), 2u);
    EXPECT_TRUE(hostdesk::Posted().empty());
}

// A block someone else made first (a lesser process squatting on the name,
// another user) is refused: the controller installs no hook and says why,
// and the record it is given is an empty one, never null.
TEST_F(Session, ABlockMadeBySomeoneElseIsRefused) {
    hostdesk::Reset();
    hostdesk::SquatSection(1, TIRVALE_BLOCK_NAME);
    AttachProcess(true);
    SetLastError(0);
    EXPECT_EQ(TIRVALE_Install(), FALSE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    EXPECT_EQ(hostdesk::Calls(Op::SetWindowsHookExA), 0u);
    TIRVALE_Initialize(hostdesk::MakeWindow(kControllerPid), kNotifyMsg);
    TIRVALE_Enable();
    const CursorRecord *rec = TIRVALE_CursorCapture();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->cbRecord, 0);
    EXPECT_EQ(g_process.block, nullptr);
}

// In a process that cannot have the block (another user's program in this
// session, a low-integrity one, a failed open) the hook only chains, yet
// the look message is still the library's own: the application gets
// WM_NULL, never a message it does not know.
TEST_F(Session, TheLookIsHiddenFromTheApplicationWhereTheBlockIsMissing) {
    StartWatch();
    const UINT look = LookMessage();
    hostdesk::FailAlways(Op::OpenSessionSection);
    EnterProcess(2);
    ASSERT_EQ(g_process.block, nullptr);
    MSG msg = {hostdesk::MakeWindow(2), look, 0, 0, 0, {0, 0}};
    hostdesk::RetrieveMessage(&msg);
    EnterProcess(kControllerPid);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_NULL)) << "the application got the library's own message";
}

// What steers a post (window and message) is out of reach of processes
// below the controller's integrity level, while they keep writing the block
// and the record: with an elevated controller the hook in an elevated
// process posts only where the controller said, never a common control's
// message (LVM_DELETEALLITEMS) to a window a medium process chose; with a
// medium controller a medium process can steer, as it always could (it may
// post that message itself). The fake models Windows' mandatory labels: no
// write up, and no label above its maker's level.
TEST_F(Session, AWriterBelowTheControllersLevelCannotSteerItsPosts) {
    constexpr DWORD kMedium = SECURITY_MANDATORY_MEDIUM_RID, kHigh = SECURITY_MANDATORY_HIGH_RID;
    constexpr UINT kListViewDeleteAll = 0x1009;
    constexpr DWORD kWriter = 2, kTarget = 3;
    struct Case {
        const char *name;
        DWORD controller;  // the level of the controller and of the hooked process
        bool plantFirst;   // the writer makes the controller's steering section before it
        bool pointAtOwn;   // the writer names a steering section of its own in the block
        bool installs;
        bool steered;      // the post goes where the writer said
    };
    const Case cases[] = {
        {"elevated controller; the block's window and message rewritten", kHigh, false, false, true, false},
        {"elevated controller; the block names the writer's own steering", kHigh, false, true, true, false},
        {"elevated controller; its steering planted before it started", kHigh, true, false, false, false},
        {"medium controller; a medium writer steers, as it always could", kMedium, false, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshDesktop();
        hostdesk::SetProcessIntegrity(kControllerPid, c.controller);
        hostdesk::SetProcessIntegrity(kTarget, c.controller);
        hostdesk::SetProcessIntegrity(kWriter, kMedium);
        const HWND listView = hostdesk::MakeWindow(kWriter);
        const std::wstring ownName = std::wstring(TIRVALE_STEERING_NAME) + (c.controller == kHigh ? L"-3000" : L"-2000");
        // The writer, at medium: what it can make of the steering.
        const auto steer = [&](const std::wstring &name, DWORD level, bool create) {
            EnterProcess(kWriter);
            bool created = false;
            SetLastError(0);
            const SessionSection section = OpenLabelledSection(name.c_str(), sizeof(Steering), level, create, &created);
            if (section.view) {
                Steering *s = static_cast<Steering *>(section.view);
                s->hwndNotify = HandleWord(listView);
                s->uNotifyMsg = kListViewDeleteAll;
            }
            EnterProcess(kControllerPid);
            return section.view != nullptr;
        };
        if (c.plantFirst) {
            ASSERT_TRUE(steer(ownName, kMedium, true)) << "a medium process makes a name first";
        }

        TIRVALE_Initialize(notify_, kNotifyMsg);
        SetLastError(0);
        EXPECT_EQ(TIRVALE_Install(), c.installs ? TRUE : FALSE);
        if (!c.installs) {
            EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
            // A helper at the controller's level is refused as well; a hook
            // anyway, from the writer.
            hostdesk::SetProcessIntegrity(4, c.controller);
            EnterProcess(4);
            EXPECT_EQ(TIRVALE_Install(), FALSE);
            EnterProcess(kWriter);
            ASSERT_EQ(TIRVALE_Install(), TRUE);
            EnterProcess(kControllerPid);
        }

        // The writer rewrites every steering word it can reach.
        EnterProcess(kWriter);
        ASSERT_NE(HookBlock(), nullptr);
        Shared().hwndNotify = HandleWord(listView);
        Shared().uNotifyMsg = kListViewDeleteAll;
        EnterProcess(kControllerPid);
        const bool wrote = steer(ownName, kMedium, true);
        EXPECT_EQ(wrote, c.steered || c.plantFirst) << "whether the writer could open the steering for writing";
        if (!wrote) {
            EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
        }
        if (c.pointAtOwn) {
            ASSERT_TRUE(steer(std::wstring(TIRVALE_STEERING_NAME) + L"-2000", kMedium, true));
            Shared().dwSteeringLevel = kMedium;
        }

        // A crossing in a process at the controller's level.
        hostdesk::ClearPosted();
        EnterProcess(kTarget);
        EventWith(Mono(32, 32, 9), hostdesk::MakeWindow(kTarget));
        EnterProcess(kControllerPid);
        const auto posted = hostdesk::TakePosted();
        for (const auto &m : posted) {
            if (!c.steered) {
                EXPECT_NE(m.hwnd, listView) << "posted message " << m.msg << " to the window the writer chose";
                EXPECT_NE(m.msg, kListViewDeleteAll);
            }
        }
        if (c.steered) {
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].hwnd, listView);
        } else if (!c.pointAtOwn && !c.plantFirst) {
            ASSERT_EQ(posted.size(), 1u) << "the controller is still told";
            EXPECT_EQ(posted[0].hwnd, notify_);
            EXPECT_EQ(posted[0].msg, kNotifyMsg);
        }
    }
}

// A block that names a steering section there is none of (a made-up level,
// one after another): the hook captures nothing, since it could post to
// nobody, and asks the platform for such sections at most once a level, and
// no more than once every kSteeringRetryMs once the slots are spent; the real
// one serves again within kSteeringRetryMs of being named again.
TEST_F(Session, ABlockNamingNoSteeringSectionCostsOneOpenASecond) {
    StartWatch();
    const uint32_t real = Shared().dwSteeringLevel;
    const HCURSOR shape = Mono(16, 16, 6);
    EnterProcess(2);
    const HWND window = hostdesk::MakeWindow(2);
    ASSERT_NE(HookBlock(), nullptr);
    hostdesk::ResetCalls();
    for (uint32_t level = 0x2001; level < 0x2009; ++level) {
        SCOPED_TRACE(level);
        Shared().dwSteeringLevel = level;
        for (int i = 0; i < 5; ++i) EventWith(shape, window);
        EXPECT_EQ(hostdesk::Calls(Op::GetIconInfo), 0u) << "a capture with nobody to tell";
    }
    EXPECT_LE(hostdesk::Calls(Op::OpenLabelledSection), 8u) << "at most one open for each level, not one for each message";
    hostdesk::ResetCalls();
    for (int i = 0; i < 5; ++i) EventWith(shape, window);
    EXPECT_EQ(hostdesk::Calls(Op::OpenLabelledSection), 0u) << "tried again before kSteeringRetryMs";
    hostdesk::AdvanceTickCount(kSteeringRetryMs);
    EventWith(shape, window);
    EXPECT_LE(hostdesk::Calls(Op::OpenLabelledSection), 1u);

    Shared().dwSteeringLevel = real;
    hostdesk::AdvanceTickCount(kSteeringRetryMs);
    EventWith(shape, window);
    EXPECT_EQ(hostdesk::TakePosted().size(), 1u) << "the controller's own steering serves again";
}

// The block's word naming the steering level is one any process of the
// user may write. A medium writer that names levels no section exists for
// costs an elevated process's hook nothing for good: once the block names
// the controller's level again, that process posts to the controller.
TEST_F(Session, NamingLevelsWithoutASteeringSectionDoesNotStopAProcessForGood) {
    constexpr DWORD kHigh = SECURITY_MANDATORY_HIGH_RID;
    constexpr DWORD kWriter = 2, kTarget = 3;
    FreshDesktop();
    hostdesk::SetProcessIntegrity(kControllerPid, kHigh);
    hostdesk::SetProcessIntegrity(kTarget, kHigh);
    hostdesk::SetProcessIntegrity(kWriter, SECURITY_MANDATORY_MEDIUM_RID);
    StartWatch();
    const HWND window = hostdesk::MakeWindow(kTarget);
    uint32_t seed = 20;
    for (DWORD bogus = kHigh + 1; bogus <= kHigh + 8; ++bogus) {
        Shared().dwSteeringLevel = bogus;  // as the writer may
        EnterProcess(kTarget);
        EventWith(Mono(32, 32, ++seed), window);
        EnterProcess(kControllerPid);
        hostdesk::AdvanceTickCount(kSteeringRetryMs);
    }
    EXPECT_TRUE(hostdesk::TakePosted().empty()) << "no steering the hook may trust, so nothing posted";

    TIRVALE_Initialize(notify_, kNotifyMsg);  // the controller names its level again
    EnterProcess(kTarget);
    EventWith(Mono(32, 32, ++seed), window);
    EnterProcess(kControllerPid);
    const auto posted = hostdesk::TakePosted();
    ASSERT_EQ(posted.size(), 1u) << "the elevated process never posts to its controller again";
    EXPECT_EQ(posted[0].hwnd, notify_);
}

// A controller may install before it initialises. A steering
// section a lesser process planted under the controller's name is refused
// in that order too: TIRVALE_Install says so, rather than succeeding for a
// watch that Initialize then stops.
TEST_F(Session, APlantedSteeringMakesInstallFailInEitherOrder) {
    constexpr DWORD kHigh = SECURITY_MANDATORY_HIGH_RID;
    constexpr DWORD kWriter = 2;
    FreshDesktop();
    hostdesk::SetProcessIntegrity(kControllerPid, kHigh);
    hostdesk::SetProcessIntegrity(kWriter, SECURITY_MANDATORY_MEDIUM_RID);
    EnterProcess(kWriter);
    bool created = false;
    const std::wstring name = std::wstring(TIRVALE_STEERING_NAME) + L"-3000";
    ASSERT_NE(OpenLabelledSection(name.c_str(), sizeof(Steering), SECURITY_MANDATORY_MEDIUM_RID, true, &created).view,
              nullptr);
    EnterProcess(kControllerPid);
    SetLastError(0);
    EXPECT_EQ(TIRVALE_Install(), FALSE) << "installed a watch that can never report";
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    EXPECT_EQ(hostdesk::Calls(Op::SetWindowsHookExA), 0u);
}

// A capture that found a change is told to the steering it was started
// for: when the block's level moves to one with no section this process may
// trust while the capture runs, the change is still posted, never spent with
// the watch left disarmed and nobody told.
TEST_F(Session, AChangeIsPostedToTheSteeringItsCaptureStartedWith) {
    constexpr DWORD kHigh = SECURITY_MANDATORY_HIGH_RID;
    constexpr DWORD kTarget = 3;
    FreshDesktop();
    hostdesk::SetProcessIntegrity(kControllerPid, kHigh);
    hostdesk::SetProcessIntegrity(kTarget, kHigh);
    StartWatch();
    bool moved = false;
    hostdesk::OnCall(Op::GetIconInfo, [&] {
        if (moved) return;
        moved = true;
        Shared().dwSteeringLevel = kHigh + 1;  // as any writer of the block may
    });
    EnterProcess(kTarget);
    EventWith(Mono(32, 32, 31), hostdesk::MakeWindow(kTarget));
    EnterProcess(kControllerPid);
    ASSERT_TRUE(moved) << "the capture read the shape";
    const auto posted = hostdesk::TakePosted();
    ASSERT_EQ(posted.size(), 1u) << "the change was spent and nobody told";
    EXPECT_EQ(posted[0].hwnd, notify_);
    EXPECT_EQ(posted[0].msg, kNotifyMsg);
}

}  // namespace
}  // namespace tirtest
