// Every platform call on the capture and rebuild paths made to fail, one at
// a time and two at a time, at every call position that the path makes.
//
// A clean run of each scenario lists the calls it makes; each of those calls
// is then failed on its own, and with every call that the run with that one
// failure still makes. After every mouse event of every run:
//   - no bitmap or device context is left, except the one that a failed
//     DeleteObject or ReleaseDC was asked to free;
//   - the hook returned what the chain returned;
//   - the capture lock is free;
//   - the shared block is in one of the states a capture may leave: as it
//     was (an unchanged capture writes nothing shared), or a complete record
//     of the cursor in force (or of a hidden pointer), reported and disarmed,
//     or put back to be reported again when its post failed;
//   - a capture that counted as unchanged posted nothing, and one that
//     counted as a change posted once unless a call on the way failed.
// The rebuild leaves no object behind and gives either null or the cursor
// that a clean run gives.
#include "fixture.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <cstdio>
#include <optional>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace tirtest {
namespace {

using hostdesk::Op;

constexpr LRESULT kChainResult = 0x7A11;

// Operations that can be made to fail (GetCurrentProcessId, GetTickCount and
// InterlockedCompareExchange cannot).
const Op kFailable[] = {Op::CallNextHookEx, Op::GetCursor,     Op::GetIconInfo,  Op::CreateIconIndirect,
                        Op::PostMessageA,   Op::GetDC,         Op::ReleaseDC,    Op::GetWindowThreadProcessId,
                        Op::GetObjectA,     Op::GetBitmapBits, Op::CreateBitmap, Op::CreateDIBSection,
                        Op::SetDIBits,      Op::DeleteObject,  Op::IsWindow,     Op::ProcessIdToSessionId,
                        Op::GetDIBits,      Op::CursorFrameInfo, Op::GetCursorFrameInfo};

struct Position {
    Op op;
    unsigned nth;  // 1: the first call of op in the run
    bool operator<(const Position &o) const { return op != o.op ? op < o.op : nth < o.nth; }
    bool operator==(const Position &o) const { return op == o.op && nth == o.nth; }
};

std::string Describe(const std::vector<Position> &faults) {
    if (faults.empty()) return "no fault";
    std::ostringstream out;
    for (size_t i = 0; i < faults.size(); ++i)
        out << (i ? " + " : "") << hostdesk::OpName(faults[i].op) << " #" << faults[i].nth;
    return out.str();
}

// Makes the listed calls fail and records every call made, through one OnCall
// action per operation. Whether an action runs before or after its call's
// fault check is measured once, so that a plan set inside an action lands on
// the call intended either way.
class FaultPlan {
  public:
    explicit FaultPlan(std::vector<Position> faults) : faults_(std::move(faults)) {
        std::sort(faults_.begin(), faults_.end());
    }

    void Arm() {
        for (Op op : kFailable) {
            count_[op] = 0;
            // Under action-after-check the first failure must be planned up front.
            if (!ActionBeforeCheck()) {
                const unsigned first = Next(op, 0);
                if (first) hostdesk::FailCall(op, first);
            }
            hostdesk::OnCall(op, [this, op] { OnCallOf(op); });
        }
    }

    void Disarm() {
        hostdesk::ClearActions();
        hostdesk::ClearFailures();
    }

    const std::vector<Position> &Trace() const { return trace_; }
    unsigned FailedCount(Op op) const { return static_cast<unsigned>(failed_.count(op) ? failed_.at(op) : 0); }
    bool Failed(Op op, unsigned nth) const { return std::binary_search(faults_.begin(), faults_.end(), Position{op, nth}); }
    unsigned CallsOf(Op op) const { return count_.count(op) ? count_.at(op) : 0; }

  private:
    // The first planned failure of op after call number after, or 0.
    unsigned Next(Op op, unsigned after) const {
        for (const Position &p : faults_)
            if (p.op == op && p.nth > after) return p.nth;
        return 0;
    }

    void OnCallOf(Op op) {
        const unsigned nth = ++count_[op];
        trace_.push_back({op, nth});
        if (Failed(op, nth)) ++failed_[op];
        if (ActionBeforeCheck()) {
            if (Failed(op, nth)) hostdesk::FailCall(op, 1);
        } else if (Failed(op, nth)) {
            const unsigned next = Next(op, nth);
            if (next) hostdesk::FailCall(op, next - nth);
        }
    }

