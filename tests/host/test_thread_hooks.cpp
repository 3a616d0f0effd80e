// The hook set (thread_hooks.h) over the fake desktop, which models 64-bit
// Windows: a hook of the other architecture is called on its installer's
// thread, and the retrieval that needs it waits for another process
// (hostdesk::HookCallsAcrossProcesses). The set's hooks never are; the old
// design, a global hook from each architecture, is, once per message of the
// other architecture.
#include "fixture.h"
#include "thread_hooks.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tirtest {
namespace {

using hostdesk::Op;
using tirvale::ThreadHookSet;

constexpr DWORD kHelperPid = 2;  // the 32-bit helper of the 64-bit controller

// A thread of the fake desktop in process pid: a real thread that runs each
// task given to Run while the caller waits, so that only one thread of the
// test acts at a time. It ends (hostdesk::EndThread) when destroyed or told.
class DeskThread {
  public:
    explicit DeskThread(DWORD pid) : worker_([this] { Loop(); }) {
        Run([&] {
            hostdesk::SetCurrentProcess(pid);
            id_ = GetCurrentThreadId();
        });
    }
    ~DeskThread() { End(); }
    DeskThread(const DeskThread &) = delete;
    DeskThread &operator=(const DeskThread &) = delete;

    void Run(const std::function<void()> &task) {
        std::unique_lock<std::mutex> lock(mu_);
        task_ = &task;
        cv_.notify_all();
        cv_.wait(lock, [&] { return task_ == nullptr; });
    }

    void End() {
        if (!worker_.joinable()) return;
        Run([] { hostdesk::EndThread(); });
        {
            std::lock_guard<std::mutex> lock(mu_);
            quit_ = true;
        }
        cv_.notify_all();
        worker_.join();
    }

    DWORD id() const { return id_; }

    // A top-level window of this thread, in the thread's process.
    HWND Window(DWORD pid) {
        HWND w = nullptr;
        Run([&] { w = hostdesk::MakeWindow(pid); });
        return w;
    }

    // One mouse message retrieved by this thread.
    void Retrieve(HWND window) {
        Run([&] { hostdesk::MouseEvent(window); });
    }

