// Captures from many threads at once never interleave: while threads with
// different cursors run the hook as fast as they can, a controller takes each
// notification, checks that the record is one cursor's complete picture, and
// re-arms.
#include "fixture.h"

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

namespace tirtest {
namespace {

struct Known {
    HCURSOR handle;
    bool colour;
    std::vector<uint8_t> mask, colourBits;
    DWORD xHot, yHot;
    int width, height;  // of the colour bitmap
};

class Concurrency : public DesktopTest, public ::testing::WithParamInterface<bool> {
  public:
    void SetUp() override {
        memo_ = GetParam();
        DesktopTest::SetUp();
        StartWatch();
    }

    Known Make(bool colour, int size, DWORD hot) {
        HCURSOR c = colour ? Colour(size, size, hot * 7 + 1, hot, hot + 1) : Mono(size, size, hot * 7 + 1, hot, hot + 1);
        Known k{c, colour, MaskBits(c), {}, hot, hot + 1, size, size};
        if (colour) k.colourBits = ColourBits(c);
        return k;
    }
};

INSTANTIATE_TEST_SUITE_P(ShapeMemo, Concurrency, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "On" : "Off"; });

// Empty when the copy is one cursor's complete record, else what is wrong.
std::string Inconsistency(const std::vector<uint8_t> &copy, uint16_t lastChecksum, const std::vector<Known> &known) {
    CursorRecord rec;
    std::memset(&rec, 0, sizeof rec);
    std::memcpy(&rec, copy.data(), copy.size());
    std::ostringstream why;
    if (rec.wFlags == 0) {
        if (rec.cbRecord != 22 || rec.cbMask != 0 || rec.xHotspot != 0 || rec.yHotspot != 0) why << "hidden pointer record";
        if (lastChecksum != kEmptyMaskChecksum) why << " with checksum " << lastChecksum;
        return why.str();
    }
    if (rec.cbMask > CURSOR_BITS_BYTES) return "cbMask " + std::to_string(rec.cbMask);
    const std::vector<uint8_t> mask(copy.begin() + 22, copy.begin() + 22 + std::min<long>(rec.cbMask, static_cast<long>(copy.size()) - 22));
    for (const Known &k : known) {
        if (k.mask != mask) continue;
        const size_t colourBytes = k.colour ? std::min<size_t>(k.colourBits.size(), COLOR_READ_LIMIT) : 0;
        if (rec.cbRecord != 22 + k.mask.size() + colourBytes)
            why << "cbRecord " << rec.cbRecord << " for a cursor of " << k.mask.size() << " + " << colourBytes << "; ";
        if (rec.wFlags != (k.colour ? CRF_MASK | CRF_COLOR : CRF_MASK)) why << "wFlags " << rec.wFlags << "; ";
        if (rec.xHotspot != k.xHot || rec.yHotspot != k.yHot) why << "hot spot of another cursor; ";
        if (ReferenceChecksum(mask) != lastChecksum) why << "checksum is not the mask's; ";
        if (k.colour) {
            if (rec.cxColor != k.width || rec.cyColor != k.height || rec.cBitsColor != 32) why << "colour sizes; ";
            if (copy.size() == rec.cbRecord &&
                !std::equal(copy.begin() + 22 + static_cast<long>(k.mask.size()), copy.end(), k.colourBits.begin()))
                why << "colour bits of another cursor; ";
        }
        return why.str();
    }
    return "mask bits of no cursor (" + std::to_string(rec.cbMask) + " bytes)";
}

TEST_P(Concurrency, CapturesFromManyThreadsNeverInterleave) {
    // Cursors of every size class, so that a capture interleaved with another
    // shows in the lengths as well as in the bits.
    std::vector<Known> known = {Make(false, 16, 1), Make(false, 32, 2), Make(false, 48, 3), Make(false, 64, 4),
                                Make(true, 24, 5),  Make(true, 32, 6),  Make(true, 48, 7),  Make(true, 96, 8)};
    const HWND target = target_;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i <= known.size(); ++i) {
        // The last thread shows no cursor at all.
        const HCURSOR cursor = i < known.size() ? known[i].handle : nullptr;
        threads.emplace_back([&stop, cursor, target] {
            hostdesk::SetThreadCursor(cursor);
            while (!stop.load(std::memory_order_relaxed)) hostdesk::MouseEvent(target);
        });
    }

    constexpr int kWanted = 400;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int notifications = 0;
    std::string failure;
    while (notifications < kWanted && std::chrono::steady_clock::now() < deadline) {
        const auto posted = hostdesk::TakePosted();
        if (posted.empty()) {
            std::this_thread::yield();
            continue;
        }
        if (posted.size() != 1) {
            failure = std::to_string(posted.size()) + " notifications for one change";
            break;
        }
        // As the controlling application does: copy, then re-arm.
        const CursorRecord *rec = TIRVALE_CursorCapture();
        const std::vector<uint8_t> copy = BytesOf(*rec, 0, std::min<size_t>(rec->cbRecord, sizeof(CursorRecord)));
        const uint16_t lastChecksum = g_shared.wLastChecksum;
        failure = copy.size() < 22 ? "cbRecord " + std::to_string(copy.size()) : Inconsistency(copy, lastChecksum, known);
        if (!failure.empty()) break;
        ++notifications;
        TIRVALE_Enable();
    }
    stop.store(true);
    for (auto &t : threads) t.join();

    EXPECT_EQ(failure, "") << "after " << notifications << " notifications";
    EXPECT_GE(notifications, 50) << "too few changes to say anything";
    EXPECT_EQ(g_shared.lCaptureLock, 0);
    ExpectNoLiveGdiObjects();
    // Whatever is still queued came from the last re-arm: at most one.
    EXPECT_LE(hostdesk::TakePosted().size(), 1u);
}

}  // namespace
}  // namespace tirtest
