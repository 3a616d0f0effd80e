// On a 16-bit screen: the layout GetBitmapBits gives 16-bpp bitmaps, a
// 16-bpp capture rebuilt, and whether a rebuilt alpha cursor keeps its alpha.
#include "record_probe.h"

#include "alpha_cursor_pixels.h"

namespace record_probe {
namespace {

// A 32 x 32 record at 32 bpp from the alpha cursor's pixels, with an
// all-zero mask: alpha is all that makes it anything but an opaque square.
std::vector<uint8_t> AlphaRecord() {
    const int size = 32;
    const uint16_t cbMask = 4 * size, colorBytes = 4 * size * size;
    std::vector<uint8_t> r(CURSOR_HEADER_BYTES + cbMask + colorBytes, 0);
    const uint16_t words[11] = {static_cast<uint16_t>(r.size()), CRF_MASK | CRF_COLOR, 15, 15, size, size, 1, size,
                                size, 32, cbMask};
    for (int i = 0; i < 11; ++i) PutWord16(&r[2 * i], words[i]);
    uint8_t *color = &r[CURSOR_HEADER_BYTES + cbMask];
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint32_t argb = alpha_cursor::Argb(size, x, y);
            for (int c = 0; c < 4; ++c) color[(y * size + x) * 4 + c] = static_cast<uint8_t>(argb >> (8 * c));
        }
    return r;
}

// A bitmap's pixels as a 32-bpp top-down DIB: what a 16-bpp bitmap holds
// comes back widened, and what it never held comes back as 0.
std::vector<uint8_t> Pixels32(HBITMAP hbm, int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4, 0xCC);
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof bmi);
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    const int got = GetDIBits(screen, hbm, 0, static_cast<UINT>(height), out.data(), &bmi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (got != height) out.clear();
    return out;
}

}  // namespace

