// What the library relies on of the graphics calls, as one table of cases.
// The host tests run it on the fake desktop and record_probe runs it on the
// real calls under Wine, for both architectures, so that the fake cannot
// drift from the platform it stands for: a case that fails on one side only
// is a fault of the fake, or a platform fact the library has yet to learn.
//
// Plain C++ over the Windows operations by their own names: include
// windows.h, or the host build's host_types.h, before this header. Every
// case frees what it made, so a runner that can count live objects checks
// that too. The screen is taken to be 32 bits per pixel, as GDI reports a
// 24-bit X display; the cases that depend on it say so when it is not.
#pragma once

#include <tirvale/record.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace gdicases {

// What a case needs from whoever runs it: memory whose end is watched, and
// a place for what went wrong.
class Runner {
  public:
    virtual ~Runner() = default;
    // A copy of bytes whose last byte is the last one that may be read (an
    // inaccessible page follows under Wine, the end of a heap block under
    // AddressSanitizer). Valid until the next call.
    virtual const void *Place(const std::vector<uint8_t> &bytes) = 0;

    void Check(bool ok, const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
    {
        if (ok) return;
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        failures.push_back(text);
    }

    std::vector<std::string> failures;
};

struct Case {
    const char *id;    // an identifier, for test names
    const char *name;  // what it shows
    void (*run)(Runner &r);
};

namespace detail {

// Bytes that differ for every seed.
inline std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
    std::vector<uint8_t> out(n);
    unsigned x = seed * 2654435761u + 0x9E3779B9u;
    for (uint8_t &b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

// Rows of a pattern in device layout, with the bits past the last pixel of
// each row zero: what a bitmap keeps of its padding is nothing to rely on.
inline std::vector<uint8_t> Rows(int width, int height, int bitsPixel, unsigned seed) {
    const size_t stride =
        static_cast<size_t>(TIRVALE_DeviceRowBytes(static_cast<uint32_t>(width), static_cast<uint32_t>(bitsPixel)));
    const size_t used = static_cast<size_t>(width) * static_cast<size_t>(bitsPixel);
    std::vector<uint8_t> rows = Pattern(stride * static_cast<size_t>(height), seed);
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        uint8_t *row = &rows[y * stride];
        for (size_t i = (used + 7) / 8; i < stride; ++i) row[i] = 0;
        if (used % 8) row[used / 8] = static_cast<uint8_t>(row[used / 8] & (0xFF00u >> (used % 8)));
    }
    return rows;
}

struct Bits {
    bool ok = false;
    BITMAP bm{};
    std::vector<uint8_t> bytes;
};

// A bitmap's size and all of its bits, as GetObjectA and GetBitmapBits give
// them.
inline Bits Read(HBITMAP hbm) {
    Bits out;
    if (!hbm || GetObjectA(hbm, static_cast<int>(sizeof out.bm), &out.bm) != static_cast<int>(sizeof out.bm))
        return out;
    out.bytes.assign(static_cast<size_t>(out.bm.bmWidthBytes) * static_cast<size_t>(out.bm.bmHeight), 0);
    const LONG got = GetBitmapBits(hbm, static_cast<LONG>(out.bytes.size()), out.bytes.data());
    out.ok = got == static_cast<LONG>(out.bytes.size());
    return out;
}

inline HBITMAP MakeBitmap(Runner &r, int width, int height, int bitsPixel, const std::vector<uint8_t> &rows) {
    return CreateBitmap(width, height, 1, static_cast<UINT>(bitsPixel), r.Place(rows));
}

// A 32-bpp top-down DIB section, the colour bitmap the rebuild makes.
inline HBITMAP MakeSection(int width, int height, void **memory) {
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof bmi);
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, memory, nullptr, 0);
}