  public:
    // Measured on a desktop of its own: call before a test builds one.
    static bool ActionBeforeCheck() {
        static const bool before = [] {
            hostdesk::Reset();
            HCURSOR probe = hostdesk::MakeMonoCursor(16, 16, 0, 0, {});
            hostdesk::SetDefaultCursor(probe);
            hostdesk::OnCall(Op::GetCursor, [] { hostdesk::FailCall(Op::GetCursor, 1); });
            const bool failedAtOnce = GetCursor() == nullptr;
            hostdesk::Reset();
            return failedAtOnce;
        }();
        return before;
    }

  private:
    std::vector<Position> faults_;
    std::map<Op, unsigned> count_;
    std::map<Op, unsigned> failed_;
    std::vector<Position> trace_;
};

// ---- Capture ------------------------------------------------------------------

// A cursor the scenarios show, with what the platform holds for it.
struct Shape {
    HCURSOR handle = nullptr;  // null: no cursor in force
    DWORD xHot = 0, yHot = 0;
    int maskW = 0, maskH = 0;
    std::vector<uint8_t> mask;
    bool hasColor = false;
    int colorW = 0, colorH = 0;
    std::vector<uint8_t> color;
    int colorDepth = 32;
    std::vector<uint8_t> bgra;  // the colour as the whole shape holds it
    uint16_t steps = 1;         // of an animated cursor, whose record holds frame 0
};

// An unchanged capture writes nothing shared, so it shows as untouched.
enum class Outcome { kUntouched, kChange, kPutBack };

const char *Name(Outcome o) {
    switch (o) {
        case Outcome::kUntouched: return "untouched";
        case Outcome::kChange: return "change";
        case Outcome::kPutBack: return "put back";
    }
    return "?";
}

std::vector<uint8_t> RecordBytes(const SharedBlock &block, size_t from, size_t count) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&block.cursorRecord) + from;
    return std::vector<uint8_t>(p, p + count);
}

// Both size fields as GetObjectA gave them, or as a failed one leaves them.
bool SizesFit(uint16_t cx, uint16_t cy, uint16_t bits, int w, int h, int depth) {
    return (cx == w && cy == h && bits == depth) || (cx == 0 && cy == 0 && bits == 0);
}

// Why the record is not a complete record of the cursor in force (or of a
// hidden pointer), or nothing.
std::string CheckComplete(const SharedBlock &after, const Shape &shape) {
    const CursorRecord &a = after.cursorRecord;
    std::ostringstream why;
    if (a.wFlags == 0) {
        // A hidden pointer: reported as a record with neither bitmap.
        if (a.cbRecord != 22 || a.cbMask != 0 || a.xHotspot != 0 || a.yHotspot != 0) why << "hidden pointer record; ";
        return why.str();
    }
    if (!shape.handle) return "a cursor record with no cursor in force";
    const uint16_t flags = shape.hasColor ? CRF_MASK | CRF_COLOR : CRF_MASK;
    if (a.wFlags != flags) why << "wFlags " << a.wFlags << "; ";
    if (a.xHotspot != shape.xHot || a.yHotspot != shape.yHot) why << "hot spot; ";
    if (!SizesFit(a.cxMask, a.cyMask, a.cBitsMask, shape.maskW, shape.maskH, 1)) why << "mask sizes; ";
    const size_t fullMask = std::min<size_t>(shape.mask.size(), CURSOR_BITS_BYTES);
    if (a.cbMask != 0 && a.cbMask != fullMask) return why.str() + "cbMask " + std::to_string(a.cbMask);
    const std::vector<uint8_t> mask = RecordBytes(after, 22, a.cbMask);
    if (!std::equal(mask.begin(), mask.end(), shape.mask.begin())) why << "mask bits; ";
    if (a.cbRecord < 22 + a.cbMask) return why.str() + "cbRecord " + std::to_string(a.cbRecord) + " short of the mask";
    const size_t colorBytes = a.cbRecord - 22u - a.cbMask;
    if (shape.hasColor) {
        if (!SizesFit(a.cxColor, a.cyColor, a.cBitsColor, shape.colorW, shape.colorH, shape.colorDepth))
            why << "colour sizes; ";
        const size_t full = std::min({shape.color.size(), size_t{COLOR_READ_LIMIT}, size_t{CURSOR_BITS_BYTES} - a.cbMask});
        if (colorBytes != 0 && colorBytes != full) why << "colour bytes " << colorBytes << " of " << full << "; ";
        const std::vector<uint8_t> color = RecordBytes(after, 22u + a.cbMask, colorBytes);
        if (!std::equal(color.begin(), color.end(), shape.color.begin())) why << "colour bits; ";
    } else if (colorBytes != 0) {
        why << colorBytes << " colour bytes for a monochrome cursor; ";
    }
    return why.str();
}

