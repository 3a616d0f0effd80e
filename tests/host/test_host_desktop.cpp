// The fake desktop keeps the contract the library relies on: the other
// suites are only as good as these operations are faithful.
#include "fixture.h"

#include <thread>

namespace tirtest {
namespace {

using hostdesk::Op;

class FakeDesktop : public DesktopTest {};

TEST_F(FakeDesktop, RowPaddingOfBothLayouts) {
    struct Row {
        int width, bitsPixel;
        size_t bitmapRow, dibRow;
    };
    const Row rows[] = {{1, 1, 2, 4},  {16, 1, 2, 4},  {17, 1, 4, 4},   {32, 1, 4, 4},   {48, 1, 6, 8},
                        {3, 4, 2, 4},  {5, 8, 6, 8},   {3, 16, 6, 8},   {3, 24, 10, 12}, {7, 32, 28, 28}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.width) + " px at " + std::to_string(r.bitsPixel) + " bpp");
        EXPECT_EQ(hostdesk::BitmapRowBytes(r.width, r.bitsPixel), r.bitmapRow);
        EXPECT_EQ(hostdesk::DibRowBytes(r.width, r.bitsPixel), r.dibRow);
    }
}

TEST_F(FakeDesktop, GetObjectNeedsTheWholeStructure) {
    HBITMAP hbm = hostdesk::MakeBitmap(48, 20, 1);
    struct Case {
        int size;
        bool fills;
    };
    for (const Case &c : {Case{0, false}, Case{24, false}, Case{31, false}, Case{32, true}, Case{64, true}}) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        unsigned char buf[64];
        std::memset(buf, 0xCC, sizeof buf);
        const int got = GetObjectA(hbm, c.size, buf);
        if (!c.fills) {
            EXPECT_EQ(got, 0);
            for (unsigned char b : buf) ASSERT_EQ(b, 0xCC) << "a failed call wrote";
            continue;
        }
        EXPECT_EQ(got, 32);
        BITMAP bm;
        std::memcpy(&bm, buf, sizeof bm);
        EXPECT_EQ(bm.bmWidth, 48);
        EXPECT_EQ(bm.bmHeight, 20);
        EXPECT_EQ(bm.bmWidthBytes, 6);
        EXPECT_EQ(bm.bmBitsPixel, 1);
        EXPECT_EQ(buf[32], 0xCC) << "wrote past sizeof(BITMAP)";
    }
    DeleteObject(hbm);
    BITMAP bm;
    EXPECT_EQ(GetObjectA(hbm, sizeof bm, &bm), 0) << "a deleted bitmap";
}

TEST_F(FakeDesktop, GetBitmapBitsHonoursTheLimit) {
    const std::vector<uint8_t> bits = Pattern(6 * 4, 1);
    HBITMAP hbm = hostdesk::MakeBitmap(48, 4, 1, bits);
    std::vector<uint8_t> out(40, 0xCC);
    EXPECT_EQ(GetBitmapBits(hbm, 5, out.data()), 5);
    EXPECT_TRUE(std::equal(bits.begin(), bits.begin() + 5, out.begin()));
    EXPECT_EQ(out[5], 0xCC);
    EXPECT_EQ(GetBitmapBits(hbm, 40, out.data()), 24);
    EXPECT_TRUE(std::equal(bits.begin(), bits.end(), out.begin()));
    EXPECT_EQ(out[24], 0xCC);
    EXPECT_EQ(GetBitmapBits(hbm, 0, out.data()), 0);
    DeleteObject(hbm);
    EXPECT_EQ(GetBitmapBits(hbm, 40, out.data()), 0);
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

TEST_F(FakeDesktop, GetIconInfoHandsOutCopies) {
    HCURSOR c = Colour(32, 32, 3, 7, 9);
    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(c, &info));
    EXPECT_EQ(info.fIcon, FALSE);
    EXPECT_EQ(info.xHotspot, 7u);
    EXPECT_EQ(info.yHotspot, 9u);
    EXPECT_EQ(hostdesk::LiveBitmaps(), 2u);
    EXPECT_EQ(hostdesk::ReadBitmap(info.hbmMask)->bits, MaskBits(c));
    EXPECT_EQ(hostdesk::ReadBitmap(info.hbmColor)->bitsPixel, 32);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    EXPECT_EQ(MaskBits(c), hostdesk::ReadCursor(c)->mask->bits) << "the cursor keeps its own";

    ICONINFO untouched;
    std::memset(&untouched, 0xCC, sizeof untouched);
    const ICONINFO before = untouched;
    EXPECT_FALSE(GetIconInfo(nullptr, &untouched));
    hostdesk::FailCall(Op::GetIconInfo);
    EXPECT_FALSE(GetIconInfo(c, &untouched));
    EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
    EXPECT_EQ(hostdesk::LiveBitmaps(), 0u);
}