// A screen-compatible bitmap; false, with the reason checked, when the
// screen is not 32 bits per pixel (the cases on it assume it is).
inline bool MakeScreenBitmap(Runner &r, HDC screen, int width, int height, HBITMAP *hbm) {
    *hbm = CreateCompatibleBitmap(screen, width, height);
    const Bits bits = Read(*hbm);
    r.Check(bits.ok && bits.bm.bmBitsPixel == 32, "a screen-compatible bitmap has %d bpp; these cases want 32",
            bits.ok ? bits.bm.bmBitsPixel : -1);
    if (bits.ok && bits.bm.bmBitsPixel == 32) return true;
    if (*hbm) DeleteObject(*hbm);
    *hbm = nullptr;
    return false;
}

struct DibHeader {
    BITMAPINFOHEADER h;
    RGBQUAD colors[16];
};

inline DibHeader Header(int width, int height, int bitsPixel) {
    DibHeader bmi;
    std::memset(&bmi, 0, sizeof bmi);
    bmi.h.biSize = sizeof(BITMAPINFOHEADER);
    bmi.h.biWidth = width;
    bmi.h.biHeight = height;
    bmi.h.biPlanes = 1;
    bmi.h.biBitCount = static_cast<WORD>(bitsPixel);
    bmi.h.biCompression = BI_RGB;
    return bmi;
}

inline const BITMAPINFO *Info(const DibHeader &h) { return reinterpret_cast<const BITMAPINFO *>(&h); }

// ---- The cases -----------------------------------------------------------

// BITMAP is 24 bytes on i686 and 32 on x86_64; a size below the whole
// structure fails and fills nothing, 24 included on x86_64.
inline void GetObjectSizes(Runner &r) {
    HBITMAP hbm = CreateBitmap(48, 20, 1, 1, nullptr);
    r.Check(hbm != nullptr, "CreateBitmap 48x20 gave null");
    if (!hbm) return;
    const int whole = static_cast<int>(sizeof(BITMAP));
    r.Check(GetObjectA(hbm, 0, nullptr) == whole, "GetObjectA with no buffer did not give sizeof(BITMAP) = %d", whole);
    for (int size : {0, 16, 24, whole - 1, whole, whole + 8}) {
        unsigned char buf[64];
        std::memset(buf, 0xCC, sizeof buf);
        const int got = GetObjectA(hbm, size, buf);
        if (size < whole) {
            bool untouched = true;
            for (unsigned char b : buf) untouched = untouched && b == 0xCC;
            r.Check(got == 0 && untouched, "size %d of %d: returned %d, %s", size, whole, got,
                    untouched ? "wrote nothing" : "wrote into the buffer");
            continue;
        }
        BITMAP bm;
        std::memcpy(&bm, buf, sizeof bm);
        r.Check(got == whole, "size %d: returned %d, not %d", size, got, whole);
        r.Check(bm.bmType == 0 && bm.bmWidth == 48 && bm.bmHeight == 20 && bm.bmWidthBytes == 6 && bm.bmPlanes == 1 &&
                    bm.bmBitsPixel == 1,
                "size %d: type %ld, %ldx%ld, %ld bytes a row, %u planes, %u bpp", size, static_cast<long>(bm.bmType),
                static_cast<long>(bm.bmWidth), static_cast<long>(bm.bmHeight), static_cast<long>(bm.bmWidthBytes),
                bm.bmPlanes, bm.bmBitsPixel);
        r.Check(buf[whole] == 0xCC, "size %d: wrote past sizeof(BITMAP)", size);
    }
    DeleteObject(hbm);
    BITMAP bm;
    r.Check(GetObjectA(hbm, whole, &bm) == 0, "GetObjectA answered for a deleted bitmap");
}

