// The control exports and process attach/detach: what each stores, which
// platform calls each makes, and the hook handle that belongs to one process.
#include "fixture.h"

#include <algorithm>
#include <cstring>

namespace tirtest {
namespace {

using hostdesk::Op;

class Control : public DesktopTest {};

// Every byte of the shared block except those of one field.
std::vector<uint8_t> SharedBytesExcept(size_t offset, size_t size) {
    std::vector<uint8_t> bytes = SharedBytes();
    bytes.erase(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + size));
    return bytes;
}

// Window and message (in the steering section, and the block's copy with
// the steering's level), and with a window the request that the next
// capture report the shape in force; nothing else, the armed state
// included. The first call opens the controller's steering section.
TEST_F(Control, InitializeStoresWindowAndMessageOnly) {
    Shared().fArmed = FALSE;
    Shared().wLastChecksum = 0x4321;
    const size_t from = offsetof(SharedBlock, hwndNotify);
    const size_t to = offsetof(SharedBlock, uNotifyMsg) + sizeof(UINT);
    struct Case {
        HWND hwnd;
        UINT msg;
    };
    for (const Case &c : {Case{notify_, kNotifyMsg}, Case{nullptr, 0}, Case{target_, 0xFFFFFFFFu}}) {
        Shared().fReportNext = 0;
        Shared().dwSteeringLevel = 0;
        std::vector<uint8_t> rest = SharedBytesExcept(from, to - from);
        TIRVALE_Initialize(c.hwnd, c.msg);
        EXPECT_EQ(WordHandle(Shared().hwndNotify), c.hwnd);
        EXPECT_EQ(Shared().uNotifyMsg, c.msg);
        const Steering *steering = ControllerSteering();
        ASSERT_NE(steering, nullptr);
        EXPECT_EQ(WordHandle(steering->hwndNotify), c.hwnd);
        EXPECT_EQ(steering->uNotifyMsg, c.msg);
        EXPECT_EQ(Shared().dwSteeringLevel, uint32_t{SECURITY_MANDATORY_MEDIUM_RID});
        EXPECT_EQ(Shared().fReportNext, c.hwnd ? 1u : 0u);
        Shared().fReportNext = 0;
        Shared().dwSteeringLevel = 0;
        EXPECT_EQ(SharedBytesExcept(from, to - from), rest) << "and nothing else, the armed state included";
    }
    EXPECT_EQ(hostdesk::Calls(Op::OpenLabelledSection), 1u) << "the steering section, once";
    EXPECT_EQ(hostdesk::TotalCalls(), 1u);
}

TEST_F(Control, EnableAndCursorCaptureTouchOnlyWhatTheySay) {
    Shared().fArmed = FALSE;
    const std::vector<uint8_t> rest = SharedBytesExcept(offsetof(SharedBlock, fArmed), sizeof(BOOL));
    TIRVALE_Enable();
    EXPECT_EQ(Shared().fArmed, TRUE);
    TIRVALE_Enable();
    EXPECT_EQ(Shared().fArmed, TRUE);
    EXPECT_EQ(SharedBytesExcept(offsetof(SharedBlock, fArmed), sizeof(BOOL)), rest);

    const std::vector<uint8_t> all = SharedBytes();
    EXPECT_EQ(TIRVALE_CursorCapture(), &Shared().cursorRecord);
    EXPECT_EQ(TIRVALE_CursorCapture(), TIRVALE_CursorCapture());
    EXPECT_EQ(SharedBytes(), all);
    EXPECT_EQ(hostdesk::TotalCalls(), 0u) << "neither captures, posts nor asks the platform";
    EXPECT_TRUE(hostdesk::Posted().empty());
}

// TIRVALE_TakeChange copies the record and the shape of the change published
// last, each clamped to its buffer and skipped for a null one, says the
// sizes they have, returns the publication count and re-arms; a
// notification that brings nothing new gives the same count again.
TEST_F(Control, TakeChangeCopiesOneChangeClampedAndReArms) {
    StartWatch();
    const HCURSOR cursor = Color(32, 32, 61);
    EventWith(cursor);
    ASSERT_EQ(hostdesk::TakePosted().size(), 1u);
    ASSERT_EQ(Shared().fArmed, 0u);
    const std::vector<uint8_t> record = PublishedRecord(), shape = PublishedShape();
    ASSERT_EQ(record.size(), 22u + 128 + 4096);

    struct Case {
        const char *name;
        size_t recordRoom, shapeRoom;  // SIZE_MAX: a null buffer
    } cases[] = {
        {"room for both", CURSOR_RECORD_BYTES, CURSOR_SHAPE_MAX_BYTES},
        {"both cut", 100, 40},
        {"no record buffer", SIZE_MAX, CURSOR_SHAPE_MAX_BYTES},
        {"no shape buffer", CURSOR_RECORD_BYTES, SIZE_MAX},
        {"empty buffers", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Shared().fArmed = 0;
        const size_t recordGuard = c.recordRoom == SIZE_MAX ? 0 : c.recordRoom;
        const size_t shapeGuard = c.shapeRoom == SIZE_MAX ? 0 : c.shapeRoom;
        std::vector<uint8_t> r(std::min<size_t>(recordGuard, CURSOR_RECORD_BYTES) + 8, 0xA5);
        std::vector<uint8_t> w(std::min<size_t>(shapeGuard, 64 * 1024) + 8, 0xA5);
        DWORD cbRecord = 0, cbShape = 0;
        const DWORD count = TIRVALE_TakeChange(c.recordRoom == SIZE_MAX ? nullptr : r.data(),
                                               static_cast<DWORD>(recordGuard), &cbRecord,
                                               c.shapeRoom == SIZE_MAX ? nullptr : w.data(),
                                               static_cast<DWORD>(std::min<size_t>(shapeGuard, 64 * 1024)), &cbShape);
        EXPECT_EQ(count, Publications());
        EXPECT_EQ(cbRecord, record.size());
        EXPECT_EQ(cbShape, shape.size());
        EXPECT_EQ(Shared().fArmed, 1u) << "re-armed";
        const size_t recordCopied = std::min(recordGuard, record.size());
        EXPECT_TRUE(std::equal(r.begin(), r.begin() + static_cast<long>(recordCopied), record.begin()));
        EXPECT_EQ(r[recordCopied], 0xA5) << "nothing past the buffer";
        const size_t shapeCopied = std::min(std::min<size_t>(shapeGuard, 64 * 1024), shape.size());
        EXPECT_TRUE(std::equal(w.begin(), w.begin() + static_cast<long>(shapeCopied), shape.begin()));
        EXPECT_EQ(w[shapeCopied], 0xA5) << "nothing past the buffer";
    }
    EXPECT_TRUE(hostdesk::TakePosted().empty()) << "no look owed, nothing posted";
}

// Any process of the session can write the block: a published slot whose
// shape lies in the slot and says it is larger than the slot is read no
// further than the slot. Past it lie the next slot's record and shape (a
// change of another capture) or, for the last slot, the end of the block.
TEST_F(Control, TakeChangeReadsAShapeNoFurtherThanItsSlot) {
    StartWatch();
    for (uint32_t round = 0; round < kChangeSlots; ++round) {
        SCOPED_TRACE(round);
        EventWith(Color(32, 32, 70 + round));
        ASSERT_EQ(hostdesk::TakePosted().size(), 1u);
        const uint32_t slot = PublishedSlot(Shared().dwPublication);
        ASSERT_EQ(Shared().afSlotShapeApart[slot], 0u);
        // A hostile writer's cbShape: the largest a shape may claim.
        const uint32_t lie = CURSOR_SHAPE_MAX_BYTES;
        std::memcpy(Shared().slots[slot].abShape + 4, &lie, sizeof lie);
        std::vector<uint8_t> shape(kSlotShapeBytes + 64, 0xA5);
        DWORD cbShape = 0;
        TIRVALE_TakeChange(nullptr, 0, nullptr, shape.data(), static_cast<DWORD>(shape.size()), &cbShape);
        EXPECT_LE(cbShape, kSlotShapeBytes) << "a size beyond the slot is told to the caller";
        EXPECT_TRUE(std::all_of(shape.begin() + kSlotShapeBytes, shape.end(), [](uint8_t c) { return c == 0xA5; }))
            << "bytes past the slot were copied";
    }
}

TEST_F(Control, InstallTwiceInstallsOneHook) {
    EXPECT_EQ(TIRVALE_Install(), TRUE);
    EXPECT_EQ(TIRVALE_Install(), TRUE);
    EXPECT_EQ(hostdesk::Calls(Op::SetWindowsHookExA), 1u);
    const auto hooks = hostdesk::Hooks();
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].idHook, WH_GETMESSAGE);
    EXPECT_EQ(hooks[0].proc, &MessageHookProc);
    EXPECT_EQ(hooks[0].hmod, kModule) << "the module handle stored at process attach";
    EXPECT_EQ(hooks[0].threadId, 0u) << "every thread on the desktop";
    EXPECT_EQ(g_process.hHook, hooks[0].handle);
}