// Why the published whole shape is not one of the cursor in force (or of a
// hidden pointer), or nothing. Frame 0 must hold what the record holds,
// uncut; an animated cursor carries every step, or only frame 0 where
// GetCursorFrameInfo failed at the first step.
std::string CheckWholeShape(const Shape &shape, bool hidden) {
    const std::vector<uint8_t> bytes = PublishedShape();
    TirvaleShapeLayout layout;
    if (TIRVALE_LocateShape(bytes.data(), bytes.size(), &layout) != TIRVALE_SHAPE_OK) return "shape refused; ";
    if (hidden) return layout.cFrames == 0 && layout.cSteps == 0 ? "" : "hidden pointer shape; ";
    std::ostringstream why;
    const bool still = layout.cFrames == 1 && layout.cSteps == 1 && layout.wFlags == 0;
    if (!still && !(layout.cFrames == shape.steps && layout.cSteps == shape.steps && layout.wFlags == CSF_ANIMATED))
        why << layout.cFrames << " frames of " << layout.cSteps << " steps; ";
    if (layout.cFrames == 0) return why.str();
    const TirvaleFrameLayout &f = layout.frames[0];
    if (f.xHotspot != shape.xHot || f.yHotspot != shape.yHot) why << "frame hot spot; ";
    if (!std::equal(shape.mask.begin(), shape.mask.end(), bytes.begin() + static_cast<long>(f.maskOffset),
                    bytes.begin() + static_cast<long>(f.maskOffset + f.maskBytes)))
        why << "frame mask; ";
    if (shape.hasColor && !std::equal(shape.bgra.begin(), shape.bgra.end(),
                                       bytes.begin() + static_cast<long>(f.colorOffset),
                                       bytes.begin() + static_cast<long>(f.colorOffset + f.colorBytes)))
        why << "frame colour; ";
    return why.str();
}

// Which allowed state the block is in after one event, or why it is in none.
// before and after are the shared block around the event; postFault says
// that a call on the way to the post failed in this event.
std::string Classify(const SharedBlock &before, const std::vector<uint8_t> &shapeBefore, const SharedBlock &after,
                     const Shape &shape, size_t posts, bool postFault, Outcome *outcome) {
    const CursorRecord &b = before.cursorRecord;
    const CursorRecord &a = after.cursorRecord;
    std::ostringstream why;
    if (after.lCaptureLock != 0) why << "capture lock still held; ";
    if (before.fArmed && !after.fArmed) {
        *outcome = Outcome::kChange;
        if (posts != 1 && !(postFault && posts == 0)) why << posts << " notifications for one change; ";
        why << CheckComplete(after, shape) << CheckWholeShape(shape, a.wFlags == 0);
        if (PublicationCount(after.dwPublication) != PublicationCount(before.dwPublication) + 1) why << "publication count; ";
        const uint16_t want = a.wFlags ? ReferenceChecksum(RecordBytes(after, 22, a.cbMask)) : kEmptyMaskChecksum;
        if (after.wLastChecksum != want) why << "wLastChecksum is not the record's; ";
        return why.str();
    }
    if (!before.fArmed && after.fArmed) why << "re-armed by the hook; ";
    if (posts != 0) why << posts << " notifications without a change; ";
    if (after.wLastChecksum != before.wLastChecksum) why << "checksum moved without a report; ";
    if (std::memcmp(&b, &a, sizeof a) == 0) {
        *outcome = Outcome::kUntouched;
        if (PublishedShape() != shapeBefore) why << "shape published without a report; ";
        if (after.dwPublication != before.dwPublication) why << "publication counted without a report; ";
        return why.str();
    }
    // A change whose post failed while the window lives: published, then put
    // back to be reported again, the watch still armed.
    *outcome = Outcome::kPutBack;
    if (!postFault) why << "record rewritten without a report; ";
    why << CheckComplete(after, shape) << CheckWholeShape(shape, a.wFlags == 0);
    return why.str();
}