TEST_F(FakeDesktop, CreateIconIndirectNeedsALiveMaskAndCopies) {
    HBITMAP mask = hostdesk::MakeBitmap(16, 32, 1, Pattern(64, 4));
    HBITMAP colour = hostdesk::MakeBitmap(16, 16, 32, Pattern(1024, 5));
    ICONINFO info{FALSE, 65535, 2, nullptr, colour};
    EXPECT_EQ(CreateIconIndirect(&info), nullptr) << "no mask";
    info.hbmMask = mask;
    HCURSOR c = CreateIconIndirect(&info);
    ASSERT_NE(c, nullptr);
    DeleteObject(mask);
    DeleteObject(colour);
    const auto got = hostdesk::ReadCursor(c);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->xHotspot, 65535u);
    EXPECT_EQ(got->mask->bits, Pattern(64, 4));
    EXPECT_EQ(got->colour->bits, Pattern(1024, 5));
    info.hbmMask = mask;  // deleted now
    info.hbmColor = nullptr;
    EXPECT_EQ(CreateIconIndirect(&info), nullptr);
    EXPECT_TRUE(DestroyCursor(c));
    EXPECT_FALSE(DestroyCursor(c));
    EXPECT_EQ(hostdesk::LiveCursors(), 0u);
}

// One 3 x 2 image at every DIB depth, with the 32-bpp pixels it must become.
struct DibCase {
    const char *name;
    WORD bitsPixel;
    std::vector<uint8_t> rows;  // top-down, each padded to 32 bits
    std::vector<RGBQUAD> table;
};

TEST_F(FakeDesktop, SetDIBitsConvertsEveryDepth) {
    const RGBQUAD black{0, 0, 0, 0}, white{255, 255, 255, 0}, red{0, 0, 255, 0}, blue{255, 0, 0, 0};
    // Pixels, top row: red, white, black; bottom row: blue, black, white.
    const std::vector<uint8_t> want = {0, 0, 255, 0, 255, 255, 255, 0, 0, 0, 0, 0,
                                       255, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0};
    const DibCase cases[] = {
        {"1 bpp", 1, {0b11000000, 0, 0, 0, 0b00100000, 0, 0, 0}, {black, white}},
        {"4 bpp", 4, {0x21, 0x00, 0, 0, 0x30, 0x10, 0, 0}, {black, white, red, blue}},
        {"8 bpp", 8, {2, 1, 0, 0, 3, 0, 1, 0}, {black, white, red, blue}},
        {"16 bpp 5-5-5", 16, {0x00, 0x7C, 0xFF, 0x7F, 0x00, 0x00, 0, 0, 0x1F, 0x00, 0x00, 0x00, 0xFF, 0x7F, 0, 0}, {}},
        {"24 bpp", 24, {0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0}, {}},
        {"32 bpp", 32, {0, 0, 255, 0, 255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0}, {}},
    };
    HDC screen = GetDC(nullptr);
    for (const DibCase &c : cases) {
        for (bool topDown : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (topDown ? " top-down" : " bottom-up"));
            struct {
                BITMAPINFOHEADER h;
                RGBQUAD colours[16];
            } bmi{};
            bmi.h.biSize = sizeof(BITMAPINFOHEADER);
            bmi.h.biWidth = 3;
            bmi.h.biHeight = topDown ? -2 : 2;
            bmi.h.biPlanes = 1;
            bmi.h.biBitCount = c.bitsPixel;
            bmi.h.biCompression = BI_RGB;
            bmi.h.biClrUsed = static_cast<DWORD>(c.table.size());
            std::copy(c.table.begin(), c.table.end(), bmi.colours);
            std::vector<uint8_t> rows = c.rows;
            const size_t stride = rows.size() / 2;
            if (!topDown) std::rotate(rows.begin(), rows.begin() + static_cast<long>(stride), rows.end());
            const ExactBuffer bits(rows);
            HBITMAP hbm = CreateCompatibleBitmap(screen, 3, 2);
            ASSERT_EQ(SetDIBits(screen, hbm, 0, 2, bits.data(), reinterpret_cast<BITMAPINFO *>(&bmi), DIB_RGB_COLORS), 2);
            std::vector<uint8_t> expected = want;
            if (c.bitsPixel == 1) {  // two colours only: white, white, black over black, black, white
                const uint8_t mono[] = {255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0};
                expected.assign(std::begin(mono), std::end(mono));
            }
            EXPECT_EQ(hostdesk::ReadBitmap(hbm)->bits, expected);
            DeleteObject(hbm);
        }
    }
    ReleaseDC(nullptr, screen);
    ExpectNoLiveGdiObjects();
}