TEST_F(Control, FailedInstallReportsZeroAndIsTriedAgain) {
    hostdesk::FailCall(Op::SetWindowsHookExA);
    EXPECT_EQ(TIRVALE_Install(), FALSE);
    EXPECT_EQ(g_process.hHook, nullptr);
    EXPECT_EQ(hostdesk::LiveHooks(), 0u);
    EXPECT_EQ(TIRVALE_Install(), TRUE);
    EXPECT_EQ(hostdesk::Calls(Op::SetWindowsHookExA), 2u);
    EXPECT_EQ(hostdesk::LiveHooks(), 1u);
}

TEST_F(Control, UninstallWithoutAHookMakesNoPlatformCall) {
    EXPECT_EQ(TIRVALE_Uninstall(), TRUE) << "before any install";
    EXPECT_EQ(hostdesk::TotalCalls(), 0u);

    ASSERT_EQ(TIRVALE_Install(), TRUE);
    EnterProcess(2);
    hostdesk::ResetCalls();
    EXPECT_EQ(TIRVALE_Uninstall(), TRUE) << "in a process that did not install";
    EXPECT_EQ(hostdesk::TotalCalls(), 0u);
    EXPECT_EQ(hostdesk::LiveHooks(), 1u) << "the installer's hook stays";

    EnterProcess(kControllerPid);
    EXPECT_EQ(TIRVALE_Uninstall(), TRUE);
    EXPECT_EQ(hostdesk::LiveHooks(), 0u);
    hostdesk::ResetCalls();
    EXPECT_EQ(TIRVALE_Uninstall(), TRUE) << "a second time";
    EXPECT_EQ(hostdesk::TotalCalls(), 0u);
}