// One step of a scenario: a mouse event with a cursor (index into shapes,
// -1 for none) or the controlling application's re-arm.
struct Step {
    enum Kind { kEvent, kEnable } kind;
    int shape;
};

struct CaptureScenario {
    const char *name;
    bool memo;
    // Steps run without faults first, to bring the block into a state.
    std::vector<Step> setup;
    std::vector<Step> steps;
};

class FaultInjection : public DesktopTest {
  public:
    static void SetUpTestSuite() { FaultPlan::ActionBeforeCheck(); }

  protected:
    void SetUp() override {}  // each run builds its own desktop
    void TearDown() override { hostdesk::Reset(); }

    // A fresh desktop, block and process, the shapes made anew.
    void Fresh(bool memo) {
        memo_ = memo;
        DesktopTest::SetUp();
        StartWatch();
        hostdesk::SetChainResult(kChainResult);
        shapes_.clear();
        shapes_.push_back(MakeShape(Mono(32, 32, 1, 3, 4)));
        shapes_.push_back(MakeShape(Color(32, 32, 2, 5, 6)));
        shapes_.push_back(MakeShape(Color(96, 96, 3, 48, 10)));  // colour cut at the read limit
        const std::vector<HCURSOR> frames = {Color(32, 32, 4, 7, 8), Color(32, 32, 5, 7, 8), Mono(32, 32, 6, 7, 8)};
        shapes_.push_back(MakeShape(hostdesk::MakeAnimatedCursor(frames, {6, 7, 8})));
        shapes_.back().steps = 3;
        // Colour at 16 bpp: the whole shape converts it through a screen DC.
        HBITMAP mask = hostdesk::MakeBitmap(16, 16, 1, Pattern(32, 7));
        HBITMAP color = hostdesk::MakeBitmap(16, 16, 16, Pattern(512, 8));
        shapes_.push_back(MakeShape(hostdesk::MakeCursor(2, 3, mask, color)));
        DeleteObject(mask);
        DeleteObject(color);
    }

