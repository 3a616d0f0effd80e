#include <tirvale/record/contact_sheet.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace tirvale {

namespace {

constexpr uint32_t kPad = 8;
constexpr uint32_t kSquare = 8;      // checkerboard square side
constexpr uint32_t kGlyphScale = 2;  // digits are 3 x 5 dots, drawn 2 x 2 each
constexpr uint32_t kGlyphW = 3 * kGlyphScale, kGlyphH = 5 * kGlyphScale, kGlyphGap = kGlyphScale;
constexpr uint32_t kAutoSide = 128;  // cell checkerboard side without a fixed scale
constexpr uint32_t kLabelGap = 6;  // room for a mark under the bottom row
constexpr uint64_t kMaxSheetPixels = 64u * 1024 * 1024;

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb kBackground{48, 48, 48};
constexpr Rgb kCheckLight{255, 255, 255};
constexpr Rgb kCheckDark{204, 204, 204};
constexpr Rgb kMark{230, 0, 0};
constexpr Rgb kLabel{240, 240, 240};

// Rows of 3 dots, top row in the high bits.
constexpr uint16_t kDigits[10] = {
    0b111101101101111, 0b010110010010111, 0b111001111100111, 0b111001111001111, 0b101101111001001,
    0b111100111001111, 0b111100111101111, 0b111001001001001, 0b111101111101111, 0b111101111001111,
};

struct Sheet {
    CursorImage &canvas;

    void Put(int64_t x, int64_t y, Rgb c) {
        if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
        uint8_t *p = canvas.pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = 255;
    }
    void Fill(int64_t x, int64_t y, int64_t w, int64_t h, Rgb c) {
        for (int64_t j = 0; j < h; ++j)
            for (int64_t i = 0; i < w; ++i) Put(x + i, y + j, c);
    }
    // Straight alpha over an opaque pixel.
    void Blend(uint32_t x, uint32_t y, const uint8_t *src) {
        uint8_t *p = canvas.pixel(x, y);
        const unsigned a = src[3];
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((src[k] * a + p[k] * (255 - a) + 127) / 255);
    }
};

// A rectangle of the sheet. A cell keeps a margin of at least kPad around
// its checkerboard, wide enough for a hot-spot mark on the edge of it.
struct Rect {
    int64_t x, y, w, h;
    bool Holds(int64_t px, int64_t py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

void MarkHotspot(Sheet &sheet, const Rect &cell, int64_t px, int64_t py, int64_t scale) {
    const int64_t arm = 4;  // with the box, less than kPad
    auto put = [&](int64_t x, int64_t y) {
        if (cell.Holds(x, y)) sheet.Put(x, y, kMark);
    };
    // A box just outside the hot-spot pixel, so the pixel itself stays visible.
    for (int64_t i = -1; i <= scale; ++i) {
        put(px + i, py - 1);
        put(px + i, py + scale);
        put(px - 1, py + i);
        put(px + scale, py + i);
    }
    const int64_t mid = scale / 2;
    for (int64_t i = 1; i <= arm; ++i) {
        put(px - 1 - i, py + mid);
        put(px + scale + i, py + mid);
        put(px + mid, py - 1 - i);
        put(px + mid, py + scale + i);
    }
}

void Cross(Sheet &sheet, const Rect &area) {
    const int64_t side = std::min(area.w, area.h);
    for (int64_t i = 0; i < side; ++i) {
        for (int64_t t = 0; t < 2; ++t) {
            sheet.Put(area.x + (area.w - side) / 2 + i + t, area.y + (area.h - side) / 2 + i, kMark);
            sheet.Put(area.x + (area.w + side) / 2 - 1 - i - t, area.y + (area.h - side) / 2 + i, kMark);
        }
    }
}

uint32_t TextWidth(const std::string &digits) {
    return static_cast<uint32_t>(digits.size()) * (kGlyphW + kGlyphGap) - kGlyphGap;
}

// The label's digits, and a dot before a frame number.
std::string LabelOf(const SheetEntry &e) {
    return std::to_string(e.label) + (e.frame >= 0 ? "." + std::to_string(e.frame) : std::string());
}

void Text(Sheet &sheet, int64_t x, int64_t y, const std::string &digits) {
    constexpr uint16_t kDot = 0b000000000000010;
    for (char ch : digits) {
        const uint16_t glyph = ch == '.' ? kDot : kDigits[ch - '0'];
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if ((glyph >> (14 - row * 3 - col)) & 1)
                    sheet.Fill(x + col * kGlyphScale, y + row * kGlyphScale, kGlyphScale, kGlyphScale, kLabel);
        x += kGlyphW + kGlyphGap;
    }
}

}  // namespace

CursorImage RenderContactSheet(const std::vector<SheetEntry> &entries, const SheetOptions &options) {
    CursorImage canvas;
    if (entries.empty()) return canvas;

    // An image whose pixels do not match its size is drawn as one that would
    // not decode, and never read.
    auto drawable = [](const CursorImage *img) {
        return img && img->rgba.size() == static_cast<uint64_t>(img->width) * img->height * 4 ? img : nullptr;
    };
    uint32_t maxW = 1, maxH = 1, maxLabel = 1;
    for (const SheetEntry &e : entries) {
        if (drawable(e.image) && !e.image->empty()) {
            maxW = std::max(maxW, std::min(e.image->width, kSheetMaxCursorSide));
            maxH = std::max(maxH, std::min(e.image->height, kSheetMaxCursorSide));
        }
        maxLabel = std::max(maxLabel, TextWidth(LabelOf(e)));
    }
    // One factor for all keeps their sizes comparable; otherwise each cursor
    // gets the largest whole factor that fits a common square, so small ones
    // stay legible beside large ones.
    const uint32_t fixedScale = std::min(options.scale, 16u);
    uint32_t areaW, areaH;
    if (fixedScale) {
        areaW = maxW * fixedScale;
        areaH = maxH * fixedScale;
    } else {
        areaW = areaH = std::max({maxW, maxH, kAutoSide});
    }
    auto scaleOf = [&](const CursorImage &img) {
        if (fixedScale) return fixedScale;
        const uint32_t side = std::min(std::max(img.width, img.height), kSheetMaxCursorSide);
        return std::clamp(areaW / side, 1u, 16u);
    };
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(entries.size(), 0xFFFFFFu));
    uint32_t columns = options.columns
                           ? options.columns
                           : static_cast<uint32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    columns = std::clamp(columns, 1u, options.columns ? count : std::min(count, 8u));
    const uint32_t rows = (count + columns - 1) / columns;