TEST_F(Control, UninstallForgetsTheHandleEvenWhenUnhookFails) {
    ASSERT_EQ(TIRVALE_Install(), TRUE);
    const HHOOK held = g_process.hHook;
    hostdesk::FailCall(Op::UnhookWindowsHookEx);
    EXPECT_EQ(TIRVALE_Uninstall(), TRUE);
    EXPECT_EQ(g_process.hHook, nullptr);
    EXPECT_EQ(hostdesk::Calls(Op::UnhookWindowsHookEx), 1u);
    EXPECT_EQ(hostdesk::Hooks().at(0).handle, held) << "the platform kept it; nothing more to do about it";
    EXPECT_EQ(TIRVALE_Uninstall(), TRUE);
    EXPECT_EQ(hostdesk::Calls(Op::UnhookWindowsHookEx), 1u);
}

TEST_F(Control, ProcessDetachUnhooksAndLeavesTheSharedBlock) {
    StartWatch();
    hostdesk::SetThreadCursor(Mono(32, 32, 1));
    hostdesk::MouseEvent(target_);
    ASSERT_EQ(hostdesk::Posted().size(), 1u);
    // A process the hook reached keeps the block open (from its first message).
    EnterProcess(2);
    hostdesk::MouseEvent(hostdesk::MakeWindow(2));
    ASSERT_NE(g_process.block, nullptr);
    const std::vector<uint8_t> before = SharedBytes();
    EnterProcess(kControllerPid);
    ProcessDetach(false);
    EXPECT_EQ(hostdesk::LiveHooks(), 0u);
    EXPECT_EQ(g_process.hHook, nullptr);
    EXPECT_EQ(g_process.block, nullptr) << "the view is closed when the library is unloaded";
    EnterProcess(2);
    EXPECT_EQ(SharedBytes(), before) << "window, message, armed state, record and checksum stay";

    // A process that never installed closes its view and unhooks nothing.
    hostdesk::ResetCalls();
    ProcessDetach(false);
    EXPECT_EQ(hostdesk::Calls(Op::UnhookWindowsHookEx), 0u);
    EXPECT_EQ(hostdesk::LiveSections(), 0u) << "the last view gone, the block goes too";
}

