// The record library's .ani, read back by user32 itself: an animated shape
// of four steps (two showing one frame) through EncodeAni, loaded with
// LoadCursorFromFileW, must step through the same frames at the same rates,
// each frame's pixels as the shape has them. The same again with the frames
// drawn as pixels (MasksFromBgra), as a program that makes its own cursors
// would. GetCursorFrameInfo is in user32 but not in the SDK, so it is
// looked up.
#include "shape_builder.h"

#include <tirvale/record/ani_file.h>
#include <tirvale/record/cursor_encode.h>
#include <tirvale/record/shape_decode.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using FrameInfoFn = HCURSOR(WINAPI *)(HCURSOR, DWORD, DWORD, DWORD *, DWORD *);

int g_failures = 0;
void Check(bool ok, const char *what, unsigned step) {
    if (ok) return;
    std::printf("FAIL step %u: %s\n", step, what);
    ++g_failures;
}

constexpr uint16_t kSide = 32;  // the default cursor size: user32 does not scale it
const uint16_t kRates[] = {10, 20, 10, 40};
const int kLooks[] = {0, 1, 0, 2};  // steps 0 and 2 show one frame

// Frame n: opaque, red n * 100, green the column, blue the row.
uint32_t Bgra(int look, uint32_t x, uint32_t y) {
    return 0xFF000000u | static_cast<uint32_t>(look * 100) << 16 | (x * 8) << 8 | (y * 8);
}

record_test::ShapeSpec Spec() {
    record_test::ShapeSpec spec;
    spec.flags = CSF_ANIMATED;
    for (int step = 0; step < 4; ++step) {
        record_test::FrameSpec f;
        f.cx = f.cy = kSide;
        f.rate = kRates[step];
        f.xHotspot = 3;
        f.yHotspot = 5;
        f.mask.assign(TIRVALE_FrameMaskBytes(kSide, kSide, 1), 0);
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                const uint32_t v = Bgra(kLooks[step], x, y);
                for (int k = 0; k < 4; ++k) f.color.push_back(static_cast<uint8_t>(v >> (8 * k)));
            }
        spec.frames.push_back(f);
    }
    return spec;
}

// The frame's colour bits, top row first, 32 bpp.
std::vector<uint32_t> ColorOf(HCURSOR frame, ICONINFO *info) {
    std::vector<uint32_t> pixels;
    if (!GetIconInfo(frame, info) || !info->hbmColor) return pixels;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = kSide;
    bi.bmiHeader.biHeight = -static_cast<LONG>(kSide);
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    pixels.resize(kSide * kSide);
    HDC dc = GetDC(nullptr);
    if (GetDIBits(dc, info->hbmColor, 0, kSide, pixels.data(), &bi, DIB_RGB_COLORS) != kSide) pixels.clear();
    ReleaseDC(nullptr, dc);
    return pixels;
}

}  // namespace

// The same frames as a program draws them: BGRA rows, premultiplied (the
// pixels are opaque, so it is the same colour), a stride with room to spare.
tirvale::DecodedShape FromPictures() {
    tirvale::DecodedShape shape;
    shape.animated = true;
    const size_t stride = kSide * 4 + 12;
    for (int step = 0; step < 4; ++step) {
        std::vector<uint8_t> bgra(stride * kSide, 0xCD);
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x)
                for (int k = 0; k < 4; ++k)
                    bgra[y * stride + x * 4 + k] = static_cast<uint8_t>(Bgra(kLooks[step], x, y) >> (8 * k));
        shape.frames.push_back({tirvale::MasksFromBgra(bgra.data(), kSide, kSide, stride, 3, 5,
                                                       tirvale::BgraAlpha::kPremultiplied),
                                kRates[step]});
    }
    return shape;
}

int CheckAni(const tirvale::DecodedShape &shape, const wchar_t *name) {
    std::string error;
    if (!tirvale::WriteAniFile(name, shape, &error)) return std::printf("FAIL: %s\n", error.c_str()), 1;
    const HCURSOR cursor = LoadCursorFromFileW(name);
    if (!cursor) return std::printf("FAIL: user32 refused the .ani (error %lu)\n", GetLastError()), 1;
    FrameInfoFn frameInfo = nullptr;
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetCursorFrameInfo");
    static_assert(sizeof found == sizeof frameInfo, "one pointer size");
    std::memcpy(&frameInfo, &found, sizeof frameInfo);
    if (!frameInfo) return std::printf("SKIP: no GetCursorFrameInfo\n"), 0;
    for (unsigned step = 0; step < 4; ++step) {
        DWORD rate = 0, steps = 0;
        const HCURSOR frame = frameInfo(cursor, 0, step, &rate, &steps);
        Check(frame != nullptr, "no frame", step);
        if (!frame) continue;
        Check(steps == 4, "not 4 steps", step);
        Check(rate == kRates[step], "another rate", step);
        ICONINFO info = {};
        const std::vector<uint32_t> pixels = ColorOf(frame, &info);
        Check(info.xHotspot == 3 && info.yHotspot == 5, "another hot spot", step);
        Check(pixels.size() == kSide * kSide, "no colour bits", step);
        for (uint32_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] != Bgra(kLooks[step], i % kSide, i / kSide)) {
                std::printf("FAIL step %u: pixel %u,%u is %08lx, not %08lx\n", step, i % kSide, i / kSide,
                            static_cast<unsigned long>(pixels[i]),
                            static_cast<unsigned long>(Bgra(kLooks[step], i % kSide, i / kSide)));
                ++g_failures;
                break;
            }
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        std::printf("step %u: rate %lu of %lu steps, hot spot %lu,%lu\n", step, rate, steps, info.xHotspot,
                    info.yHotspot);
    }
    DestroyCursor(cursor);
    return 0;
}

int main() {
    const std::vector<uint8_t> bytes = record_test::BuildShape(Spec());
    tirvale::DecodedShape shape;
    if (!tirvale::DecodeShape(bytes.data(), bytes.size(), &shape)) return std::printf("FAIL: the shape\n"), 1;
    if (CheckAni(shape, L"probe.ani") || CheckAni(FromPictures(), L"pictures.ani")) return 1;
    std::printf(g_failures ? "FAIL: %d\n" : "OK\n", g_failures);
    return g_failures ? 1 : 0;
}