// GetBitmapBits rows are padded to 16 bits, as TIRVALE_DeviceRowBytes says
// (a DIB row would be padded to 32), and CreateBitmap takes rows the same way.
inline void DeviceRowPadding(Runner &r) {
    struct Row {
        int width, bitsPixel;
        LONG rowBytes;
    };
    const Row rows[] = {{1, 1, 2},  {16, 1, 2}, {17, 1, 4},  {48, 1, 6},  {3, 4, 2},
                        {5, 8, 6},  {3, 16, 6}, {3, 24, 10}, {4, 24, 12}, {7, 32, 28}};
    for (const Row &row : rows) {
        const std::vector<uint8_t> in = Rows(row.width, 3, row.bitsPixel, static_cast<unsigned>(row.width * 40 + row.bitsPixel));
        r.Check(TIRVALE_DeviceRowBytes(static_cast<uint32_t>(row.width), static_cast<uint32_t>(row.bitsPixel)) ==
                    static_cast<uint32_t>(row.rowBytes),
                "%d px at %d bpp: the record's rule gives another row length", row.width, row.bitsPixel);
        HBITMAP hbm = MakeBitmap(r, row.width, 3, row.bitsPixel, in);
        const Bits out = Read(hbm);
        r.Check(out.ok && out.bm.bmWidthBytes == row.rowBytes && out.bm.bmBitsPixel == row.bitsPixel,
                "%d px at %d bpp: %ld bytes a row at %d bpp, expected %ld", row.width, row.bitsPixel,
                static_cast<long>(out.bm.bmWidthBytes), out.bm.bmBitsPixel, static_cast<long>(row.rowBytes));
        r.Check(out.ok && out.bytes == in, "%d px at %d bpp: GetBitmapBits gave other bytes than CreateBitmap took",
                row.width, row.bitsPixel);
        if (hbm) DeleteObject(hbm);
    }
}

// The count is a limit: no byte beyond it is written.
inline void GetBitmapBitsLimit(Runner &r) {
    const std::vector<uint8_t> in = Pattern(6 * 4, 1);
    HBITMAP hbm = MakeBitmap(r, 48, 4, 1, in);
    r.Check(hbm != nullptr, "CreateBitmap 48x4 gave null");
    if (!hbm) return;
    std::vector<uint8_t> out(40, 0xCC);
    r.Check(GetBitmapBits(hbm, 5, out.data()) == 5, "a limit of 5 did not give 5 bytes");
    r.Check(std::equal(in.begin(), in.begin() + 5, out.begin()) && out[5] == 0xCC,
            "a limit of 5: other bytes, or a sixth written");
    r.Check(GetBitmapBits(hbm, 40, out.data()) == 24, "a limit of 40 did not give the bitmap's 24 bytes");
    r.Check(std::equal(in.begin(), in.end(), out.begin()) && out[24] == 0xCC,
            "a limit of 40: other bytes, or one written past the bitmap");
    r.Check(GetBitmapBits(hbm, 0, out.data()) == 0, "a limit of 0 gave bytes");
    DeleteObject(hbm);
    r.Check(GetBitmapBits(hbm, 40, out.data()) == 0, "GetBitmapBits answered for a deleted bitmap");
}