int Depth16() {
    HDC screen = GetDC(nullptr);
    const int screenBits = GetDeviceCaps(screen, BITSPIXEL);
    Line("SCREEN %d bits per pixel", screenBits);
    Check(screenBits == 16, "the screen has %d bits per pixel, this probe wants 16", screenBits);

    // Pure green and pure red painted into a screen-compatible bitmap, read
    // back as a capture reads: green is 0x03E0 in 5-5-5 and 0x07E0 in 5-6-5.
    HBITMAP hbm = CreateCompatibleBitmap(screen, 4, 1);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, hbm);
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0)), red = CreateSolidBrush(RGB(255, 0, 0));
    RECT greenRect = {0, 0, 2, 1}, redRect = {2, 0, 4, 1};
    FillRect(dc, &greenRect, green);
    FillRect(dc, &redRect, red);
    SelectObject(dc, old);
    DeleteObject(green);
    DeleteObject(red);
    DeleteDC(dc);
    const BitmapBits bits = ReadBitmap(hbm);
    DeleteObject(hbm);
    ReleaseDC(nullptr, screen);
    const unsigned g = bits.ok && bits.bytes.size() >= 8 ? Word16(&bits.bytes[0]) : 0;
    const unsigned r = bits.ok && bits.bytes.size() >= 8 ? Word16(&bits.bytes[4]) : 0;
    const char *layout = g == 0x03E0 && r == 0x7C00 ? "5-5-5" : g == 0x07E0 && r == 0xF800 ? "5-6-5" : "unknown";
    Line("GETBITMAPBITS compatible bitmap at %d bpp, %d bytes a row: green 0x%04X, red 0x%04X: %s", bits.bitsPixel,
         bits.widthBytes, g, r, layout);
    Check(bits.ok && bits.bitsPixel == 16, "the compatible bitmap has %d bpp, not 16", bits.bitsPixel);
    Check(std::strcmp(layout, "5-5-5") == 0, "16-bpp bits are %s; record.h and the decoder say 5-5-5", layout);

    // Those captured rows, rebuilt: the rebuild must read them as the
    // capture wrote them and give back green and red.
    if (bits.ok && bits.bytes.size() >= 8) {
        std::vector<uint8_t> rec(CURSOR_HEADER_BYTES + 2 + 8, 0);
        const uint16_t words[11] = {static_cast<uint16_t>(rec.size()), CRF_MASK | CRF_COLOR, 0, 0, 4, 1, 1, 4, 1, 16, 2};
        for (int i = 0; i < 11; ++i) PutWord16(&rec[2 * i], words[i]);
        std::memcpy(&rec[CURSOR_HEADER_BYTES + 2], bits.bytes.data(), 8);
        GuardedBuffer guarded(rec.size());
        HCURSOR cursor = TIRVALE_CursorCreate(guarded.Place(rec));
        Check(cursor != nullptr, "the 16-bpp record gave no cursor");
        ICONINFO info;
        if (cursor && GetIconInfo(cursor, &info)) {
            const std::vector<uint8_t> px = Pixels32(info.hbmColor, 4, 1);
            const bool right = px.size() == 16 && px[0] == 0 && px[1] == 255 && px[2] == 0 && px[8] == 0 &&
                               px[9] == 0 && px[10] == 255;
            Line("REBUILD 16 bpp: first pixel B,G,R %d,%d,%d, third %d,%d,%d: %s", px.empty() ? -1 : px[0],
                 px.empty() ? -1 : px[1], px.empty() ? -1 : px[2], px.empty() ? -1 : px[8], px.empty() ? -1 : px[9],
                 px.empty() ? -1 : px[10], right ? "green and red" : "other colours");
            Check(right, "a rebuilt 16-bpp capture does not give back green and red");
            DeleteObject(info.hbmMask);
            if (info.hbmColor) DeleteObject(info.hbmColor);
        }
        if (cursor) DestroyCursor(cursor);
    }

    // An alpha cursor rebuilt on this screen. Wine keeps a cursor's alpha
    // apart from its colour bitmap, which it makes compatible with the
    // screen: GetIconInfo hands out that 16-bpp bitmap, alpha gone, whatever
    // the rebuild gave. What counts is the drawn cursor: over grey, each
    // pixel must be the blend of its colour and the grey by its alpha, and
    // the transparent ones must leave the grey alone (an opaque square would
    // paint them black).
    const std::vector<uint8_t> rec = AlphaRecord();
    GuardedBuffer guarded(rec.size());
    HCURSOR cursor = TIRVALE_CursorCreate(guarded.Place(rec));
    Check(cursor != nullptr, "the alpha record gave no cursor");
    const uint8_t *want = &rec[CURSOR_HEADER_BYTES + 128];
    ICONINFO info;
    if (cursor && GetIconInfo(cursor, &info)) {
        const BitmapBits color = ReadBitmap(info.hbmColor);
        const std::vector<uint8_t> px = Pixels32(info.hbmColor, 32, 32);
        int alphaWrong = 0;
        for (size_t i = 0; i < px.size(); i += 4) alphaWrong += px[i + 3] != want[i + 3];
        Line("ICONINFO rebuilt 32x32 alpha cursor: GetIconInfo's colour bitmap at %d bpp; read at 32 bpp, %d of "
             "1024 alpha values differ from the record",
             color.bitsPixel, px.empty() ? -1 : alphaWrong);
        DeleteObject(info.hbmMask);
        if (info.hbmColor) DeleteObject(info.hbmColor);
    }
    if (cursor) {
        void *memory = nullptr;
        BITMAPINFO bmi;
        std::memset(&bmi, 0, sizeof bmi);
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = 32;
        bmi.bmiHeader.biHeight = -32;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        HBITMAP canvas = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &memory, nullptr, 0);
        HDC canvasDc = CreateCompatibleDC(nullptr);
        int blendWrong = 0, clearWrong = 0, shape = 0;
        if (canvas && memory && canvasDc) {
            uint8_t *out = static_cast<uint8_t *>(memory);
            std::memset(out, 0x80, 32 * 32 * 4);
            HGDIOBJ previous = SelectObject(canvasDc, canvas);
            const BOOL drawn = DrawIconEx(canvasDc, 0, 0, cursor, 32, 32, 0, nullptr, DI_NORMAL);
            GdiFlush();
            Check(drawn != FALSE, "DrawIconEx failed");
            for (int i = 0; i < 32 * 32; ++i) {
                const unsigned a = want[4 * i + 3];
                if (a == 0) {
                    clearWrong += out[4 * i] != 0x80 || out[4 * i + 1] != 0x80 || out[4 * i + 2] != 0x80;
                    continue;
                }
                ++shape;
                for (int c = 0; c < 3; ++c) {
                    const int expected = static_cast<int>((want[4 * i + c] * a + 0x80 * (255 - a)) / 255);
                    if (std::abs(out[4 * i + c] - expected) > 3) {
                        ++blendWrong;
                        break;
                    }
                }
            }
            SelectObject(canvasDc, previous);
        } else {
            Check(false, "no 32-bpp canvas to draw on");
        }
        if (canvasDc) DeleteDC(canvasDc);
        if (canvas) DeleteObject(canvas);
        Line("ALPHA drawn over grey: %d of %d shape pixels off their blend, %d of %d transparent pixels not grey: "
             "alpha %s",
             blendWrong, shape, clearWrong, 1024 - shape, blendWrong == 0 && clearWrong == 0 ? "kept" : "lost");
        Check(blendWrong == 0 && clearWrong == 0, "the rebuilt cursor does not draw with its alpha");
        DestroyCursor(cursor);
    }
    return g_failures ? 1 : 0;
}

}  // namespace record_probe
