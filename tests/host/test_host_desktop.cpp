// The fake desktop keeps the contract the library relies on: the other
// suites are only as good as these operations are faithful.
#include "fixture.h"
#include "gdi_cases.h"

#include <thread>

namespace tirtest {
namespace {

using hostdesk::Op;

class FakeDesktop : public DesktopTest {};

// What the platform does, case by case, as gdi_cases.h holds it; the Wine
// probe runs the same table on the real calls.
class GdiCase : public DesktopTest, public ::testing::WithParamInterface<size_t> {};

// Host-side memory for the cases: the block ends where the bytes end.
class HostRunner : public gdicases::Runner {
  public:
    const void *Place(const std::vector<uint8_t> &bytes) override {
        buffer_ = std::make_unique<ExactBuffer>(bytes);
        return buffer_->data();
    }

  private:
    std::unique_ptr<ExactBuffer> buffer_;
};

TEST_P(GdiCase, AsOnThePlatform) {
    const gdicases::Case &c = gdicases::Cases()[GetParam()];
    HostRunner runner;
    c.run(runner);
    for (const std::string &f : runner.failures) ADD_FAILURE() << c.name << ": " << f;
    ExpectNoLiveGdiObjects();
    EXPECT_EQ(hostdesk::LiveCursors(), 0u) << "a cursor leaked";
}

INSTANTIATE_TEST_SUITE_P(Table, GdiCase, ::testing::Range<size_t>(0, gdicases::Cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &param) {
                             return std::string(gdicases::Cases()[param.param].id);
                         });

// The fake's own arithmetic for the DIB rows SetDIBits reads; the device
// rows are checked against the platform in the table.
TEST_F(FakeDesktop, DibRowsArePaddedTo32Bits) {
    struct Row {
        int width, bitsPixel;
        size_t dibRow;
    };
    const Row rows[] = {{1, 1, 4}, {16, 1, 4}, {17, 1, 4}, {32, 1, 4}, {48, 1, 8},
                        {3, 4, 4}, {5, 8, 8},  {3, 16, 8}, {3, 24, 12}, {7, 32, 28}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.width) + " px at " + std::to_string(r.bitsPixel) + " bpp");
        EXPECT_EQ(hostdesk::DibRowBytes(r.width, r.bitsPixel), r.dibRow);
    }
}

TEST_F(FakeDesktop, CreateBitmapCopiesExactlyItsRows) {
    const std::vector<uint8_t> bits = Pattern(6 * 3, 2);
    const ExactBuffer exact(bits);  // any over-read shows under AddressSanitizer
    HBITMAP hbm = CreateBitmap(48, 3, 1, 1, exact.data());
    ASSERT_NE(hbm, nullptr);
    EXPECT_EQ(hostdesk::ReadBitmap(hbm)->bits, bits);
    EXPECT_EQ(CreateBitmap(0, 3, 1, 1, exact.data()), nullptr);
    EXPECT_EQ(CreateBitmap(48, -1, 1, 1, exact.data()), nullptr);
    EXPECT_EQ(CreateBitmap(48, 3, 2, 1, exact.data()), nullptr);
    EXPECT_EQ(hostdesk::LiveBitmaps(), 1u);
    DeleteObject(hbm);
    EXPECT_EQ(hostdesk::LiveBitmaps(), 0u);
}

TEST_F(FakeDesktop, AFailedGetIconInfoLeavesTheStructureAndMakesNoBitmaps) {
    HCURSOR c = Color(32, 32, 3, 7, 9);
    ICONINFO untouched;
    std::memset(&untouched, 0xCC, sizeof untouched);
    const ICONINFO before = untouched;
    hostdesk::FailCall(Op::GetIconInfo);
    EXPECT_FALSE(GetIconInfo(c, &untouched));
    EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
    EXPECT_EQ(hostdesk::LiveBitmaps(), 0u);
}

