// Captures from many threads at once never interleave: while threads with
// different cursors run the hook as fast as they can, a controller takes each
// notification, checks that the record is one cursor's complete picture, and
// re-arms.
#include "fixture.h"
#include "record_check.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace tirtest {
namespace {

class Concurrency : public DesktopTest, public ::testing::WithParamInterface<bool> {
  public:
    void SetUp() override {
        memo_ = GetParam();
        DesktopTest::SetUp();
        StartWatch();
    }

    Known Make(bool color, int size, DWORD hot) {
        HCURSOR c = color ? Color(size, size, hot * 7 + 1, hot, hot + 1) : Mono(size, size, hot * 7 + 1, hot, hot + 1);
        return KnownCursor(c, color, hot, hot + 1, size);
    }
};

INSTANTIATE_TEST_SUITE_P(ShapeMemo, Concurrency, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "On" : "Off"; });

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
        const uint16_t lastChecksum = Shared().wLastChecksum;
        const std::vector<uint8_t> shape = PublishedShape();
        failure = RecordInconsistency(copy, lastChecksum, known);
        if (failure.empty()) failure = ShapeInconsistency(shape, copy);
        if (!failure.empty()) break;
        ++notifications;
        TIRVALE_Enable();
    }
    stop.store(true);
    for (auto &t : threads) t.join();

    EXPECT_EQ(failure, "") << "after " << notifications << " notifications";
    EXPECT_GE(notifications, 50) << "too few changes to say anything";
    EXPECT_EQ(Shared().lCaptureLock, 0);
    ExpectNoLiveGdiObjects();
    // Whatever is still queued came from the last re-arm: at most one.
    EXPECT_LE(hostdesk::TakePosted().size(), 1u);
}

}  // namespace
}  // namespace tirtest