// One 3 x 2 image at every DIB depth, each way up, into a 32-bpp bitmap: the
// pixels it must become (B, G, R, 0). 16-bpp BI_RGB is 5-5-5.
inline void SetDIBitsDepths(Runner &r) {
    struct DibCase {
        const char *name;
        int bitsPixel;
        std::vector<uint8_t> rows;  // top-down, each padded to 32 bits
        std::vector<RGBQUAD> table;
    };
    const RGBQUAD black{0, 0, 0, 0}, white{255, 255, 255, 0}, red{0, 0, 255, 0}, blue{255, 0, 0, 0};
    // Top row: red, white, black; bottom row: blue, black, white.
    const std::vector<uint8_t> colors = {0, 0, 255, 0, 255, 255, 255, 0, 0, 0, 0, 0,
                                          255, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0};
    // Two colours only: white, white, black over black, black, white.
    const std::vector<uint8_t> mono = {255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0};
    const DibCase cases[] = {
        {"1 bpp", 1, {0b11000000, 0, 0, 0, 0b00100000, 0, 0, 0}, {black, white}},
        {"4 bpp", 4, {0x21, 0x00, 0, 0, 0x30, 0x10, 0, 0}, {black, white, red, blue}},
        {"8 bpp", 8, {2, 1, 0, 0, 3, 0, 1, 0}, {black, white, red, blue}},
        {"16 bpp 5-5-5", 16, {0x00, 0x7C, 0xFF, 0x7F, 0x00, 0x00, 0, 0, 0x1F, 0x00, 0x00, 0x00, 0xFF, 0x7F, 0, 0}, {}},
        {"24 bpp", 24, {0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0}, {}},
        {"32 bpp", 32, colors, {}},
    };
    HDC screen = GetDC(nullptr);
    for (const DibCase &c : cases) {
        for (bool topDown : {true, false}) {
            DibHeader bmi = Header(3, topDown ? -2 : 2, c.bitsPixel);
            bmi.h.biClrUsed = static_cast<DWORD>(c.table.size());
            for (size_t i = 0; i < c.table.size(); ++i) bmi.colors[i] = c.table[i];
            std::vector<uint8_t> rows = c.rows;
            if (!topDown) {  // the same picture, bottom row first
                const size_t stride = rows.size() / 2;
                for (size_t i = 0; i < stride; ++i) std::swap(rows[i], rows[stride + i]);
            }
            HBITMAP hbm = nullptr;
            if (!MakeScreenBitmap(r, screen, 3, 2, &hbm)) break;
            const int set = SetDIBits(screen, hbm, 0, 2, r.Place(rows), Info(bmi), DIB_RGB_COLORS);
            const Bits out = Read(hbm);
            r.Check(set == 2 && out.ok && out.bytes == (c.bitsPixel == 1 ? mono : colors),
                    "%s %s: SetDIBits returned %d, pixels %s", c.name, topDown ? "top-down" : "bottom-up", set,
                    out.ok && out.bytes == (c.bitsPixel == 1 ? mono : colors) ? "right" : "wrong");
            DeleteObject(hbm);
        }
    }
    ReleaseDC(nullptr, screen);
}

// Which rows of an 8-row bitmap a SetDIBits call fills: one character a
// row, the data row that landed there or '.'.
inline std::string RowsFilled(Runner &r, HDC screen, int start, int lines, int dibHeight, int *returned) {
    const int width = 2, height = 8;
    HBITMAP hbm = CreateBitmap(width, height, 1, 32, r.Place(std::vector<uint8_t>(width * 4 * height, 0x11)));
    std::vector<uint8_t> rows(static_cast<size_t>(width) * 4 * static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i)
        std::memset(&rows[static_cast<size_t>(i) * width * 4], 0xA0 + i, width * 4);
    const DibHeader bmi = Header(width, dibHeight, 32);
    *returned = SetDIBits(screen, hbm, static_cast<UINT>(start), static_cast<UINT>(lines), r.Place(rows), Info(bmi),
                          DIB_RGB_COLORS);
    const Bits out = Read(hbm);
    DeleteObject(hbm);
    std::string map;
    for (int y = 0; y < height && out.ok; ++y) {
        const uint8_t v = out.bytes[static_cast<size_t>(y) * width * 4];
        map += v == 0x11 ? '.' : static_cast<char>('0' + (v - 0xA0));
    }
    return map;
}