// At process exit other threads may have been stopped anywhere: detach then
// makes no platform call at all, the unhook included.
TEST_F(Control, ProcessExitCallsNothing) {
    StartWatch();
    hostdesk::ResetCalls();
    ProcessDetach(true);
    EXPECT_EQ(hostdesk::TotalCalls(), 0u);
    EXPECT_NE(g_process.hHook, nullptr);
}

TEST_F(Control, EachProcessOwnsItsHookAndBothNotifyTheOneWindow) {
    StartWatch();
    const HHOOK first = g_process.hHook;
    EnterProcess(2);
    ASSERT_EQ(TIRVALE_Install(), TRUE);
    const HHOOK second = g_process.hHook;
    EXPECT_NE(first, second);
    EXPECT_EQ(hostdesk::LiveHooks(), 2u);

    hostdesk::SetThreadCursor(Mono(16, 16, 2));
    hostdesk::MouseEvent(hostdesk::MakeWindow(2));
    ASSERT_EQ(hostdesk::Posted().size(), 1u) << "one change, one notification, however many hooks run";
    EXPECT_EQ(hostdesk::Posted()[0].hwnd, notify_);

    EXPECT_EQ(TIRVALE_Uninstall(), TRUE);
    ASSERT_EQ(hostdesk::Hooks().size(), 1u);
    EXPECT_EQ(hostdesk::Hooks()[0].handle, first);
    EnterProcess(kControllerPid);
    EXPECT_EQ(g_process.hHook, first);
    EXPECT_EQ(TIRVALE_Uninstall(), TRUE);
    EXPECT_EQ(hostdesk::LiveHooks(), 0u);
}

TEST_F(Control, NothingIsCapturedUntilAWindowIsSet) {
    ASSERT_EQ(TIRVALE_Install(), TRUE);  // on a freshly mapped block
    hostdesk::SetThreadCursor(Mono(16, 16, 3));
    hostdesk::MouseEvent(target_);
    EXPECT_EQ(hostdesk::Calls(Op::GetCursor), 0u);
    EXPECT_TRUE(hostdesk::Posted().empty());
    EXPECT_EQ(Shared().cursorRecord.cbRecord, 0);

    TIRVALE_Initialize(notify_, kNotifyMsg);
    hostdesk::MouseEvent(target_);
    EXPECT_EQ(hostdesk::Posted().size(), 1u);

    TIRVALE_Initialize(nullptr, kNotifyMsg);  // stops capture, keeps the hook
    TIRVALE_Enable();
    hostdesk::SetThreadCursor(Mono(16, 16, 4));
    hostdesk::MouseEvent(target_);
    EXPECT_EQ(hostdesk::Posted().size(), 1u);
    EXPECT_EQ(hostdesk::LiveHooks(), 1u);
}

TEST_F(Control, InitializeWhileDisarmedStaysDisarmedUntilEnable) {
    StartWatch();
    hostdesk::SetThreadCursor(Mono(16, 16, 5));
    hostdesk::MouseEvent(target_);
    ASSERT_EQ(Shared().fArmed, FALSE);
    TIRVALE_Initialize(notify_, kNotifyMsg + 1);
    hostdesk::SetThreadCursor(Mono(16, 16, 6));
    hostdesk::MouseEvent(target_);
    EXPECT_EQ(hostdesk::Posted().size(), 1u);
    TIRVALE_Enable();
    hostdesk::MouseEvent(target_);
    ASSERT_EQ(hostdesk::Posted().size(), 2u);
    EXPECT_EQ(hostdesk::Posted()[1].msg, kNotifyMsg + 1);
}

