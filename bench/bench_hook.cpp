// What the hook costs on the input path, over the fake desktop, as ratios
// measured within one run:
//   - ShapeChecksum against memcpy of the same buffers, 32 bytes to 32 KB;
//   - a disarmed MessageHookProc against a hook that only chains;
//   - an armed capture that finds no change, per mask size, with the
//     per-process shape memo and without it;
//   - the capture of a changed shape (32x32, 96x96, 256x256 and an
//     18-frame animation) against a plain GetIconInfo and GetBitmapBits of
//     the same cursor;
//   - the block's size and the pages of it that hold memory;
//   - heap allocations made by the library on each hook path (must be 0).
// The fake's own operations take a lock and copy vectors where the platform
// would not, so absolute times say little; ratios to the chain-only hook say
// how much the library adds. The table at the end uses the median of the
// repetitions.
#include "host_desktop.h"
#include "message_hook.h"
#include "publication.h"
#include "shape_memo.h"
#include "shared_block.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

// ---- Counting allocations ------------------------------------------------------
//
// Every allocation made on a thread while it counts, except those the fake
// desktop makes inside its own operations.

namespace {
thread_local bool t_counting = false;
std::atomic<uint64_t> g_allocations{0};

inline void Counted() {
    if (t_counting && !hostdesk::InsideDesktop()) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);

void *malloc(size_t n) {
    Counted();
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t m) {
    Counted();
    return __libc_calloc(n, m);
}
void *realloc(void *p, size_t n) {
    Counted();
    return __libc_realloc(p, n);
}
void free(void *p) { __libc_free(p); }
}

void *operator new(size_t n) {
    Counted();
    if (void *p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n) { return operator new(n); }
void *operator new(size_t n, const std::nothrow_t &) noexcept {
    Counted();
    return __libc_malloc(n ? n : 1);
}
void *operator new[](size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p) noexcept { __libc_free(p); }
void operator delete[](void *p) noexcept { __libc_free(p); }
void operator delete(void *p, size_t) noexcept { __libc_free(p); }
void operator delete[](void *p, size_t) noexcept { __libc_free(p); }

namespace {

// ---- A desktop with the watch armed ---------------------------------------------

constexpr DWORD kPid = 1;
const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x6A400000u));

struct Desk {
    HWND notify = nullptr;
    HWND target = nullptr;
    MSG event{};
};

