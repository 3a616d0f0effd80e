// Many threads run the hook at once, each with a cursor of its own, while
// this thread plays the controlling application: it takes each notification,
// copies the record, checks it and re-arms. Built with ThreadSanitizer, any
// access to the shared block that is not ordered by the capture lock, the
// posted message or the re-arm shows as a race.
//
// At every notification:
//   - exactly one message is queued, and none follows for the same change
//     before the re-arm;
//   - cbRecord = 22 + cbMask + the colour bytes of the cursor whose mask the
//     record holds, and every other field is that cursor's;
//   - the checksum of the record's mask is wLastChecksum;
//   - the whole shape published beside it is of the same cursor, and stays
//     as it is until the re-arm.
#include "fixture.h"
#include "record_check.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

namespace tirtest {
namespace {

using Clock = std::chrono::steady_clock;

// How long each run lasts; STRESS_SECONDS overrides it for a long run.
std::chrono::milliseconds RunTime() {
    const char *s = std::getenv("STRESS_SECONDS");
    const double seconds = s ? std::atof(s) : 4.0;
    return std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

class Stress : public DesktopTest, public ::testing::WithParamInterface<bool> {
  public:
    void SetUp() override {
        memo_ = GetParam();
        DesktopTest::SetUp();
        StartWatch();
    }

    Known Make(bool color, int size, DWORD hot) {
        HCURSOR c = color ? Color(size, size, hot * 13 + 5, hot, hot + 2) : Mono(size, size, hot * 13 + 5, hot, hot + 2);
        return KnownCursor(c, color, hot, hot + 2, size);
    }
};

INSTANTIATE_TEST_SUITE_P(ShapeMemo, Stress, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "On" : "Off"; });

TEST_P(Stress, EveryNotificationCarriesOneWholeRecord) {
    // Sizes that differ in every length, so that a record mixed from two
    // captures shows in cbRecord as well as in the bits; the largest is cut
    // at the colour read limit.
    const std::vector<Known> known = {Make(false, 16, 1), Make(false, 32, 2), Make(false, 48, 3), Make(true, 16, 4),
                                      Make(true, 32, 5),  Make(true, 48, 6),  Make(true, 96, 7),  Make(false, 64, 8)};
    const HWND target = target_;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> events{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < known.size() + 2; ++i) {
        threads.emplace_back([&, i] {
            // Most threads keep one cursor; one has none at all and one swaps
            // between two, as a thread whose pointer crosses windows does.
            uint64_t n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                HCURSOR cursor = nullptr;
                if (i < known.size()) cursor = known[i].handle;
                else if (i == known.size() + 1) cursor = known[(n / 7) % 2].handle;
                hostdesk::SetThreadCursor(cursor);
                // Points differ from event to event, as real ones do.
                hostdesk::MouseEvent(target, HC_ACTION, n % 2 ? 0x0201 : WM_MOUSEMOVE);
                ++n;
            }
            events.fetch_add(n);
        });
    }

    // On a loaded machine (the sanitizer tree beside the plain suite, all
    // cores busy) the reader can be starved for seconds: it goes on past the
    // run time until it has seen enough changes to say anything, up to a
    // bound.
    const auto deadline = Clock::now() + RunTime();
    const auto bound = deadline + std::chrono::seconds(30);
    int notifications = 0;
    std::string failure;
    while ((Clock::now() < deadline || (notifications < 20 && Clock::now() < bound)) && failure.empty()) {
        auto posted = hostdesk::TakePosted();
        if (posted.empty()) {
            std::this_thread::yield();
            continue;
        }
        if (posted.size() != 1) {
            failure = std::to_string(posted.size()) + " notifications for one change";
            break;
        }
        if (posted[0].hwnd != notify_ || posted[0].msg != kNotifyMsg || posted[0].wParam != 0 || posted[0].lParam != 0) {
            failure = "a notification other than the one asked for";
            break;
        }
        // As the controlling application does: copy the first cbRecord
        // bytes, then re-arm.
        const CursorRecord *rec = TIRVALE_CursorCapture();
        const size_t length = std::min<size_t>(rec->cbRecord, sizeof(CursorRecord));
        const std::vector<uint8_t> copy = BytesOf(*rec, 0, length);
        const uint16_t lastChecksum = Shared().wLastChecksum;
        const std::vector<uint8_t> shape = PublishedShape();
        failure = RecordInconsistency(copy, lastChecksum, known);
        if (failure.empty()) failure = ShapeInconsistency(shape, copy);
        // A capture that slipped past the disarm would post late: give it
        // the time to show before re-arming.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (failure.empty() && !hostdesk::TakePosted().empty()) failure = "a second notification for one change";
        if (failure.empty() && BytesOf(*rec, 0, length) != copy) failure = "the record changed before the re-arm";
        if (failure.empty() && PublishedShape() != shape) failure = "the whole shape changed before the re-arm";
        ++notifications;
        TIRVALE_Enable();
    }
    stop.store(true);
    for (auto &t : threads) t.join();

    EXPECT_EQ(failure, "") << "at notification " << notifications;
    EXPECT_GE(notifications, 20) << "too few changes to say anything";
    EXPECT_EQ(Shared().lCaptureLock, 0);
    ExpectNoLiveGdiObjects();
    std::printf("%d notifications over %llu hook calls\n", notifications,
                static_cast<unsigned long long>(events.load()));
}

}  // namespace
}  // namespace tirtest
