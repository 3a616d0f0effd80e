// The cursors of faithful_cursors.h.
#include "faithful_cursors.h"

#include "alpha_cursor_pixels.h"

#include <cmath>
#include <functional>

namespace {

using ArgbAt = std::function<uint32_t(int x, int y)>;

// A 32-bpp cursor with per-pixel alpha from argb. Its AND mask is 0 where
// alpha is not, as icon editors make it, or all zero with zeroMask.
HCURSOR MakeArgbCursor(int size, int hotX, int hotY, const ArgbAt &argb, bool zeroMask) {
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof bmi);
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = size;
    bmi.bmiHeader.biHeight = -size;  // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color || !bits) return nullptr;

    const int rowBytes = ((size + 15) / 16) * 2;
    std::vector<uint8_t> mask(static_cast<size_t>(rowBytes) * size, 0xFF);
    uint32_t *pixel = static_cast<uint32_t *>(bits);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const uint32_t v = argb(x, y);
            if (v >> 24) mask[static_cast<size_t>(y) * rowBytes + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
            pixel[y * size + x] = v;
        }
    }
    // Browser engines pass no bits at all: the mask is all zero.
    HBITMAP maskBitmap = zeroMask ? CreateBitmap(size, size, 1, 1, nullptr) : CreateBitmap(size, size, 1, 1, mask.data());
    ICONINFO info;
    info.fIcon = FALSE;
    info.xHotspot = static_cast<DWORD>(hotX);
    info.yHotspot = static_cast<DWORD>(hotY);
    info.hbmMask = maskBitmap;
    info.hbmColor = color;
    HCURSOR cursor = maskBitmap ? CreateIconIndirect(&info) : nullptr;
    if (maskBitmap) DeleteObject(maskBitmap);
    DeleteObject(color);
    return cursor;
}

// A disc of one colour, opaque inside and half transparent at its rim; the
// same alpha, so the same mask, whatever the colour.
uint32_t Disc(uint32_t rgb, int x, int y) {
    const double r = std::hypot(x - 15.5, y - 15.5);
    if (r > 14) return 0;
    return (r > 12 ? 0x80000000u : 0xFF000000u) | rgb;
}

// A square of one colour with alpha rising from left to right.
uint32_t Square(uint32_t rgb, int x, int y) {
    if (x < 4 || x > 27 || y < 4 || y > 27) return 0;
    return (static_cast<uint32_t>(120 + x * 4) << 24) | rgb;
}

bool ParseRgb(const std::string &text, uint32_t *rgb) {
    if (text.size() != 6) return false;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end) return false;
    *rgb = static_cast<uint32_t>(v);
    return true;
}

void SetBit(std::vector<uint8_t> &plane, int rowBytes, int x, int y, bool on) {
    uint8_t &b = plane[static_cast<size_t>(y) * rowBytes + x / 8];
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    b = on ? static_cast<uint8_t>(b | bit) : static_cast<uint8_t>(b & ~bit);
}

// An arrow pointing up-left: a triangle and a stem, black inside a white rim;
// everything else transparent. Upside down, the rows of both planes come in
// the opposite order, which leaves the sum of their 16-bit words as it was.
HCURSOR MakeMonoArrow(bool flipped, int hotX, int hotY) {
    constexpr int size = 32, rowBytes = size / 8;
    auto body = [](int x, int y) {
        if (x < 0 || y < 0 || x >= size || y >= size) return false;
        return (y <= 20 && x <= (y * 2) / 3) || (y > 20 && y <= 28 && x >= 4 && x <= 7);
    };
    std::vector<uint8_t> andPlane(rowBytes * size, 0xFF), xorPlane(rowBytes * size, 0x00);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            bool rim = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) rim = rim || body(x + dx, y + dy);
            if (!body(x, y) && !rim) continue;
            const int row = flipped ? size - 1 - y : y;
            SetBit(andPlane, rowBytes, x, row, false);
            SetBit(xorPlane, rowBytes, x, row, !body(x, y));  // the rim white, the body black
        }
    }
    return CreateCursor(GetModuleHandleA(nullptr), hotX, hotY, size, size, andPlane.data(), xorPlane.data());
}

void Put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t> &out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutTag(std::vector<uint8_t> &out, const char *tag) { out.insert(out.end(), tag, tag + 4); }
void PutChunk(std::vector<uint8_t> &out, const char *tag, const std::vector<uint8_t> &data) {
    PutTag(out, tag);
    Put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2) out.push_back(0);
}