Desk Fresh(bool memo) {
    hostdesk::Reset();
    g_process = ProcessState{};
    g_shapeMemoOff = !memo;
    ProcessAttach(kModule);
    Desk d;
    d.notify = hostdesk::MakeWindow(kPid);
    d.target = hostdesk::MakeWindow(kPid);
    TIRVALE_Initialize(d.notify, WM_USER + 1);
    TIRVALE_Install();
    d.event.pt = {100, 100};
    d.event.hwnd = d.target;
    d.event.message = WM_MOUSEMOVE;
    return d;
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

// A monochrome cursor of size x size pixels: no colour bitmap, and a mask of
// twice its height at 2 * ceil(size / 16) bytes a row. GetIconInfo copies
// only that mask, so the cost of a capture follows the mask's size.
HCURSOR MonoCursor(int size, uint32_t seed) {
    const size_t mask = hostdesk::BitmapRowBytes(size, 1) * 2 * static_cast<size_t>(size);
    return hostdesk::MakeMonoCursor(size, size, 1, 1, Pattern(mask, seed));
}

size_t MonoMaskBytes(int size) {
    return std::min<size_t>(hostdesk::BitmapRowBytes(size, 1) * 2 * static_cast<size_t>(size), CURSOR_BITS_BYTES);
}

HCURSOR ColorCursor(int size, uint32_t seed) {
    const size_t mask = hostdesk::BitmapRowBytes(size, 1) * static_cast<size_t>(size);
    const size_t color = hostdesk::BitmapRowBytes(size, 32) * static_cast<size_t>(size);
    return hostdesk::MakeColorCursor(size, size, 1, 1, Pattern(mask, seed), Pattern(color, seed + 1));
}

// Called through a pointer, as the platform calls a hook.
LRESULT CALLBACK ChainOnlyHook(int nCode, WPARAM wParam, LPARAM lParam) {
    return CallNextHookEx(g_process.hHook, nCode, wParam, lParam);
}

// The least a hook that may capture can do while disarmed: chain, then test
// one shared word.
__attribute__((noinline)) void ArmedWork(LPARAM lParam) { benchmark::DoNotOptimize(lParam); }

LRESULT CALLBACK ChainAndTestHook(int nCode, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CallNextHookEx(g_process.hHook, nCode, wParam, lParam);
    if (nCode == HC_ACTION && LoadWord((*g_process.block).fArmed)) ArmedWork(lParam);
    return result;
}

// A retrieved mouse message, as the platform hands it to a message hook.
LRESULT Call(HOOKPROC proc, Desk &d) {
    d.event.message = WM_MOUSEMOVE;
    return proc(HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(&d.event));
}

// ---- Checksum against memcpy ------------------------------------------------------

void BM_ShapeChecksum(benchmark::State &state) {
    const std::vector<uint8_t> buf = Pattern(static_cast<size_t>(state.range(0)), 7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(buf.data());
        benchmark::DoNotOptimize(ShapeChecksum(buf.data(), buf.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Memcpy(benchmark::State &state) {
    const std::vector<uint8_t> src = Pattern(static_cast<size_t>(state.range(0)), 7);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(src.data());
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void ChecksumSizes(benchmark::internal::Benchmark *b) {
    for (int64_t n : {32, 128, 512, 1024, 2048, 4096, 8192, 16384, 32768}) b->Arg(n);
}

BENCHMARK(BM_ShapeChecksum)->Apply(ChecksumSizes);
BENCHMARK(BM_Memcpy)->Apply(ChecksumSizes);

// ---- Disarmed against chain-only ---------------------------------------------------

void BM_ChainOnlyHook(benchmark::State &state) {
    Desk d = Fresh(true);
    HOOKPROC proc = ChainOnlyHook;
    benchmark::DoNotOptimize(proc);
    for (auto _ : state) benchmark::DoNotOptimize(Call(proc, d));
}

void BM_DisarmedHook(benchmark::State &state) {
    Desk d = Fresh(true);
    (*g_process.block).fArmed = FALSE;
    HOOKPROC proc = MessageHookProc;
    benchmark::DoNotOptimize(proc);
    for (auto _ : state) benchmark::DoNotOptimize(Call(proc, d));
}

void BM_ChainAndTestHook(benchmark::State &state) {
    Desk d = Fresh(true);
    (*g_process.block).fArmed = FALSE;
    HOOKPROC proc = ChainAndTestHook;
    benchmark::DoNotOptimize(proc);
    for (auto _ : state) benchmark::DoNotOptimize(Call(proc, d));
}

BENCHMARK(BM_ChainOnlyHook);
BENCHMARK(BM_ChainAndTestHook);
BENCHMARK(BM_DisarmedHook);

// ---- Armed, unchanged ---------------------------------------------------------------

// range(0): cursor size in pixels; range(1): 1 with the shape memo.
void BM_ArmedUnchanged(benchmark::State &state) {
    Desk d = Fresh(state.range(1) != 0);
    const HCURSOR cursor = MonoCursor(static_cast<int>(state.range(0)), 3);
    hostdesk::SetThreadCursor(cursor);
    // The shape is the one last reported: every capture finds it unchanged.
    HOOKPROC proc = MessageHookProc;
    Call(proc, d);
    hostdesk::ClearPosted();
    TIRVALE_Enable();
    benchmark::DoNotOptimize(proc);
    for (auto _ : state) benchmark::DoNotOptimize(Call(proc, d));
    if (!hostdesk::Posted().empty() || !(*g_process.block).fArmed) state.SkipWithError("the capture did not find the shape unchanged");
    state.counters["mask_bytes"] = static_cast<double>((*g_process.block).cursorRecord.cbMask);
}

// Sizes whose masks run from 32 bytes to the whole bits area.
const int kArmedSizes[] = {8, 16, 32, 64, 128, 256, 368};

void ArmedSizes(benchmark::internal::Benchmark *b) {
    for (int64_t memo : {0, 1})
        for (int size : kArmedSizes) b->Args({size, memo});
}

BENCHMARK(BM_ArmedUnchanged)->Apply(ArmedSizes);

// ---- Capturing a changed shape ----------------------------------------------------------
//
// In the hooked thread, a capture that finds a change reads the cursor twice
// over (the cut record and the whole shape), compares both with what was
// published and publishes. Against it: what a plain reader of the same
// cursor does, GetIconInfo, GetObjectA and GetBitmapBits of its bitmaps.

struct ChangedKind {
    const char *name;
    int size;
    int frames;  // 0: a still cursor
};
const ChangedKind kChangedKinds[] = {{"32x32", 32, 0}, {"96x96", 96, 0}, {"256x256", 256, 0}, {"18 frames of 32x32", 32, 18}};

HCURSOR ChangedCursor(const ChangedKind &k, uint32_t seed) {
    if (!k.frames) return ColorCursor(k.size, seed);
    std::vector<HCURSOR> frames;
    std::vector<DWORD> rates;
    for (int i = 0; i < k.frames; ++i) {
        frames.push_back(ColorCursor(k.size, seed * 100 + static_cast<uint32_t>(i)));
        rates.push_back(6);
    }
    return hostdesk::MakeAnimatedCursor(frames, rates);
}

// range(0): index into kChangedKinds. Two cursors of the kind, one after the
// other: every capture is a change.
void BM_CaptureChanged(benchmark::State &state) {
    Fresh(true);
    const ChangedKind &k = kChangedKinds[state.range(0)];
    const HCURSOR cursors[2] = {ChangedCursor(k, 1), ChangedCursor(k, 2)};
    SharedBlock &b = *g_process.block;
    unsigned i = 0;
    for (auto _ : state) {
        if (!CaptureCursorShape(b, cursors[++i % 2])) {
            state.SkipWithError("a capture found no change");
            break;
        }
    }
    state.counters["shape_bytes"] = static_cast<double>(TIRVALE_ShapeCopyBytes(PublishedShapeBytes(b)));
}

// The same cursors read plainly: the bitmaps' sizes and bits, nothing kept.
void BM_PlainRead(benchmark::State &state) {
    Fresh(true);
    const ChangedKind &k = kChangedKinds[state.range(0)];
    const HCURSOR cursors[2] = {ChangedCursor(k, 1), ChangedCursor(k, 2)};
    static uint8_t buffer[CURSOR_FRAME_HEADER_BYTES + 256 * 256 * 5];
    unsigned i = 0;
    for (auto _ : state) {
        ICONINFO info;
        if (!GetIconInfo(cursors[++i % 2], &info)) {
            state.SkipWithError("GetIconInfo failed");
            break;
        }
        BITMAP bm;
        size_t at = 0;
        for (HBITMAP hbm : {info.hbmMask, info.hbmColor}) {
            if (!hbm || !GetObjectA(hbm, sizeof bm, &bm)) continue;
            at += static_cast<size_t>(GetBitmapBits(hbm, static_cast<LONG>(sizeof buffer - at), buffer + at));
            DeleteObject(hbm);
        }
        benchmark::DoNotOptimize(at);
    }
}

void ChangedKinds(benchmark::internal::Benchmark *b) {
    for (size_t i = 0; i < std::size(kChangedKinds); ++i) b->Arg(static_cast<int64_t>(i));
}

BENCHMARK(BM_CaptureChanged)->Apply(ChangedKinds);
BENCHMARK(BM_PlainRead)->Apply(ChangedKinds);

// ---- The block's size and the memory it costs ----------------------------------------------
//
// The block is mapped in every process that loads the library; a section's
// pages cost memory only once touched. Measured here: the pages of the
// block that hold memory after a process made it, and after captures of each
// kind (the fake's processes share one mapping, as the real ones share the
// section's pages).

struct BlockCost {
    std::string after;
    size_t pages;
};
std::vector<BlockCost> g_blockCosts;

void MeasureBlock() {
    Fresh(true);
    const size_t bytes = sizeof(SharedBlock);
    auto pages = [&] { return hostdesk::SectionPagesTouched(g_process.block, bytes); };
    g_blockCosts.push_back({"made by the controller", pages()});
    for (const ChangedKind &k : kChangedKinds) {
        CaptureCursorShape(*g_process.block, ChangedCursor(k, 1));
        CaptureCursorShape(*g_process.block, ChangedCursor(k, 2));
        g_blockCosts.push_back({std::string("two changes to ") + k.name, pages()});
    }
}

// ---- Allocations ----------------------------------------------------------------------

struct AllocationPath {
    const char *name;
    uint64_t calls;
    uint64_t allocations;
};
std::vector<AllocationPath> g_allocationPaths;

// Runs a hook path many times while counting the library's allocations.
template <class Prepare>
void CountPath(const char *name, bool memo, Prepare prepare) {
    Desk d = Fresh(memo);
    const HCURSOR a = ColorCursor(32, 11), b = ColorCursor(48, 12);
    constexpr uint64_t kCalls = 2000;
    uint64_t total = 0;
    for (uint64_t i = 0; i < kCalls; ++i) {
        prepare(i, a, b);
        const uint64_t before = g_allocations.load();
        t_counting = true;
        benchmark::DoNotOptimize(Call(MessageHookProc, d));
        t_counting = false;
        total += g_allocations.load() - before;
        hostdesk::ClearPosted();
    }
    g_allocationPaths.push_back({name, kCalls, total});
}

void CountAllocations() {
    CountPath("disarmed", true, [](uint64_t, HCURSOR a, HCURSOR) {
        hostdesk::SetThreadCursor(a);
        (*g_process.block).fArmed = FALSE;
    });
    for (bool memo : {true, false}) {
        CountPath(memo ? "armed, unchanged, memo" : "armed, unchanged, no memo", memo, [](uint64_t, HCURSOR a, HCURSOR) {
            hostdesk::SetThreadCursor(a);
            TIRVALE_Enable();
        });
        CountPath(memo ? "armed, change, memo" : "armed, change, no memo", memo, [](uint64_t i, HCURSOR a, HCURSOR b) {
            hostdesk::SetThreadCursor(i % 2 ? a : b);
            TIRVALE_Enable();
        });
    }
    CountPath("armed, no cursor", true, [](uint64_t, HCURSOR, HCURSOR) {
        hostdesk::SetThreadCursor(nullptr);
        TIRVALE_Enable();
    });
}

// ---- The table -------------------------------------------------------------------------

// Keeps the median real time of each benchmark as the console shows it.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (median || single) times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;  // in the run's time unit (ns)
};

double Ratio(const std::map<std::string, double> &t, const std::string &a, const std::string &b) {
    auto ia = t.find(a), ib = t.find(b);
    if (ia == t.end() || ib == t.end() || ib->second <= 0) return 0;
    return ia->second / ib->second;
}

void PrintTable(const std::map<std::string, double> &t) {
    std::printf("\n== ShapeChecksum against memcpy (target: at most 2.0 from 4 KB up)\n");
    std::printf("%8s %14s %12s %8s\n", "bytes", "checksum ns", "memcpy ns", "ratio");
    for (int n : {32, 128, 512, 1024, 2048, 4096, 8192, 16384, 32768}) {
        const std::string c = "BM_ShapeChecksum/" + std::to_string(n), m = "BM_Memcpy/" + std::to_string(n);
        if (!t.count(c) || !t.count(m)) continue;
        std::printf("%8d %14.1f %12.1f %8.2f%s\n", n, t.at(c), t.at(m), Ratio(t, c, m),
                    n >= 4096 && Ratio(t, c, m) > 2.0 ? "  over target" : "");
    }

    std::printf("\n== Hook paths against a hook that only chains\n");
    const double chain = t.count("BM_ChainOnlyHook") ? t.at("BM_ChainOnlyHook") : 0;
    std::printf("%-36s %10s %8s\n", "path", "ns", "ratio");
    std::printf("%-36s %10.1f %8.2f\n", "chain only", chain, 1.0);
    if (t.count("BM_ChainAndTestHook"))
        std::printf("%-36s %10.1f %8.3f\n", "chain, then one shared-word test", t.at("BM_ChainAndTestHook"),
                    Ratio(t, "BM_ChainAndTestHook", "BM_ChainOnlyHook"));
    const double disarmed = Ratio(t, "BM_DisarmedHook", "BM_ChainOnlyHook");
    if (t.count("BM_DisarmedHook"))
        std::printf("%-36s %10.1f %8.3f%s\n", "disarmed (target: at most 1.05)", t.at("BM_DisarmedHook"), disarmed,
                    disarmed > 1.05 ? "  over target" : "");

    std::printf("\n== Armed, shape unchanged, per mask size\n");
    std::printf("%10s %12s %12s %10s %10s %12s\n", "mask bytes", "memo ns", "no memo ns", "memo/chain", "none/chain",
                "no memo/memo");
    for (int size : kArmedSizes) {
        const std::string on = "BM_ArmedUnchanged/" + std::to_string(size) + "/1";
        const std::string off = "BM_ArmedUnchanged/" + std::to_string(size) + "/0";
        if (!t.count(on) || !t.count(off)) continue;
        const size_t mask = MonoMaskBytes(size);
        std::printf("%10zu %12.1f %12.1f %10.2f %10.2f %12.1f\n", mask, t.at(on), t.at(off), chain ? t.at(on) / chain : 0,
                    chain ? t.at(off) / chain : 0, Ratio(t, off, on));
    }

    std::printf("(the fake's chain is a call of a few ns; the target of 1.1 holds against a real chain, under Wine:\n"
                " scripts/bench-wine.sh)\n");

    std::printf("\n== Capture of a changed shape in the hooked thread, against a plain read of the same cursor\n");
    std::printf("%-20s %14s %14s %8s\n", "cursor", "capture ns", "plain read ns", "ratio");
    for (size_t i = 0; i < std::size(kChangedKinds); ++i) {
        const std::string c = "BM_CaptureChanged/" + std::to_string(i), r = "BM_PlainRead/" + std::to_string(i);
        if (!t.count(c) || !t.count(r)) continue;
        std::printf("%-20s %14.1f %14.1f %8.2f\n", kChangedKinds[i].name, t.at(c), t.at(r), Ratio(t, c, r));
    }
    std::printf("(the plain read is GetIconInfo, GetObjectA and GetBitmapBits of the cursor: frame 0 of the animation)\n");

    std::printf("\n== The block: %zu bytes (%.1f MiB), of which the words and record are %zu; pages holding memory\n",
                sizeof(SharedBlock), static_cast<double>(sizeof(SharedBlock)) / (1 << 20),
                static_cast<size_t>(offsetof(SharedBlock, slots)));
    for (const BlockCost &c : g_blockCosts)
        std::printf("%-36s %6zu pages %10zu bytes\n", c.after.c_str(), c.pages, c.pages * 4096);

    std::printf("\n== Heap allocations by the library on the hook path (target: 0)\n");
    bool none = true;
    for (const AllocationPath &p : g_allocationPaths) {
        std::printf("%-30s %6llu calls %6llu allocations\n", p.name, static_cast<unsigned long long>(p.calls),
                    static_cast<unsigned long long>(p.allocations));
        none = none && p.allocations == 0;
    }
    std::printf("%s\n", none ? "none" : "ALLOCATIONS FOUND");
}

}  // namespace

int main(int argc, char **argv) {
    // Repetitions give the medians the table uses; a command line may say
    // otherwise.
    std::vector<char *> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=5";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, aggregates.data());
    args.insert(args.begin() + 1, reps.data());
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

    CountAllocations();
    MeasureBlock();
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintTable(reporter.times);
    bool allocated = false;
    for (const AllocationPath &p : g_allocationPaths) allocated = allocated || p.allocations != 0;
    return allocated ? 1 : 0;
}