TEST_F(FakeDesktop, SetDIBitsReadsOnlyTheLinesAskedFor) {
    HDC screen = GetDC(nullptr);
    HBITMAP hbm = CreateCompatibleBitmap(screen, 2, 4);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = 2;
    bmi.bmiHeader.biHeight = -4;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    const std::vector<uint8_t> oneRow = Pattern(8, 6);
    const ExactBuffer bits(oneRow);
    // Scan lines count from the bottom, a top-down DIB's too.
    EXPECT_EQ(SetDIBits(screen, hbm, 2, 1, bits.data(), &bmi, DIB_RGB_COLORS), 1);
    std::vector<uint8_t> expected(32, 0);
    std::copy(oneRow.begin(), oneRow.end(), expected.begin() + 8);
    EXPECT_EQ(hostdesk::ReadBitmap(hbm)->bits, expected) << "line 2 of 4 is the second row from the top";

    // Two top-down rows from line 0 fill the bottom two rows, top row first.
    const std::vector<uint8_t> twoRows = Pattern(16, 7);
    const ExactBuffer two(twoRows);
    EXPECT_EQ(SetDIBits(screen, hbm, 0, 2, two.data(), &bmi, DIB_RGB_COLORS), 2);
    std::copy(twoRows.begin(), twoRows.end(), expected.begin() + 16);
    EXPECT_EQ(hostdesk::ReadBitmap(hbm)->bits, expected);
    bmi.bmiHeader.biHeight = 4;  // bottom-up: bits row 0 is line 0, the bottom row
    EXPECT_EQ(SetDIBits(screen, hbm, 0, 1, bits.data(), &bmi, DIB_RGB_COLORS), 1);
    std::copy(oneRow.begin(), oneRow.end(), expected.begin() + 24);
    EXPECT_EQ(hostdesk::ReadBitmap(hbm)->bits, expected);
    bmi.bmiHeader.biHeight = -4;

    bmi.bmiHeader.biBitCount = 2;
    EXPECT_EQ(SetDIBits(screen, hbm, 0, 1, bits.data(), &bmi, DIB_RGB_COLORS), 0) << "no such depth";
    bmi.bmiHeader.biBitCount = 32;
    EXPECT_EQ(SetDIBits(screen, hbm, 4, 1, bits.data(), &bmi, DIB_RGB_COLORS), 0) << "past the last line";
    DeleteObject(hbm);
    EXPECT_EQ(SetDIBits(screen, hbm, 0, 1, bits.data(), &bmi, DIB_RGB_COLORS), 0) << "deleted bitmap";
    ReleaseDC(nullptr, screen);
    ExpectNoLiveGdiObjects();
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
