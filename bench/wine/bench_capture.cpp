// tirvale_bench_capture: what capturing a changed shape costs under Wine, in
// the calling thread as the hook runs it, against a plain read of the same
// cursor (GetIconInfo, GetObjectA and GetBitmapBits of its bitmaps), for
// 32x32, 96x96 and 256x256 colour cursors and an 18-frame animation; and
// what the session's block costs this process: its size, and the pages of
// it in the working set after the captures. Prints a table; a benchmark,
// never a test (scripts/bench-wine.sh runs it).
//
//   tirvale_bench_capture [--rounds R] [--captures N]
//
// Built from the DLL's logic sources over the real platform, so that the
// capture is called directly, on the cursors this process made.
#include "ani_file.h"

#include <cstring>

#include "publication.h"
#include "shared_block.h"
#include "whole_shape.h"

#include <psapi.h>

namespace {

// A colour cursor of size x size pixels at 32 bpp with alpha, its pattern
// set by seed, as applications make one: a DIB section and a 1-bpp mask.
HCURSOR ColorCursor(int size, uint32_t seed) {
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = size;
    bmi.bmiHeader.biHeight = -size;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!color) return nullptr;
    uint32_t *pixel = static_cast<uint32_t *>(bits);
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < size * size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        pixel[i] = x | 0xFF000000u;
    }
    std::vector<uint8_t> mask(static_cast<size_t>(2 * ((size + 15) / 16)) * static_cast<size_t>(size), 0);
    HBITMAP maskBitmap = CreateBitmap(size, size, 1, 1, mask.data());
    ICONINFO info = {FALSE, 1, 1, maskBitmap, color};
    HCURSOR cursor = CreateIconIndirect(&info);
    DeleteObject(maskBitmap);
    DeleteObject(color);
    return cursor;
}

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The mean time of one call, in microseconds, in the best of the rounds:
// the machine is shared, and what others take only ever adds.
template <class F>
double Measure(int rounds, int calls, F call) {
    double best = 0;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = Now();
        for (int i = 0; i < calls; ++i) call(i);
        const double per = (Now() - t0) * 1e6 / calls;
        if (r == 0 || per < best) best = per;
    }
    return best;
}

size_t PlainRead(HCURSOR cursor, std::vector<uint8_t> *buffer) {
    ICONINFO info;
    if (!GetIconInfo(cursor, &info)) Fail("GetIconInfo failed");
    size_t at = 0;
    for (HBITMAP hbm : {info.hbmMask, info.hbmColor}) {
        BITMAP bm;
        if (!hbm) continue;
        if (GetObjectA(hbm, sizeof bm, &bm))
            at += static_cast<size_t>(GetBitmapBits(hbm, static_cast<LONG>(buffer->size() - at), buffer->data() + at));
        DeleteObject(hbm);
    }
    return at;
}

// Pages of [base, base + bytes) in this process's working set.
long PagesResident(const void *base, size_t bytes) {
    const size_t pages = (bytes + 4095) / 4096;
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> info(pages);
    for (size_t i = 0; i < pages; ++i) info[i].VirtualAddress = const_cast<uint8_t *>(static_cast<const uint8_t *>(base)) + 4096 * i;
    if (!QueryWorkingSetEx(GetCurrentProcess(), info.data(), static_cast<DWORD>(pages * sizeof info[0]))) return -1;
    long n = 0;
    for (const auto &p : info) n += p.VirtualAttributes.Valid ? 1 : 0;
    return n;
}

}  // namespace

int main(int argc, char **argv) {
    const Options opt(argc, argv);
    const int rounds = static_cast<int>(opt.Number("--rounds", 15));
    const int captures = static_cast<int>(opt.Number("--captures", 50));
    ProcessAttach(GetModuleHandleA(nullptr));
    SharedBlock *b = ControllerBlock();
    if (!b) Fail("no block: error %lu", GetLastError());
    const long fresh = PagesResident(b, sizeof *b);

    struct Kind {
        const char *name;
        HCURSOR cursors[2];
    };
    const Kind kinds[] = {
        {"32x32", {ColorCursor(32, 1), ColorCursor(32, 2)}},
        {"96x96", {ColorCursor(96, 1), ColorCursor(96, 2)}},
        {"256x256", {ColorCursor(256, 1), ColorCursor(256, 2)}},
        {"18 frames of 32x32", {ani_file::Load(32, 18, 6), ani_file::Load(32, 18, 7)}},
    };
    std::vector<uint8_t> buffer(2 * 256 * 256 * 4);
    Line("== Capture of a changed shape in the calling thread, against a plain read of the same cursor");
    Line("   (microseconds a call, best of %d rounds of %d, the two taken in turn)", rounds, captures);
    Line("%-20s %10s %12s %12s %8s %12s", "cursor", "frames", "capture", "plain read", "ratio", "pages after");
    for (const Kind &k : kinds) {
        if (!k.cursors[0] || !k.cursors[1]) Fail("could not make the %s cursors", k.name);
        // Taken in turn, so that both see the same load.
        double capture = 0, plain = 0;
        for (int r = 0; r < rounds; ++r) {
            const double c = Measure(1, captures, [&](int i) {
                if (!CaptureCursorShape(*b, k.cursors[i % 2])) Fail("a capture of %s found no change", k.name);
            });
            const double p = Measure(1, captures, [&](int i) { PlainRead(k.cursors[i % 2], &buffer); });
            if (r == 0 || c < capture) capture = c;
            if (r == 0 || p < plain) plain = p;
        }
        CursorShapeHeader shape;
        std::memcpy(&shape, PublishedShapeBytes(*b), sizeof shape);
        Line("%-20s %10u %12.1f %12.1f %8.2f %12ld", k.name, static_cast<unsigned>(shape.cFrames), capture, plain,
             plain > 0 ? capture / plain : 0.0, PagesResident(b, sizeof *b));
    }
    Line("(the plain read is GetIconInfo, GetObjectA and GetBitmapBits of the cursor: frame 0 of the animation)");
    Line("== The block: %zu bytes (%.1f MiB); pages of it in this process's working set: %ld when made, "
         "%ld after the captures (%ld KiB)",
         sizeof *b, static_cast<double>(sizeof *b) / (1 << 20), fresh, PagesResident(b, sizeof *b),
         PagesResident(b, sizeof *b) * 4);
    Line("== The shape section, mapped only by a process that writes or reads a shape above %zu bytes: %zu bytes "
         "(%.1f MiB), %s here",
         kSlotShapeBytes, size_t{kChangeSlots} * CURSOR_SHAPE_MAX_BYTES,
         static_cast<double>(size_t{kChangeSlots} * CURSOR_SHAPE_MAX_BYTES) / (1 << 20),
         g_process.shapes ? "mapped" : "not mapped");
    return 0;
}
