// The session's block: one per interactive session, refused when someone
// else made it, and a hook that only chains where it cannot be had.
#include "fixture.h"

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

}  // namespace
}  // namespace tirtest