TEST_F(FakeDesktop, FaultsHitTheNthCallOnceAndPairsStandTogether) {
    hostdesk::FailCall(Op::GetDC, 2);
    hostdesk::FailCall(Op::CreateCompatibleBitmap, 1);
    HDC a = GetDC(nullptr);
    HDC b = GetDC(nullptr);
    HDC c = GetDC(nullptr);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(a, 1, 1), nullptr);
    HBITMAP hbm = CreateCompatibleBitmap(a, 1, 1);
    EXPECT_NE(hbm, nullptr);
    EXPECT_EQ(hostdesk::Calls(Op::GetDC), 3u);
    EXPECT_EQ(hostdesk::Calls(Op::CreateCompatibleBitmap), 2u);
    EXPECT_EQ(hostdesk::LiveDCs(), 2u);

    hostdesk::FailAlways(Op::PostMessageA);
    EXPECT_FALSE(PostMessageA(notify_, 1, 0, 0));
    EXPECT_FALSE(PostMessageA(notify_, 1, 0, 0));
    hostdesk::ClearFailures();
    EXPECT_TRUE(PostMessageA(notify_, 1, 2, 3));
    ASSERT_EQ(hostdesk::Posted().size(), 1u);
    EXPECT_EQ(hostdesk::Posted()[0].lParam, 3);
    EXPECT_TRUE(hostdesk::DestroyWindow(notify_));
    EXPECT_FALSE(PostMessageA(notify_, 1, 0, 0)) << "window gone";
    DeleteObject(hbm);
    ReleaseDC(nullptr, a);
    ReleaseDC(nullptr, c);
    ExpectNoLiveGdiObjects();
}

TEST_F(FakeDesktop, MessageRetrievalRunsTheChainNested) {
    static std::vector<std::string> trace;
    static HWND seen;
    trace.clear();
    HHOOK older = SetWindowsHookExA(WH_GETMESSAGE, [](int code, WPARAM w, LPARAM l) -> LRESULT {
        seen = reinterpret_cast<MSG *>(l)->hwnd;
        trace.push_back("older in");
        const LRESULT r = CallNextHookEx(nullptr, code, w, l);
        trace.push_back("older out");
        return r + 1;
    }, kModule, 0);
    HHOOK newer = SetWindowsHookExA(WH_GETMESSAGE, [](int code, WPARAM w, LPARAM l) -> LRESULT {
        trace.push_back("newer in");
        const LRESULT r = CallNextHookEx(nullptr, code, w, l);
        trace.push_back("newer out");
        return r * 10;
    }, kModule, 0);
    hostdesk::SetChainResult(4);
    EXPECT_EQ(hostdesk::MouseEvent(target_), 50) << "the newest hook answers for the chain";
    EXPECT_EQ(trace, (std::vector<std::string>{"newer in", "older in", "older out", "newer out"}));
    EXPECT_EQ(seen, target_);
    EXPECT_EQ(CallNextHookEx(nullptr, 0, 0, 0), 4) << "outside an event: the end of the chain";

    HHOOK stopper = SetWindowsHookExA(WH_GETMESSAGE, [](int, WPARAM, LPARAM) -> LRESULT { return 7; }, kModule, 0);
    trace.clear();
    EXPECT_EQ(hostdesk::MouseEvent(target_), 7);
    EXPECT_TRUE(trace.empty()) << "a hook that does not chain ends the chain";
    EXPECT_TRUE(UnhookWindowsHookEx(stopper));
    EXPECT_FALSE(UnhookWindowsHookEx(stopper));
    EXPECT_TRUE(UnhookWindowsHookEx(newer));
    EXPECT_TRUE(UnhookWindowsHookEx(older));
    hostdesk::SetChainResult(5);
    EXPECT_EQ(hostdesk::MouseEvent(target_), 5) << "no hook: the chain's own result";
}

TEST_F(FakeDesktop, ResetReachesOtherThreads) {
    HCURSOR c = Mono(16, 16, 1);
    std::thread([&] {
        hostdesk::SetCurrentProcess(9);
        hostdesk::SetThreadCursor(c);
        EXPECT_EQ(GetCurrentProcessId(), 9u);
        EXPECT_EQ(GetCursor(), c);
    }).join();
    hostdesk::SetTickCount(0xFFFFFFF0u);
    hostdesk::AdvanceTickCount(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u) << "the clock wraps";
    hostdesk::SetCurrentProcess(4);
    hostdesk::SetThreadCursor(c);
    hostdesk::Reset();
    EXPECT_EQ(GetCurrentProcessId(), 1u);
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_EQ(GetTickCount(), 0u);
    EXPECT_EQ(hostdesk::LiveCursors(), 0u);
    EXPECT_EQ(hostdesk::LiveWindows(), 0u);
    EXPECT_EQ(hostdesk::Calls(Op::GetCursor), 1u) << "counts restart";
}

}  // namespace
}  // namespace tirtest