// Scan lines count from the bottom of the bitmap whichever way the DIB runs:
// a top-down block of fewer lines than its height, from line 0, lands at the
// bottom. Only the lines asked for are read (the rows end where the readable
// memory ends).
inline void SetDIBitsScanLines(Runner &r) {
    struct Placement {
        int start, lines, dibHeight;
        const char *rows;
    };
    const Placement cases[] = {
        {0, 3, -8, ".....012"}, {5, 3, -8, "012....."}, {0, 8, -8, "01234567"}, {2, 1, -8, ".....0.."},
        {0, 1, 8, ".......0"},  {5, 3, 8, "210....."},
    };
    HDC screen = GetDC(nullptr);
    for (const Placement &p : cases) {
        int returned = 0;
        const std::string rows = RowsFilled(r, screen, p.start, p.lines, p.dibHeight, &returned);
        r.Check(returned == p.lines && rows == p.rows, "start %d, %d lines of a DIB %d high: returned %d, rows %s, expected %s",
                p.start, p.lines, p.dibHeight, returned, rows.c_str(), p.rows);
    }
    HBITMAP hbm = CreateBitmap(2, 4, 1, 32, nullptr);
    const std::vector<uint8_t> row(8, 0x55);
    DibHeader bmi = Header(2, -4, 2);
    r.Check(SetDIBits(screen, hbm, 0, 1, r.Place(row), Info(bmi), DIB_RGB_COLORS) == 0, "2 bpp was taken");
    // Lines beyond the DIB's height are no contract: Wine 8 answers them
    // differently for each direction, so the rebuild never asks for them.
    bmi = Header(2, -4, 32);
    DeleteObject(hbm);
    r.Check(SetDIBits(screen, hbm, 0, 1, r.Place(row), Info(bmi), DIB_RGB_COLORS) == 0, "a deleted bitmap was taken");
    ReleaseDC(nullptr, screen);
}

// A 32-bpp top-down DIB section's memory is its rows, top row first, alpha
// included, exactly as GetBitmapBits hands them back.
inline void DibSectionLayout(Runner &r) {
    void *memory = nullptr;
    HBITMAP hbm = MakeSection(3, 2, &memory);
    r.Check(hbm && memory, "CreateDIBSection 3x2 at 32 bpp gave no bitmap or no memory");
    if (!hbm || !memory) {
        if (hbm) DeleteObject(hbm);
        return;
    }
    const std::vector<uint8_t> in = Pattern(24, 3);
    std::memcpy(memory, in.data(), in.size());
    const Bits out = Read(hbm);
    r.Check(out.ok && out.bm.bmWidth == 3 && out.bm.bmHeight == 2 && out.bm.bmBitsPixel == 32 &&
                out.bm.bmWidthBytes == 12,
            "GetObjectA: %ldx%ld at %u bpp, %ld bytes a row", static_cast<long>(out.bm.bmWidth),
            static_cast<long>(out.bm.bmHeight), out.bm.bmBitsPixel, static_cast<long>(out.bm.bmWidthBytes));
    r.Check(out.ok && out.bytes == in, "GetBitmapBits gave other bytes than the section's memory holds");
    DeleteObject(hbm);
}

// CreateIconIndirect copies both bitmaps, so the caller deletes its own;
// GetIconInfo hands out new copies, which the caller deletes, and leaves the
// structure alone when it fails. A 32-bpp colour bitmap keeps its alpha.
inline void IconCopies(Runner &r) {
    const std::vector<uint8_t> maskBits = Pattern(2 * 16, 4), colorBits = Pattern(16 * 16 * 4, 5);
    HBITMAP mask = MakeBitmap(r, 16, 16, 1, maskBits);
    void *memory = nullptr;
    HBITMAP color = MakeSection(16, 16, &memory);
    if (memory) std::memcpy(memory, colorBits.data(), colorBits.size());
    ICONINFO info = {FALSE, 7, 9, mask, color};
    HCURSOR cursor = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(color);
    r.Check(cursor != nullptr, "CreateIconIndirect of a 16x16 colour cursor gave null");
    for (int pass = 0; cursor && pass < 2; ++pass) {  // the second after the first copies are gone
        ICONINFO got;
        std::memset(&got, 0, sizeof got);
        r.Check(GetIconInfo(cursor, &got) != FALSE, "GetIconInfo failed (pass %d)", pass);
        r.Check(got.fIcon == FALSE && got.xHotspot == 7 && got.yHotspot == 9, "pass %d: fIcon %d, hot spot %lu,%lu",
                pass, got.fIcon, static_cast<unsigned long>(got.xHotspot), static_cast<unsigned long>(got.yHotspot));
        const Bits m = Read(got.hbmMask), c = Read(got.hbmColor);
        r.Check(m.ok && m.bm.bmWidth == 16 && m.bm.bmHeight == 16 && m.bytes == maskBits, "pass %d: mask changed",
                pass);
        r.Check(c.ok && c.bm.bmBitsPixel == 32 && c.bytes == colorBits,
                "pass %d: colour at %d bpp, bits %s", pass, c.ok ? c.bm.bmBitsPixel : -1,
                c.ok && c.bytes == colorBits ? "kept" : "changed");
        if (got.hbmMask) DeleteObject(got.hbmMask);
        if (got.hbmColor) DeleteObject(got.hbmColor);
    }
    if (cursor) {
        r.Check(DestroyCursor(cursor) != FALSE, "DestroyCursor failed");
        r.Check(DestroyCursor(cursor) == FALSE, "DestroyCursor took a destroyed cursor");
    }

    ICONINFO untouched;
    std::memset(&untouched, 0xCC, sizeof untouched);
    ICONINFO before = untouched;
    r.Check(GetIconInfo(nullptr, &untouched) == FALSE, "GetIconInfo took a null cursor");
    r.Check(GetIconInfo(cursor, &untouched) == FALSE, "GetIconInfo took a destroyed cursor");
    r.Check(std::memcmp(&untouched, &before, sizeof before) == 0, "a failed GetIconInfo wrote");
}

