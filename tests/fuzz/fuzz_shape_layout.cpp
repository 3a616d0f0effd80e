// TIRVALE_LocateShape over arbitrary bytes: it must read nothing outside the
// input, and a shape it accepts must hold together by a second reckoning
// made here from the header words alone: every frame inside cbShape and
// after the one before, its blocks the sizes its sides make, and the frames
// filling cbShape exactly. libFuzzer hands each input in a block of exactly
// its size, so any read beyond it is seen.
#include <tirvale/record.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Fail(const char *what) {
    std::fprintf(stderr, "accepted shape breaks a rule: %s\n", what);
    std::abort();
}

uint32_t Dword(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

TirvaleShapeLayout g_layout;  // 5 KB of frame slots: kept off the stack

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const TirvaleShapeStatus status = TIRVALE_LocateShape(data, size, &g_layout);
    if (size >= CURSOR_SHAPE_HEADER_BYTES) {
        const size_t copy = TIRVALE_ShapeCopyBytes(data);
        if (copy < CURSOR_SHAPE_HEADER_BYTES || copy > CURSOR_SHAPE_MAX_BYTES) Fail("copy bytes out of bounds");
    }
    if (status != TIRVALE_SHAPE_OK) return 0;
    const TirvaleShapeLayout &l = g_layout;
    if (l.cbShape > size || l.cbShape != Dword(data + 4)) Fail("cbShape");
    if (TIRVALE_ShapeCopyBytes(data) != l.cbShape) Fail("copy bytes differ from cbShape");
    if (l.cFrames > CURSOR_SHAPE_MAX_FRAMES || l.cFrames > l.cSteps) Fail("frame count");
    size_t at = CURSOR_SHAPE_HEADER_BYTES;
    unsigned sum = 0;
    for (unsigned i = 0; i < l.cFrames; ++i) {
        const TirvaleFrameLayout &f = l.frames[i];
        const bool color = (f.wFlags & CRF_COLOR) != 0;
        if (f.offset != at) Fail("frame not where the one before ends");
        if (f.cx == 0 || f.cy == 0 || f.cx > CURSOR_MAX_EDGE || f.cy > CURSOR_MAX_EDGE) Fail("frame sides");
        const size_t rowBytes = 2u * ((f.cx + 15u) / 16u);
        const size_t rows = color ? f.cy : 2u * f.cy;
        if (f.maskRowBytes != rowBytes || f.maskRows != rows || f.maskBytes != rowBytes * rows) Fail("mask block");
        if (f.maskOffset != at + CURSOR_FRAME_HEADER_BYTES) Fail("mask offset");
        if (f.colorOffset != f.maskOffset + ((f.maskBytes + 3u) & ~size_t{3})) Fail("colour offset");
        if (f.colorBytes != (color ? size_t{f.cx} * f.cy * 4u : 0u)) Fail("colour block");
        const size_t end = f.colorOffset + f.colorBytes;
        if (end > l.cbShape || Dword(data + at) != end - at) Fail("frame end");
        // Touch every byte the reader was told it may read.
        for (size_t k = f.maskOffset; k < end; ++k) sum += data[k];
        at = end;
    }
    if (at != l.cbShape) Fail("frames do not fill the shape");
    return static_cast<int>(sum & 0);
}