    static Shape MakeShape(HCURSOR c) {
        Shape s;
        const std::optional<hostdesk::Cursor> got = hostdesk::ReadCursor(c);
        if (!got || !got->mask) return s;
        s.handle = c;
        s.xHot = got->xHotspot;
        s.yHot = got->yHotspot;
        const hostdesk::Bitmap &mask = *got->mask;
        s.maskW = mask.width;
        s.maskH = mask.height;
        s.mask = mask.bits;
        if (got->color) {
            const hostdesk::Bitmap &color = *got->color;
            s.hasColor = true;
            s.colorW = color.width;
            s.colorH = color.height;
            s.color = color.bits;
            s.colorDepth = color.bitsPixel;
            s.bgra = color.bits;
            if (color.bitsPixel != 32) {
                // Converted as the fake's GetDIBits converts (its own tests
                // hold it to literal pixels).
                ICONINFO info;
                GetIconInfo(c, &info);
                s.bgra.assign(4 * static_cast<size_t>(color.width) * static_cast<size_t>(color.height), 0);
                BITMAPINFO bmi = {};
                bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), color.width, -color.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
                HDC dc = GetDC(nullptr);
                GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(color.height), s.bgra.data(), &bmi, DIB_RGB_COLORS);
                ReleaseDC(nullptr, dc);
                DeleteObject(info.hbmMask);
                DeleteObject(info.hbmColor);
            }
        }
        return s;
    }

    const Shape &ShapeOf(int i) const {
        static const Shape kNone;
        return i < 0 ? kNone : shapes_[static_cast<size_t>(i)];
    }

    // Successive events differ in their message, as real ones differ at
    // least in their point: the hook looks at one event without a cursor
    // only once.
    LRESULT Event(const Shape &shape) {
        hostdesk::SetThreadCursor(shape.handle);
        return hostdesk::MouseEvent(target_, HC_ACTION, events_++ % 2 ? 0x0201 : WM_MOUSEMOVE);
    }

    void RunClean(const std::vector<Step> &steps) {
        for (const Step &s : steps) {
            if (s.kind == Step::kEnable) {
                hostdesk::ClearPosted();
                TIRVALE_Enable();
            } else {
                Event(ShapeOf(s.shape));
            }
        }
    }

    // Runs the scenario with the given faults. Returns what went wrong (empty
    // if nothing) and the calls that the run made.
    std::string Run(const CaptureScenario &sc, const std::vector<Position> &faults, std::vector<Position> *trace,
                    std::vector<Outcome> *outcomes = nullptr) {
        Fresh(sc.memo);
        RunClean(sc.setup);
        hostdesk::ClearPosted();
        if (hostdesk::LiveBitmaps() != 0 || hostdesk::LiveDCs() != 0) return "the clean set-up left objects";

        FaultPlan plan(faults);
        plan.Arm();
        std::ostringstream why;
        unsigned chainCalls = 0;
        for (size_t i = 0; i < sc.steps.size(); ++i) {
            const Step &step = sc.steps[i];
            if (step.kind == Step::kEnable) {
                hostdesk::ClearPosted();
                TIRVALE_Enable();
                continue;
            }
            const Shape &shape = ShapeOf(step.shape);
            std::memcpy(before_.get(), &Shared(), offsetof(SharedBlock, slots));
            const std::vector<uint8_t> shapeBefore = PublishedShape();
            const unsigned postsBefore = plan.CallsOf(Op::PostMessageA);
            const size_t ownerFailures = plan.FailedCount(Op::GetWindowThreadProcessId);
            const size_t sessionFailures = plan.FailedCount(Op::ProcessIdToSessionId);
            const size_t isWindowFailures = plan.FailedCount(Op::IsWindow);
            const LRESULT got = Event(shape);
            const bool chainFailed = plan.Failed(Op::CallNextHookEx, ++chainCalls);
            const bool postFailed = plan.CallsOf(Op::PostMessageA) > postsBefore &&
                                    plan.Failed(Op::PostMessageA, plan.CallsOf(Op::PostMessageA));
            // Calls on the way to the post: the window's owner and session.
            const bool postFault = postFailed || plan.FailedCount(Op::GetWindowThreadProcessId) > ownerFailures ||
                                   plan.FailedCount(Op::ProcessIdToSessionId) > sessionFailures ||
                                   plan.FailedCount(Op::IsWindow) > isWindowFailures;
            const size_t posted = hostdesk::TakePosted().size();

            std::ostringstream stepWhy;
            // The fake's chain gives 0 when its call fails.
            if (got != (chainFailed ? 0 : kChainResult)) stepWhy << "hook returned " << got << "; ";
            const size_t leakedBitmaps = hostdesk::LiveBitmaps(), leakedDCs = hostdesk::LiveDCs();
            if (leakedBitmaps != plan.FailedCount(Op::DeleteObject))
                stepWhy << leakedBitmaps << " live bitmaps after " << plan.FailedCount(Op::DeleteObject)
                        << " failed deletes; ";
            if (leakedDCs != plan.FailedCount(Op::ReleaseDC)) stepWhy << leakedDCs << " live device contexts; ";
            Outcome outcome = Outcome::kUntouched;
            stepWhy << Classify(*before_, shapeBefore, Shared(), shape, posted, postFault, &outcome);
            if (outcomes) outcomes->push_back(outcome);
            if (!stepWhy.str().empty()) why << "step " << i << ": " << stepWhy.str();
        }
        plan.Disarm();
        if (trace) *trace = plan.Trace();
        return why.str();
    }

    std::vector<Shape> shapes_;
    unsigned events_ = 0;
    // The block's words and record before an event (the shapes are kept
    // apart): allocated zeroed once, so that its shape slots cost nothing.
    struct Free {
        void operator()(SharedBlock *p) const { std::free(p); }
    };
    std::unique_ptr<SharedBlock, Free> before_{static_cast<SharedBlock *>(std::calloc(1, sizeof(SharedBlock)))};
};

const Step E(int shape) { return {Step::kEvent, shape}; }
const Step kEnable{Step::kEnable, 0};