    const uint32_t cellW = std::max(areaW, maxLabel) + 2 * kPad;
    const uint32_t cellH = kPad + areaH + kLabelGap + kGlyphH + kPad;
    const uint64_t sheetW = static_cast<uint64_t>(cellW) * columns + kPad;
    const uint64_t sheetH = static_cast<uint64_t>(cellH) * rows + kPad;
    if (sheetW * sheetH > kMaxSheetPixels) return canvas;

    canvas.width = static_cast<uint32_t>(sheetW);
    canvas.height = static_cast<uint32_t>(sheetH);
    canvas.rgba.assign(static_cast<size_t>(sheetW * sheetH) * 4, 0);
    Sheet sheet{canvas};
    sheet.Fill(0, 0, canvas.width, canvas.height, kBackground);

    for (uint32_t i = 0; i < count; ++i) {
        const SheetEntry &e = entries[i];
        const int64_t cellX = kPad / 2 + static_cast<int64_t>(i % columns) * cellW;
        const int64_t cellY = kPad / 2 + static_cast<int64_t>(i / columns) * cellH;
        const Rect cell{cellX, cellY, cellW, cellH};
        const Rect area{cellX + (cellW - areaW) / 2, cellY + kPad, areaW, areaH};
        for (int64_t y = 0; y < area.h; ++y)
            for (int64_t x = 0; x < area.w; ++x)
                sheet.Put(area.x + x, area.y + y, ((x / kSquare + y / kSquare) % 2) ? kCheckDark : kCheckLight);

        const std::string label = LabelOf(e);
        Text(sheet, cellX + (cellW - TextWidth(label)) / 2, area.y + area.h + kLabelGap, label);

        if (!drawable(e.image)) {
            Cross(sheet, area);
            continue;
        }
        const CursorImage &img = *e.image;
        if (img.empty()) continue;
        const uint32_t w = std::min(img.width, kSheetMaxCursorSide), h = std::min(img.height, kSheetMaxCursorSide);
        const uint32_t scale = scaleOf(img);
        const int64_t ox = area.x + (areaW - w * scale) / 2, oy = area.y + (areaH - h * scale) / 2;
        for (uint32_t y = 0; y < h * scale; ++y)
            for (uint32_t x = 0; x < w * scale; ++x)
                sheet.Blend(static_cast<uint32_t>(ox + x), static_cast<uint32_t>(oy + y), img.pixel(x / scale, y / scale));
        MarkHotspot(sheet, cell, ox + static_cast<int64_t>(img.xHotspot) * scale,
                    oy + static_cast<int64_t>(img.yHotspot) * scale, scale);
    }
    return canvas;
}

}  // namespace tirvale