  private:
    void Loop() {
        std::unique_lock<std::mutex> lock(mu_);
        for (;;) {
            cv_.wait(lock, [&] { return task_ != nullptr || quit_; });
            if (task_) {
                (*task_)();
                task_ = nullptr;
                cv_.notify_all();
            } else {
                return;
            }
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    const std::function<void()> *task_ = nullptr;
    bool quit_ = false;
    DWORD id_ = 0;
    std::thread worker_;
};

// A thread that holds a hook set and pumps it, as the controller's thread or
// the helper's main thread does.
class SetThread : public DeskThread {
  public:
    explicit SetThread(DWORD pid) : DeskThread(pid) {}
    ~SetThread() { Run([&] { set_.Stop(); }); }
    bool Start(tirvale::ThreadHookOptions options = tirvale::ThreadHookOptions()) {
        bool ok = false;
        Run([&] { ok = set_.Start(&TIRVALE_InstallThread, options); });
        return ok;
    }
    void Pump() {
        Run([] { hostdesk::PumpMessages(); });
    }
    // The set's timer, once due by the fake clock.
    void Tick(DWORD ms = 25) {
        hostdesk::AdvanceTickCount(ms);
        Pump();
    }
    ThreadHookSet &set() { return set_; }

  private:
    ThreadHookSet set_;
};

// A thread that owns one window of its process.
struct Target {
    const char *name;
    DWORD pid;
    std::unique_ptr<DeskThread> thread;
    HWND window;
};

class ThreadHooks : public DesktopTest {
  public:
    void Arrange() override {
        hostdesk::SetProcessArchitecture(kHelperPid, 32);
        for (DWORD pid : {20u, 21u}) hostdesk::SetProcessArchitecture(pid, 32);
    }

    Target &AddTarget(const char *name, DWORD pid) {
        targets_.push_back(Target{name, pid, std::make_unique<DeskThread>(pid), nullptr});
        Target &t = targets_.back();
        t.window = t.thread->Window(pid);
        return t;
    }

    // Both architectures, two processes each, one of them with two threads.
    void AddTour() {
        AddTarget("64-bit process 10, thread 1", 10);
        AddTarget("64-bit process 10, thread 2", 10);
        AddTarget("64-bit process 11", 11);
        AddTarget("32-bit process 20, thread 1", 20);
        AddTarget("32-bit process 20, thread 2", 20);
        AddTarget("32-bit process 21", 21);
    }

    // Each target retrieves messages; per message, the count of hook calls
    // made across processes grows by acrossPerMessage(target).
    void Tour(const std::function<uint64_t(const Target &)> &acrossPerMessage, uint64_t inTargetPerMessage) {
        for (int round = 0; round < 3; ++round) {
            for (Target &t : targets_) {
                SCOPED_TRACE(t.name);
                const uint64_t across = hostdesk::HookCallsAcrossProcesses();
                const uint64_t inTarget = hostdesk::HookCallsInTarget();
                t.thread->Retrieve(t.window);
                EXPECT_EQ(hostdesk::HookCallsAcrossProcesses() - across, acrossPerMessage(t));
                EXPECT_EQ(hostdesk::HookCallsInTarget() - inTarget, inTargetPerMessage);
            }
        }
    }

    void TearDown() override {
        targets_.clear();
        DesktopTest::TearDown();
    }

    std::deque<Target> targets_;  // AddTarget's references stay valid
};

bool Is32(const Target &t) { return t.pid >= 20; }

// The 64-bit controller and its 32-bit helper each hold a set: every thread
// gets exactly one hook, of its own architecture, that runs in the thread
// itself, and no retrieval of any thread waits on another process; that
// holds for threads found at the start, by a probe and by a walk.
TEST_F(ThreadHooks, NoRetrievalOfAnyThreadWaitsOnAnotherProcess) {
    AddTarget("64-bit process 10, thread 1", 10);
    AddTarget("32-bit process 20, thread 1", 20);
    SetThread controller(kControllerPid), helper(kHelperPid);
    ASSERT_TRUE(controller.Start());
    ASSERT_TRUE(helper.Start());

    // Threads that came after the start: found by the probe when a window
    // of theirs comes under the pointer, or by a walk when one is asked for.
    Target &probed64 = AddTarget("64-bit process 10, thread 2 (probe)", 10);
    Target &probed32 = AddTarget("32-bit process 20, thread 2 (probe)", 20);
    for (Target *t : {&probed64, &probed32}) {
        hostdesk::SetWindowUnderPointer(t->window);
        controller.Tick();
        helper.Pump();
    }
    EXPECT_EQ(controller.set().Stats().byProbe, 1u);
    EXPECT_EQ(helper.set().Stats().byProbe, 1u);
    AddTarget("64-bit process 11 (walk)", 11);
    AddTarget("32-bit process 21 (walk)", 21);
    for (SetThread *s : {&controller, &helper}) s->Run([&] { s->set().Rescan(); });

    for (const Target &t : targets_) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(controller.set().Holds(t.thread->id()), !Is32(t));
        EXPECT_EQ(helper.set().Holds(t.thread->id()), Is32(t));
    }
    EXPECT_EQ(controller.set().Stats().otherArchitecture, 3u) << "the three 32-bit threads with a window";
    EXPECT_EQ(helper.set().Stats().otherArchitecture, 4u) << "the fixture's thread and three 64-bit targets";
    hostdesk::ResetCalls();
    Tour([](const Target &) { return uint64_t{0}; }, 1);
    EXPECT_EQ(hostdesk::HookCallsAcrossProcesses(), 0u);

    // And each hook does its work where it runs: a change in a thread of
    // either architecture is told to the controller's window.
    TIRVALE_Initialize(notify_, kNotifyMsg);
    for (Target &t : targets_) {
        SCOPED_TRACE(t.name);
        hostdesk::ClearPosted();
        TIRVALE_Enable();
        const HCURSOR shape = Mono(16, 16, t.thread->id());
        t.thread->Run([&] {
            hostdesk::SetThreadCursor(shape);
            hostdesk::MouseEvent(t.window);
        });
        ASSERT_EQ(Notifications(), 1u);
        EXPECT_EQ(hostdesk::Posted()[0].hwnd, notify_);
    }
    EXPECT_EQ(hostdesk::HookCallsAcrossProcesses(), 0u);
}

// Why: the old design, a global hook from the 64-bit controller and one
// from the 32-bit helper (TIRVALE_Install in each), makes every message of
// every thread wait once on the installing thread of the other
// architecture, while its own architecture's hook runs in the thread.
TEST_F(ThreadHooks, GlobalHooksOfBothArchitecturesMakeEachRetrievalWaitOnTheOther) {
    AddTour();
    DeskThread controller(kControllerPid), helper(kHelperPid);
    for (DeskThread *t : {&controller, &helper})
        t->Run([] { ASSERT_NE(SetWindowsHookExA(WH_GETMESSAGE, &MessageHookProc, kModule, 0), nullptr); });
    hostdesk::ResetCalls();
    Tour([](const Target &) { return uint64_t{1}; }, 1);
    EXPECT_EQ(hostdesk::HookCallsAcrossProcesses(), 3u * targets_.size());
}

// A desktop of few windows, then one of many, both owned by another
// process's thread: what the set's timer costs per second at rest is the
// same. No walk of the windows, no wait on each tracked thread; the probe
// asks about three windows at most, and not again while they stay.
TEST_F(ThreadHooks, CostAtRestDoesNotGrowWithTheWindowsOfTheDesktop) {
    Target &crowd = AddTarget("64-bit, owns the windows", 10);
    SetThread controller(kControllerPid);
    ASSERT_TRUE(controller.Start());
    hostdesk::SetWindowUnderPointer(crowd.window);
    hostdesk::SetForegroundWindow(crowd.window);
    controller.Tick(1000);  // the first probe sees the windows once

    struct Count {
        uint64_t walks, windowQueries, waits;
    };
    auto second = [&] {
        hostdesk::ResetCalls();
        for (int i = 0; i < 40; ++i) controller.Tick(25);  // a second at rest
        return Count{hostdesk::Calls(Op::EnumWindows) + hostdesk::Calls(Op::EnumChildWindows),
                     hostdesk::Calls(Op::GetWindowThreadProcessId), hostdesk::Calls(Op::WaitForSingleObject)};
    };
    const Count few = second();
    crowd.thread->Run([&] {
        for (int i = 0; i < 200; ++i) {
            HWND top = hostdesk::MakeWindow(10);
            for (int k = 0; k < 20; ++k) hostdesk::MakeChildWindow(top, 10);
        }
    });
    const Count many = second();
    EXPECT_EQ(few.walks, 0u);
    EXPECT_EQ(many.walks, 0u);
    EXPECT_EQ(many.windowQueries, few.windowQueries) << "per second at rest, 4,200 windows more";
    EXPECT_EQ(many.waits, few.waits);
    EXPECT_LE(many.waits, controller.set().Stats().hooked) << "at most one sweep of the tracked threads a second";
    EXPECT_EQ(hostdesk::LiveWinEventHooks(), 0u) << "no listener for events an application raises";
}

// A new thread's window is hooked at the next probe when it is under the
// still pointer, and within the period the foreground and the capture are
// read at (100 ms) when it is in the foreground or holds the capture; under
// the pointer and holding the capture, where its cursor is shown, the set
// asks for a look at once, since the thread may have taken its last message
// before it had a hook. Threads whose windows are none of these are left.
TEST_F(ThreadHooks, ANewThreadsWindowWhereTheCursorIsDecidedIsHookedAtTheNextProbe) {
    SetThread controller(kControllerPid);
    tirvale::ThreadHookOptions options;
    options.lookWhenHooked = true;
    ASSERT_TRUE(controller.Start(options));
    const UINT lookMsg = RegisterWindowMessageA(TIRVALE_LOOK_MESSAGE_NAME);
    // Looks posted to the window, straight: not through the table of looks
    // on their way, where a look taken before the hook was set still holds
    // the thread's slot.
    auto looksTo = [&](HWND w) {
        size_t n = 0;
        for (const hostdesk::Message &m : hostdesk::Posted()) n += m.hwnd == w && m.msg == lookMsg;
        return n;
    };
    struct Case {
        const char *name;
        void (*place)(HWND);
        DWORD withinMs;
        size_t looks;  // the foreground's cursor is not shown away from the pointer
    };
    const Case cases[] = {
        {"under the pointer", [](HWND w) { hostdesk::SetWindowUnderPointer(w); }, 25, 1},
        {"in the foreground", [](HWND w) { hostdesk::SetForegroundWindow(w); }, 100, 0},
        {"holding the capture", [](HWND w) { hostdesk::SetCaptureWindow(w); }, 100, 1},
    };
    DWORD pid = 30;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Target &idle = AddTarget("a new thread, its window elsewhere", pid);
        Target &t = AddTarget(c.name, pid++);
        controller.Tick(1);
        EXPECT_FALSE(controller.set().Holds(t.thread->id())) << "not before the probe is due";
        c.place(t.window);
        controller.Tick(c.withinMs);
        EXPECT_TRUE(controller.set().Holds(t.thread->id()));
        EXPECT_FALSE(controller.set().Holds(idle.thread->id()));
        EXPECT_EQ(looksTo(t.window), c.looks);
        controller.Tick(100);
        EXPECT_EQ(looksTo(t.window), c.looks) << "no look for a thread hooked already";
    }
}

// The controller's look timer may reach a new thread's window before the
// probe hooks it: that look is taken with no hook to free its slot, and for
// seconds every look asked through the table (TIRVALE_RequestLook) is held
// as still on its way. The look the probe sends after hooking goes straight
// to the window; taking it frees the slot and reports the thread's cursor.
TEST_F(ThreadHooks, ALookTakenBeforeTheHookDoesNotHoldUpTheNewThreadsReport) {
    SetThread controller(kControllerPid);
    tirvale::ThreadHookOptions options;
    options.lookWhenHooked = true;
    ASSERT_TRUE(controller.Start(options));
    controller.Run([&] { TIRVALE_Initialize(notify_, kNotifyMsg); });
    TIRVALE_Enable();
    const UINT lookMsg = RegisterWindowMessageA(TIRVALE_LOOK_MESSAGE_NAME);

    Target &fresh = AddTarget("a new thread with a cursor of its own", 30);
    const HCURSOR shape = Mono(16, 16, 30);
    fresh.thread->Run([&] { hostdesk::SetThreadCursor(shape); });
    hostdesk::SetWindowUnderPointer(fresh.window);
    auto takeLooks = [&] {
        for (const hostdesk::Message &m : hostdesk::TakePosted()) {
            if (m.hwnd != fresh.window || m.msg != lookMsg) continue;
            fresh.thread->Run([&] {
                MSG msg = {};
                msg.hwnd = m.hwnd;
                msg.message = m.msg;
                hostdesk::RetrieveMessage(&msg);
            });
        }
    };
    // The timer's look, before the probe: taken, and nothing frees its slot.
    controller.Run([] { TIRVALE_RequestLook(); });
    takeLooks();
    EXPECT_EQ(Notifications(), 0u);
    controller.Run([] { TIRVALE_RequestLook(); });
    EXPECT_TRUE(hostdesk::Posted().empty()) << "the table holds the thread's look as on its way";

    controller.Tick();
    ASSERT_TRUE(controller.set().Holds(fresh.thread->id()));
    takeLooks();
    ASSERT_EQ(Notifications(), 1u) << "the probe's look was taken by the new hook, which reported";
    EXPECT_EQ(hostdesk::Posted()[0].hwnd, notify_);
    hostdesk::ClearPosted();
    TIRVALE_Enable();
    controller.Run([] { TIRVALE_RequestLook(); });
    EXPECT_EQ(hostdesk::Posted().size(), 1u) << "the slot is free again";
}

// A new thread's window that comes to the foreground away from the pointer
// (opened or switched to by keyboard) is hooked, but its thread's cursor is
// not the one the user sees: that is the cursor of the window under the
// pointer, or of the capture. The look the probe sends after hooking goes
// only where the look rule would send one, so the foreground thread's own
// cursor (a busy cursor it set while starting) is never reported over
// another window's.
TEST_F(ThreadHooks, AForegroundWindowAwayFromThePointerIsHookedWithoutReportingItsCursor) {
    Target &under = AddTarget("the window under the pointer", 10);
    SetThread controller(kControllerPid);
    tirvale::ThreadHookOptions options;
    options.lookWhenHooked = true;
    ASSERT_TRUE(controller.Start(options));
    controller.Run([&] { TIRVALE_Initialize(notify_, kNotifyMsg); });
    TIRVALE_Enable();
    const UINT lookMsg = RegisterWindowMessageA(TIRVALE_LOOK_MESSAGE_NAME);

    const HCURSOR shown = Mono(16, 16, 10);
    hostdesk::SetWindowUnderPointer(under.window);
    under.thread->Run([&] { hostdesk::SetThreadCursor(shown); });
    under.thread->Retrieve(under.window);
    ASSERT_EQ(Notifications(), 1u) << "the cursor under the pointer is reported";
    hostdesk::ClearPosted();
    TIRVALE_Enable();

    Target &front = AddTarget("a new thread in the foreground, away from the pointer", 31);
    const HCURSOR busy = Mono(32, 32, 31);
    front.thread->Run([&] { hostdesk::SetThreadCursor(busy); });
    hostdesk::SetForegroundWindow(front.window);
    controller.Tick(100);
    ASSERT_TRUE(controller.set().Holds(front.thread->id())) << "hooked: it may decide the cursor later";
    for (const hostdesk::Message &m : hostdesk::TakePosted()) {
        if (m.msg != lookMsg) continue;
        EXPECT_NE(m.hwnd, front.window) << "a look to a window whose cursor is not shown";
        front.thread->Run([&] {
            MSG msg = {};
            msg.hwnd = m.hwnd;
            msg.message = m.msg;
            hostdesk::RetrieveMessage(&msg);
        });
    }
    EXPECT_EQ(Notifications(), 0u) << "the foreground thread's cursor was reported over another window's";
}

// The decisions of one set, on the controller's thread: which threads get a
// hook, which are left alone, and what each refusal costs.
TEST_F(ThreadHooks, HooksOnlyThreadsOfItsArchitecture) {
    Target &plain = AddTarget("64-bit, a top-level window", 10);
    Target &parentless = AddTarget("64-bit, only a child of another thread's window", 10);
    Target &other = AddTarget("32-bit", 20);
    HWND child = nullptr;
    parentless.thread->Run([&] {
        hostdesk::DestroyWindow(parentless.window);
        child = hostdesk::MakeChildWindow(plain.window, 10);
    });
    ASSERT_NE(child, nullptr);
    SetThread controller(kControllerPid);
    ASSERT_TRUE(controller.Start());
    ThreadHookSet &set = controller.set();
    EXPECT_FALSE(set.Holds(controller.id())) << "its own thread takes no input: tried, not kept";
    EXPECT_TRUE(set.Holds(plain.thread->id()));
    EXPECT_TRUE(set.Holds(parentless.thread->id())) << "the walk goes down to the children";
    EXPECT_FALSE(set.Holds(other.thread->id()));
    EXPECT_EQ(set.Stats().otherArchitecture, 1u);
    const size_t hooks = hostdesk::LiveHooks();

    // Nothing new: a walk or a probe opens nothing and sets nothing.
    hostdesk::ResetCalls();
    hostdesk::SetWindowUnderPointer(child);
    controller.Run([&] { set.Rescan(); });
    controller.Tick();
    EXPECT_EQ(hostdesk::Calls(Op::OpenThread), 0u);
    EXPECT_EQ(hostdesk::Calls(Op::OpenProcess), 0u);
    EXPECT_EQ(hostdesk::Calls(Op::SetWindowsHookExA), 0u);
    EXPECT_EQ(hostdesk::LiveHooks(), hooks);

    // A process whose architecture cannot be told gets no hook: it could be
    // one that runs across processes. It is tried again seconds later, not
    // at every probe.
    hostdesk::FailAlways(Op::OpenProcess);
    Target &unknown = AddTarget("64-bit, cannot be queried", 11);
    hostdesk::SetWindowUnderPointer(unknown.window);
    controller.Tick();
    EXPECT_FALSE(set.Holds(unknown.thread->id()));
    EXPECT_EQ(set.Stats().refused, 1u);
    hostdesk::ClearFailures();
    hostdesk::ResetCalls();
    hostdesk::SetWindowUnderPointer(unknown.thread->Window(11));
    controller.Tick();
    EXPECT_EQ(hostdesk::Calls(Op::OpenThread), 0u) << "a refused thread is not tried at every probe";
    controller.Tick(5000);
    EXPECT_TRUE(set.Holds(unknown.thread->id())) << "tried again later";

    // A thread of the other architecture is remembered, not asked again.
    hostdesk::ResetCalls();
    hostdesk::SetWindowUnderPointer(other.thread->Window(20));
    controller.Tick();
    EXPECT_EQ(hostdesk::Calls(Op::OpenProcess), 0u);
}

// Threads that end are dropped at the next sweep, their handles closed;
// past the bound, new threads are counted and left, and the bound is told
// once with how many threads it left unhooked; a thread that ended makes
// room within a second.
TEST_F(ThreadHooks, DropsThreadsThatEndedAndTellsTheBoundOnce) {
    AddTarget("64-bit", 10);
    AddTarget("64-bit, beyond the bound at the start", 11);
    AddTarget("64-bit, beyond the bound at the start too", 12);
    SetThread controller(kControllerPid);
    static std::vector<size_t> told;
    told.clear();
    tirvale::ThreadHookOptions options;
    options.sweepMs = 1000;
    options.maxThreads = 2;  // the fixture's and one
    options.onBound = [](void *, size_t unhooked) { told.push_back(unhooked); };
    ASSERT_TRUE(controller.Start(options));
    ThreadHookSet &set = controller.set();
    EXPECT_EQ(set.Stats().hooked, 2u);
    ASSERT_EQ(told.size(), 1u) << "the walk at the start met the bound";
    EXPECT_EQ(told[0], 2u) << "two threads left without a hook";

    Target &beyond = AddTarget("64-bit, beyond the bound later", 13);
    hostdesk::SetWindowUnderPointer(beyond.window);
    controller.Tick();
    EXPECT_FALSE(set.Holds(beyond.thread->id()));
    EXPECT_GE(set.Stats().overLimit, 3u);
    EXPECT_EQ(told.size(), 1u) << "told once";

    // The ended thread is dropped at the sweep, or when the bound is met by
    // a thread that wants its place (at most once a second).
    Target &late = targets_[0];
    const size_t handles = hostdesk::LiveKernelHandles();
    late.thread->End();
    hostdesk::SetWindowUnderPointer(nullptr);
    controller.Tick(1000);
    EXPECT_FALSE(set.Holds(late.thread->id()));
    EXPECT_EQ(set.Stats().ended, 1u);
    EXPECT_EQ(hostdesk::LiveKernelHandles(), handles - 1);
    hostdesk::SetWindowUnderPointer(beyond.window);
    controller.Tick();
    EXPECT_TRUE(set.Holds(beyond.thread->id())) << "its place went to the thread beyond the bound";
    EXPECT_EQ(told.size(), 1u);
}

// Past the bound, a window whose thread finds no place may rest under the
// pointer for as long as the user likes: the probe sees it at each tick,
// and the sweep that makes room (a wait on every thread kept) runs a few
// times a second at most, not at every probe. A place freed meanwhile still
// goes to it without waiting for the regular sweep.
TEST_F(ThreadHooks, AtTheBoundAWindowUnderThePointerDoesNotSweepAtEveryProbe) {
    AddTarget("64-bit", 10);
    SetThread controller(kControllerPid);
    tirvale::ThreadHookOptions options;
    options.maxThreads = 2;  // the fixture's and one
    ASSERT_TRUE(controller.Start(options));
    ThreadHookSet &set = controller.set();
    ASSERT_EQ(set.Stats().hooked, 2u);

    Target &beyond = AddTarget("64-bit, beyond the bound", 13);
    hostdesk::SetWindowUnderPointer(beyond.window);
    controller.Tick();
    const unsigned long sweeps = set.Stats().sweeps;
    for (int i = 0; i < 40; ++i) controller.Tick();  // one second at rest
    EXPECT_FALSE(set.Holds(beyond.thread->id()));
    EXPECT_LE(set.Stats().sweeps - sweeps, 2u) << "a sweep of every thread at each probe";

    targets_[0].thread->End();
    controller.Tick(1000);
    EXPECT_TRUE(set.Holds(beyond.thread->id())) << "the place freed went to it within a second";
}

// Start keeps nothing when it fails; Stop removes everything.
TEST_F(ThreadHooks, StartThatFailsAndStopLeaveNothing) {
    AddTarget("64-bit", 10);
    struct Case {
        const char *name;
        Op fails;
    };
    for (const Case &c : {Case{"the calling thread cannot be hooked", Op::SetWindowsHookExA},
                          Case{"no timer", Op::SetTimer}}) {
        SCOPED_TRACE(c.name);
        SetThread controller(kControllerPid);
        hostdesk::FailCall(c.fails);
        EXPECT_FALSE(controller.Start());
        EXPECT_FALSE(controller.set().Running());
        EXPECT_NE(controller.set().Error(), 0u);
        EXPECT_EQ(hostdesk::LiveHooks(), 0u);
        EXPECT_EQ(hostdesk::LiveKernelHandles(), 0u);
        EXPECT_EQ(hostdesk::LiveTimers(), 0u);
        hostdesk::ClearFailures();
    }
    ThreadHookSet idle;
    EXPECT_FALSE(idle.Start(nullptr));

    SetThread controller(kControllerPid);
    ASSERT_TRUE(controller.Start());
    EXPECT_FALSE(controller.Start()) << "already running";
    Target &late = AddTarget("64-bit, under the pointer after the stop", 11);
    controller.Run([&] { controller.set().Stop(); });
    hostdesk::SetWindowUnderPointer(late.window);
    controller.Tick();
    EXPECT_FALSE(controller.set().Holds(late.thread->id()));
    EXPECT_EQ(hostdesk::LiveHooks(), 0u);
    EXPECT_EQ(hostdesk::LiveKernelHandles(), 0u);
    EXPECT_EQ(hostdesk::LiveWinEventHooks(), 0u);
    EXPECT_EQ(hostdesk::LiveTimers(), 0u);
}

}  // namespace
}  // namespace tirtest