const CaptureScenario kCaptureScenarios[] = {
    {"monochrome change", false, {}, {E(0)}},
    {"colour change after another shape", false, {E(0), kEnable}, {E(1)}},
    {"colour cut at the read limit", false, {E(0), kEnable}, {E(2)}},
    {"unchanged after re-arm", false, {E(1), kEnable}, {E(1)}},
    {"remembered shape, twice", true, {E(1), kEnable}, {E(1), E(1)}},
    {"change, re-arm, same shape, new shape", true, {}, {E(0), kEnable, E(0), E(1)}},
    {"no cursor twice after a shape", false, {E(0), kEnable}, {E(-1), E(-1)}},
    {"no cursor, then a remembered shape comes back", true, {E(1), kEnable, E(1)}, {E(-1), E(1)}},
    {"animated change after another shape", false, {E(1), kEnable}, {E(3)}},
    {"16-bpp colour change after another shape", false, {E(1), kEnable}, {E(4)}},
};

TEST_F(FaultInjection, CleanRunsReachTheirOutcomes) {
    // The scenarios must exercise what they are named for, or the faulted
    // runs prove little.
    const std::vector<std::vector<Outcome>> expected = {
        {Outcome::kChange},
        {Outcome::kChange},
        {Outcome::kChange},
        {Outcome::kUntouched},
        {Outcome::kUntouched, Outcome::kUntouched},  // both stop at the memo
        {Outcome::kChange, Outcome::kUntouched, Outcome::kChange},
        {Outcome::kUntouched, Outcome::kChange},
        {Outcome::kUntouched, Outcome::kUntouched},
        {Outcome::kChange},
        {Outcome::kChange},
    };
    ASSERT_EQ(std::size(kCaptureScenarios), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const CaptureScenario &sc = kCaptureScenarios[i];
        SCOPED_TRACE(sc.name);
        std::vector<Outcome> outcomes;
        EXPECT_EQ(Run(sc, {}, nullptr, &outcomes), "");
        ASSERT_EQ(outcomes.size(), expected[i].size());
        for (size_t k = 0; k < outcomes.size(); ++k) EXPECT_STREQ(Name(outcomes[k]), Name(expected[i][k])) << "event " << k;
    }
}

// Positions of the failable calls in a trace.
std::vector<Position> FailablePositions(const std::vector<Position> &trace) {
    std::vector<Position> out;
    for (const Position &p : trace)
        if (std::find(std::begin(kFailable), std::end(kFailable), p.op) != std::end(kFailable)) out.push_back(p);
    return out;
}

TEST_F(FaultInjection, CaptureSurvivesEveryFailureAndEveryPair) {
    size_t runs = 0;
    for (const CaptureScenario &sc : kCaptureScenarios) {
        SCOPED_TRACE(sc.name);
        std::vector<Position> clean;
        ASSERT_EQ(Run(sc, {}, &clean), "");
        const std::vector<Position> singles = FailablePositions(clean);
        ASSERT_FALSE(singles.empty());
        for (const Position &first : singles) {
            std::vector<Position> trace;
            const std::string single = Run(sc, {first}, &trace);
            ++runs;
            EXPECT_EQ(single, "") << Describe({first});
            // Pairs with every later call that the run with the first failure
            // still makes, where the path may have gone elsewhere.
            for (const Position &second : FailablePositions(trace)) {
                if (second == first || second < first) continue;
                ++runs;
                const std::string pair = Run(sc, {first, second}, nullptr);
                EXPECT_EQ(pair, "") << Describe({first, second});
            }
        }
    }
    std::printf("%zu faulted runs\n", runs);
}

// ---- Rebuild ----------------------------------------------------------------------

struct RebuildCase {
    const char *name;
    std::vector<uint8_t> record;
};

class RebuildFaults : public DesktopTest {
  public:
    static void SetUpTestSuite() { FaultPlan::ActionBeforeCheck(); }

  protected:
    // A record as a capture of cursor c writes it.
    std::vector<uint8_t> Captured(HCURSOR c) {
        Shared().wLastChecksum = 0x1234;
        EXPECT_EQ(CaptureCursorShape(Shared(), c), 1);
        return BytesOf(Record(), 0, Record().cbRecord);
    }