// A helper of the other architecture hooks threads one by one, in a process
// that never calls Initialize: each hook is the caller's, and its captures
// notify the window that the session's controller set.
TEST_F(Control, InstallThreadGivesTheCallerAHookOnThatThreadOnly) {
    TIRVALE_Initialize(notify_, kNotifyMsg);
    EnterProcess(2);  // the helper
    hostdesk::ResetCalls();
    const HHOOK hook = TIRVALE_InstallThread(0x1234);
    ASSERT_NE(hook, nullptr);
    auto hooks = hostdesk::Hooks();
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].handle, hook);
    EXPECT_EQ(hooks[0].idHook, WH_GETMESSAGE);
    EXPECT_EQ(hooks[0].proc, &MessageHookProc);
    EXPECT_EQ(hooks[0].hmod, kModule);
    EXPECT_EQ(hooks[0].threadId, 0x1234u);
    EXPECT_EQ(g_process.hHook, nullptr) << "not the hook the procedure chains with, nor Uninstall's";
    EXPECT_NE(TIRVALE_InstallThread(0x1234), hook) << "each call sets one more: the caller keeps one per thread";
    EXPECT_EQ(hostdesk::LiveHooks(), 2u);

    EXPECT_EQ(TIRVALE_Uninstall(), TRUE);
    EXPECT_EQ(hostdesk::LiveHooks(), 2u) << "Uninstall leaves the caller's thread hooks alone";
    EXPECT_EQ(UnhookWindowsHookEx(hook), TRUE);

    EnterProcess(3);  // a thread other than 0x1234
    hostdesk::SetThreadCursor(Mono(16, 16, 7));
    const HWND window = hostdesk::MakeWindow(3);
    hostdesk::MouseEvent(window);
    EXPECT_TRUE(hostdesk::Posted().empty()) << "the hook on thread 0x1234 does not run on this one";
    EnterProcess(2);
    const HHOOK here = TIRVALE_InstallThread(GetCurrentThreadId());
    ASSERT_NE(here, nullptr);
    EnterProcess(3);  // the hooked thread's process
    hostdesk::MouseEvent(window);
    ASSERT_EQ(hostdesk::Posted().size(), 1u);
    EXPECT_EQ(hostdesk::Posted()[0].hwnd, notify_);
    EXPECT_EQ(hostdesk::Posted()[0].msg, kNotifyMsg);
}

TEST_F(Control, InstallThreadRefusalsGiveNullAndKeepNothing) {
    struct Case {
        const char *name;
        DWORD thread;
        bool platformRefuses;
        DWORD error;  // 0: whatever the platform says
    };
    for (const Case &c : {Case{"thread 0 is the global hook's", 0, false, ERROR_INVALID_PARAMETER},
                          Case{"the platform refuses", 77, true, 0}}) {
        SCOPED_TRACE(c.name);
        hostdesk::ResetCalls();
        if (c.platformRefuses) hostdesk::FailCall(Op::SetWindowsHookExA);
        SetLastError(0);
        EXPECT_EQ(TIRVALE_InstallThread(c.thread), nullptr);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        EXPECT_EQ(hostdesk::Calls(Op::SetWindowsHookExA), c.platformRefuses ? 1u : 0u);
        EXPECT_EQ(hostdesk::LiveHooks(), 0u);
        EXPECT_EQ(g_process.hHook, nullptr);
    }

    // Without the session's block a hook would watch for nobody.
    hostdesk::Reset();
    hostdesk::SquatSection(1, TIRVALE_BLOCK_NAME);
    AttachProcess(true);
    SetLastError(0);
    EXPECT_EQ(TIRVALE_InstallThread(77), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    EXPECT_EQ(hostdesk::Calls(Op::SetWindowsHookExA), 0u);
}

// The look that Enable posts is this process's own registered number, never
// a number read from the block: every process of the user can write the
// block, and a controller (possibly elevated) must not relay WM_CLOSE or
// WM_QUIT to whatever window the user points at.
TEST_F(Control, EnablePostsOnlyTheLookMessageWhateverTheBlockHolds) {
    const UINT forged[] = {WM_CLOSE, WM_QUIT, WM_USER + 1};
    for (UINT msg : forged) {
        SCOPED_TRACE(msg);
        FreshDesktop();
        StartWatch();
        hostdesk::SetWindowUnderPointer(hostdesk::MakeWindow(2));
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

}  // namespace
}  // namespace tirtest
