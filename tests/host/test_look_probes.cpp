// Probes of the look message and of the display count: a message that a
// thread peeks before it removes it, and a pointer hidden with ShowCursor
// that the pointer enters again after another window's shape was told.
#include "fixture.h"

#include <thread>

namespace tirtest {
namespace {

class LookProbe : public DesktopTest {
  public:
    void Arrange() override {
        StartWatch();
        a_ = Mono(32, 32, 1);
        b_ = Colour(32, 32, 2);
    }
    size_t TakeNotifications() { return hostdesk::TakePosted().size(); }

    HCURSOR a_ = nullptr, b_ = nullptr;
};

// A thread that peeks with PM_NOREMOVE before it takes the message (many
// frameworks' idle loops do) hands the hook the same message twice. One
// event in a process whose thread has not set a cursor yet proves nothing,
// whether the hook sees it once or twice: the pointer must not be told
// hidden.
TEST_F(LookProbe, OneMessagePeekedThenRemovedIsOneLookForTheFirstEventRule) {
    struct Case {
        const char *name;
        bool look;  // the look message, else a mouse move
    };
    const Case cases[] = {{"a look", true}, {"a mouse move", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FreshDesktop();
        EventWith(a_);
        ASSERT_EQ(TakeNotifications(), 1u);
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

        EXPECT_EQ(TakeNotifications(), 0u) << "one message, seen at its peek and at its removal, told the pointer hidden";
        EXPECT_EQ(Shared().fHiddenReported, 0u);
    }
}

// The foreground window hides the pointer with ShowCursor(FALSE) (a video
// player, an editor while one types). The pointer leaves it for another
// window, whose shape is told, and comes back: over the foreground window
// the pointer is hidden, so what is told at the first mouse message there
// must be the hidden pointer, not the cursor handle that the hidden pointer
// keeps. With the look timer off nothing else would ever correct it.
TEST_F(LookProbe, APointerHiddenByCountIsNotToldAsItsCursorWhenTheMouseComesBack) {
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