    // A colour record of width x width at depth bits, all rows present.
    static std::vector<uint8_t> Built(int width, uint16_t bits) {
        const size_t maskBytes = hostdesk::BitmapRowBytes(width, 1) * static_cast<size_t>(width);
        const size_t colorBytes = hostdesk::DibRowBytes(width, bits) * static_cast<size_t>(width);
        std::vector<uint8_t> rec(22 + maskBytes + colorBytes);
        const uint16_t w = static_cast<uint16_t>(width);
        const uint16_t words[11] = {static_cast<uint16_t>(rec.size()), CRF_MASK | CRF_COLOR, 1, 2, w, w, 1, w, w, bits,
                                    static_cast<uint16_t>(maskBytes)};
        for (int i = 0; i < 11; ++i) {
            rec[2 * static_cast<size_t>(i)] = static_cast<uint8_t>(words[i]);
            rec[2 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
        const std::vector<uint8_t> bitsPattern = Pattern(rec.size() - 22, bits);
        std::copy(bitsPattern.begin(), bitsPattern.end(), rec.begin() + 22);
        return rec;
    }
};

TEST_F(RebuildFaults, RebuildSurvivesEveryFailureAndEveryPair) {
    size_t runs = 0;
    const std::vector<RebuildCase> cases = {
        {"monochrome", Captured(Mono(32, 32, 7))},
        {"colour 32 bpp", Captured(Color(32, 32, 8))},
        {"colour cut at the read limit", Captured(Color(96, 96, 9))},
        {"colour 8 bpp with its colour table", Built(16, 8)},
        {"colour 24 bpp", Built(17, 24)},
    };
    for (const RebuildCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBuffer record(c.record);

        // The clean result, and the calls that it takes.
        hostdesk::Reset();
        FaultPlan cleanPlan({});
        cleanPlan.Arm();
        HCURSOR reference = TIRVALE_CursorCreate(record.record());
        cleanPlan.Disarm();
        ASSERT_NE(reference, nullptr);
        const hostdesk::Cursor want = hostdesk::ReadCursor(reference).value();
        const std::vector<Position> singles = FailablePositions(cleanPlan.Trace());
        ASSERT_FALSE(singles.empty());
        runs += singles.size();

        auto check = [&](const std::vector<Position> &faults, std::vector<Position> *trace) {
            hostdesk::Reset();
            FaultPlan plan(faults);
            plan.Arm();
            HCURSOR got = TIRVALE_CursorCreate(record.record());
            plan.Disarm();
            if (trace) *trace = plan.Trace();
            std::ostringstream why;
            if (hostdesk::LiveBitmaps() != plan.FailedCount(Op::DeleteObject))
                why << hostdesk::LiveBitmaps() << " live bitmaps after " << plan.FailedCount(Op::DeleteObject)
                    << " failed deletes; ";
            if (hostdesk::LiveDCs() != plan.FailedCount(Op::ReleaseDC)) why << hostdesk::LiveDCs() << " live DCs; ";
            if (got) {
                const auto made = hostdesk::ReadCursor(got);
                if (!made) {
                    why << "a handle that is no cursor; ";
                } else if (made->fIcon != want.fIcon || made->xHotspot != want.xHotspot ||
                           made->yHotspot != want.yHotspot || made->mask.has_value() != want.mask.has_value() ||
                           made->color.has_value() != want.color.has_value() ||
                           (made->mask && made->mask->bits != want.mask->bits) ||
                           (made->color && made->color->bits != want.color->bits)) {
                    why << "a cursor other than the clean run's; ";
                }
                if (hostdesk::LiveCursors() != 1) why << hostdesk::LiveCursors() << " live cursors; ";
            } else if (hostdesk::LiveCursors() != 0) {
                why << "a cursor left behind with a null result; ";
            }
            if (record.bytes() != c.record) why << "the record was written; ";
            return why.str();
        };

        for (const Position &first : singles) {
            std::vector<Position> trace;
            EXPECT_EQ(check({first}, &trace), "") << Describe({first});
            for (const Position &second : FailablePositions(trace)) {
                if (second == first || second < first) continue;
                ++runs;
                EXPECT_EQ(check({first, second}, nullptr), "") << Describe({first, second});
            }
        }
    }
    std::printf("%zu faulted rebuilds\n", runs);
}

}  // namespace
}  // namespace tirtest