// A .cur file of one 32 x 32 x 32 image: its directory, then the DIB (twice
// the height, as icon resources give it), bottom-up BGRA and the AND mask.
std::vector<uint8_t> CurFile(uint32_t rgb, int hotX, int hotY) {
    constexpr int size = 32;
    const uint32_t image = 40 + size * size * 4 + size * 4;
    std::vector<uint8_t> out;
    Put16(out, 0), Put16(out, 2), Put16(out, 1);
    out.push_back(size), out.push_back(size), out.push_back(0), out.push_back(0);
    Put16(out, static_cast<uint16_t>(hotX)), Put16(out, static_cast<uint16_t>(hotY));
    Put32(out, image), Put32(out, 22);
    Put32(out, 40), Put32(out, size), Put32(out, 2 * size), Put16(out, 1), Put16(out, 32);
    Put32(out, 0), Put32(out, size * size * 4), Put32(out, 0), Put32(out, 0), Put32(out, 0), Put32(out, 0);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) Put32(out, Disc(rgb, x, y));
    for (int y = size - 1; y >= 0; --y) {
        uint32_t row = 0;  // 32 pixels, the leftmost in the high bit of the first byte
        for (int x = 0; x < size; ++x)
            if (!(Disc(rgb, x, y) >> 24)) row |= 0x80000000u >> x;
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(row >> (8 * i)));
    }
    return out;
}

// An animated cursor file of one frame per step, each of its own colour,
// all at one rate in jiffies.
HCURSOR MakeAni(const char *file, const std::vector<uint32_t> &colors, uint32_t rate) {
    const uint32_t n = static_cast<uint32_t>(colors.size());
    std::vector<uint8_t> anih;
    Put32(anih, 36), Put32(anih, n), Put32(anih, n), Put32(anih, 32), Put32(anih, 32);
    Put32(anih, 32), Put32(anih, 1), Put32(anih, rate), Put32(anih, 1);  // frames are icons
    std::vector<uint8_t> frames;
    PutTag(frames, "fram");
    for (uint32_t c : colors) PutChunk(frames, "icon", CurFile(c, 16, 16));
    std::vector<uint8_t> body;
    PutTag(body, "ACON");
    PutChunk(body, "anih", anih);
    PutChunk(body, "LIST", frames);
    std::vector<uint8_t> data;
    PutChunk(data, "RIFF", body);
    if (!WriteFileBytes(file, data.data(), data.size())) return nullptr;
    return LoadCursorFromFileA(file);
}

// Four frames of other colours, 15 jiffies each.
HCURSOR MakeAni4() { return MakeAni("ani4.ani", {0xE03030, 0x30C030, 0x3050E0, 0xE0C020}, 15); }

// 70 steps of 6 jiffies (100 ms): more than a whole shape carries.
HCURSOR MakeAni70() {
    std::vector<uint32_t> colors;
    for (uint32_t i = 0; i < 70; ++i)
        colors.push_back(((i * 97u) & 0xFFu) << 16 | ((i * 57u) & 0xFFu) << 8 | (16u + 3u * i));
    return MakeAni("ani70.ani", colors, 6);
}

}  // namespace

HCURSOR MakeFaithfulCursor(const std::string &name, bool hotGiven, int hotX, int hotY, bool *known) {
    *known = true;
    uint32_t rgb = 0;
    if (name.rfind("tint-", 0) == 0 && ParseRgb(name.substr(5), &rgb))
        return MakeArgbCursor(32, hotGiven ? hotX : 16, hotGiven ? hotY : 16,
                              [rgb](int x, int y) { return Disc(rgb, x, y); }, false);
    if (name.rfind("zero-", 0) == 0 && ParseRgb(name.substr(5), &rgb))
        return MakeArgbCursor(32, hotGiven ? hotX : 4, hotGiven ? hotY : 4,
                              [rgb](int x, int y) { return Square(rgb, x, y); }, true);
    if (name == "monoarrow" || name == "monoarrow-flipped")
        return MakeMonoArrow(name != "monoarrow", hotGiven ? hotX : 1, hotGiven ? hotY : 1);
    if (name == "ani4") return MakeAni4();
    if (name == "ani70") return MakeAni70();
    if (name.rfind("color", 0) == 0) {
        char *end = nullptr;
        const long size = std::strtol(name.c_str() + 5, &end, 10);
        if (*end == 0 && size >= 2 && size <= 256) {
            // The hot spots color32 and color96 have always had.
            const int n = static_cast<int>(size);
            const int defX = n == 32 ? 3 : n / 2, defY = n == 32 ? 5 : n == 96 ? 10 : n / 10;
            return MakeArgbCursor(n, hotGiven ? hotX : defX, hotGiven ? hotY : defY,
                                  [n](int x, int y) { return alpha_cursor::Argb(n, x, y); }, false);
        }
    }
    *known = false;
    return nullptr;
}