// A monochrome cursor: a double-height mask and no colour bitmap. The hot
// spot is stored as given, even off the image (a record carries 16 bits).
inline void MonochromeIcon(Runner &r) {
    const std::vector<uint8_t> maskBits = Pattern(2 * 32, 6);
    HBITMAP mask = MakeBitmap(r, 16, 32, 1, maskBits);
    ICONINFO info = {FALSE, 65535, 2, nullptr, nullptr};
    r.Check(CreateIconIndirect(&info) == nullptr, "CreateIconIndirect made a cursor without a mask");
    info.hbmMask = mask;
    HCURSOR cursor = CreateIconIndirect(&info);
    DeleteObject(mask);
    r.Check(cursor != nullptr, "CreateIconIndirect of a 16x16 monochrome cursor gave null");
    if (!cursor) return;
    ICONINFO got;
    std::memset(&got, 0, sizeof got);
    r.Check(GetIconInfo(cursor, &got) != FALSE, "GetIconInfo failed");
    r.Check(got.xHotspot == 65535 && got.yHotspot == 2, "hot spot %lu,%lu, expected 65535,2",
            static_cast<unsigned long>(got.xHotspot), static_cast<unsigned long>(got.yHotspot));
    r.Check(got.hbmColor == nullptr, "a monochrome cursor has a colour bitmap");
    const Bits m = Read(got.hbmMask);
    r.Check(m.ok && m.bm.bmWidth == 16 && m.bm.bmHeight == 32 && m.bytes == maskBits, "the mask changed");
    if (got.hbmMask) DeleteObject(got.hbmMask);
    if (got.hbmColor) DeleteObject(got.hbmColor);
    DestroyCursor(cursor);
}

}  // namespace detail

inline const std::vector<Case> &Cases() {
    static const std::vector<Case> cases = {
        {"GetObjectSizes", "GetObjectA fills only a whole BITMAP", detail::GetObjectSizes},
        {"DeviceRowPadding", "device rows are padded to 16 bits", detail::DeviceRowPadding},
        {"GetBitmapBitsLimit", "GetBitmapBits writes no more than it is asked", detail::GetBitmapBitsLimit},
        {"SetDIBitsDepths", "SetDIBits converts every depth into a 32-bpp bitmap", detail::SetDIBitsDepths},
        {"SetDIBitsScanLines", "SetDIBits counts scan lines from the bottom", detail::SetDIBitsScanLines},
        {"DibSectionLayout", "a 32-bpp top-down DIB section is its rows, top first", detail::DibSectionLayout},
        {"IconCopies", "CreateIconIndirect and GetIconInfo copy their bitmaps", detail::IconCopies},
        {"MonochromeIcon", "a monochrome cursor has a double-height mask and no colour", detail::MonochromeIcon},
    };
    return cases;
}

}  // namespace gdicases
