// The comparison cursor_compare.h declares.
#include "cursor_compare.h"

#include <tirvale/record/cursor_masks.h>
#include <tirvale/record/record_decode.h>

#include <tirvale/record.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xcursor {
namespace {

uint8_t Premultiply(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }
uint8_t Unpremultiply(uint8_t c, uint8_t a) { return a ? static_cast<uint8_t>(std::min(255, (c * 255 + a / 2) / a)) : 0; }

// From the record library's masks: alpha cursors as they are; masked ones
// opaque where AND is 0, clear where AND is 1 over black, unchecked where
// they invert and around.
Expected FromMasks(const tirvale::CursorMasks &m) {
    Expected e;
    e.width = m.width;
    e.height = m.height;
    e.xHot = m.xHotspot;
    e.yHot = m.yHotspot;
    e.rgba.assign(static_cast<size_t>(m.width) * m.height * 4, 0);
    e.checked.assign(static_cast<size_t>(m.width) * m.height, 1);
    for (uint32_t y = 0; y < m.height; ++y) {
        for (uint32_t x = 0; x < m.width; ++x) {
            uint8_t *px = &e.rgba[m.index(x, y) * 4];
            const uint8_t *c = m.color(x, y);
            if (m.alpha) {
                std::memcpy(px, c, 4);
            } else if (!m.andBit(x, y)) {
                std::memcpy(px, c, 3);
                px[3] = 255;
            } else if (m.xors(x, y)) {
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int64_t nx = int64_t{x} + dx, ny = int64_t{y} + dy;
                        if (nx >= 0 && ny >= 0 && nx < m.width && ny < m.height)
                            e.checked[m.index(static_cast<uint32_t>(nx), static_cast<uint32_t>(ny))] = 0;
                    }
            }
        }
    }
    return e;
}

bool Bit(const uint8_t *rows, size_t rowBytes, uint32_t x, uint32_t y) {
    return (rows[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
}

// One frame of a whole shape, drawn as the record library draws a record:
// a colour frame with any alpha is an alpha cursor; otherwise the AND mask
// with the colour (or, with no colour, the XOR rows) over it.
Expected ExpectedFromFrame(const uint8_t *data, const TirvaleFrameLayout &f) {
    tirvale::CursorMasks m;
    m.width = f.cx;
    m.height = f.cy;
    m.xHotspot = f.xHotspot;
    m.yHotspot = f.yHotspot;
    m.andMask.assign(static_cast<size_t>(f.cx) * f.cy, 1);
    m.rgba.assign(static_cast<size_t>(f.cx) * f.cy * 4, 0);
    const uint8_t *mask = data + f.maskOffset;
    const uint8_t *color = f.colorBytes ? data + f.colorOffset : nullptr;
    bool anyAlpha = false;
    for (size_t i = 0; color && i < static_cast<size_t>(f.cx) * f.cy; ++i) anyAlpha = anyAlpha || color[i * 4 + 3];
    m.alpha = anyAlpha;
    for (uint32_t y = 0; y < f.cy; ++y) {
        for (uint32_t x = 0; x < f.cx; ++x) {
            uint8_t *px = &m.rgba[m.index(x, y) * 4];
            const bool andBit = Bit(mask, f.maskRowBytes, x, y);
            m.andMask[m.index(x, y)] = andBit;
            if (color) {
                const uint8_t *c = color + (static_cast<size_t>(y) * f.cx + x) * 4;
                px[0] = c[2], px[1] = c[1], px[2] = c[0], px[3] = anyAlpha ? c[3] : 255;
                if (anyAlpha) m.andMask[m.index(x, y)] = c[3] == 0;
            } else {
                const uint8_t v = Bit(mask, f.maskRowBytes, x, y + f.cy) ? 255 : 0;
                px[0] = px[1] = px[2] = v;
                px[3] = 255;
            }
        }
    }
    return FromMasks(m);
}

}  // namespace

bool ExpectedFromRecord(const std::vector<uint8_t> &bytes, Expected *out, std::string *why) {
    tirvale::CursorMasks masks;
    if (!tirvale::DecodeRecordMasks(bytes.data(), bytes.size(), &masks)) {
        *why = "the record does not decode";
        return false;
    }
    if (masks.empty()) {
        out->hidden = true;
        return true;
    }
    *out = FromMasks(masks);
    TirvaleRecordLayout layout;
    if (TIRVALE_LocateRecord(bytes.data(), bytes.size(), &layout) == TIRVALE_RECORD_OK && layout.colorCut)
        out->cutRows = out->height > layout.colorRowsPresent ? out->height - layout.colorRowsPresent : 0;
    return true;
}

bool ExpectedFromShape(const std::vector<uint8_t> &bytes, std::vector<Expected> *frames, std::string *why) {
    static TirvaleShapeLayout layout;  // 64 frames: too big for the stack
    const TirvaleShapeStatus status = TIRVALE_LocateShape(bytes.data(), bytes.size(), &layout);
    if (status != TIRVALE_SHAPE_OK) {
        *why = "the shape is refused (status " + std::to_string(static_cast<int>(status)) + ")";
        return false;
    }
    frames->clear();
    if (layout.cFrames == 0) {
        Expected hidden;
        hidden.hidden = true;
        frames->push_back(hidden);
    }
    for (uint16_t i = 0; i < layout.cFrames; ++i) frames->push_back(ExpectedFromFrame(bytes.data(), layout.frames[i]));
    return true;
}

Verdict Agrees(const ScreenCursor &x, const Expected &e, std::string *why) {
    char text[256];
    if (e.hidden) {
        // Wine shows the hidden pointer as a 1 x 1 transparent cursor.
        bool clear = true;
        for (uint32_t p : x.argb) clear = clear && (p >> 24) == 0;
        if (clear) return Verdict::kMatch;
        std::snprintf(text, sizeof text, "the watch says hidden, X shows %ux%u", x.width, x.height);
        *why = text;
        return Verdict::kMismatch;
    }
    if (x.width != e.width || x.height != e.height) {
        std::snprintf(text, sizeof text, "size %ux%u, X shows %ux%u", e.width, e.height, x.width, x.height);
        *why = text;
        return Verdict::kMismatch;
    }
    if (x.xHot != e.xHot || x.yHot != e.yHot) {
        std::snprintf(text, sizeof text, "hot spot %u,%u, X shows %u,%u", e.xHot, e.yHot, x.xHot, x.yHot);
        *why = text;
        return Verdict::kMismatch;
    }
    size_t off = 0, firstAt = 0;
    const uint32_t carried = e.height - e.cutRows;
    for (uint32_t y = 0; y < carried; ++y) {
        for (uint32_t xx = 0; xx < e.width; ++xx) {
            const size_t i = static_cast<size_t>(y) * e.width + xx;
            if (!e.checked[i]) continue;
            const uint32_t p = x.argb[i];
            const auto xa = static_cast<uint8_t>(p >> 24), xr = static_cast<uint8_t>(p >> 16),
                       xg = static_cast<uint8_t>(p >> 8), xb = static_cast<uint8_t>(p);
            const uint8_t *w = &e.rgba[i * 4];
            bool same = xa == w[3];
            if (same && xa) {
                const uint8_t want[3] = {Premultiply(w[0], xa), Premultiply(w[1], xa), Premultiply(w[2], xa)};
                const uint8_t got[3] = {xr, xg, xb};
                for (int c = 0; c < 3; ++c) same = same && std::abs(int{want[c]} - int{got[c]}) <= 1;
            }
            if (!same && off++ == 0) firstAt = i;
        }
    }
    if (off == 0 && e.cutRows == 0) return Verdict::kMatch;
    if (off == 0) {
        std::snprintf(text, sizeof text, "carried=%u of=%u", carried, e.height);
        *why = text;
        return Verdict::kMatchCut;
    }
    const uint32_t p = x.argb[firstAt];
    const auto xa = static_cast<uint8_t>(p >> 24);
    const uint8_t *w = &e.rgba[firstAt * 4];
    std::snprintf(text, sizeof text,
                  "%zu pixels differ; first at %zu,%zu: watch RGBA %u,%u,%u,%u, X %u,%u,%u,%u%s", off,
                  firstAt % e.width, firstAt / e.width, w[0], w[1], w[2], w[3], Unpremultiply(static_cast<uint8_t>(p >> 16), xa),
                  Unpremultiply(static_cast<uint8_t>(p >> 8), xa), Unpremultiply(static_cast<uint8_t>(p), xa), xa,
                  e.cutRows ? " (and rows cut)" : "");
    *why = text;
    return Verdict::kMismatch;
}

uint32_t Fingerprint(const ScreenCursor &x) {
    uint32_t h = 2166136261u;
    auto mix = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 255)) * 16777619u;
    };
    mix(x.width), mix(x.height), mix(x.xHot), mix(x.yHot);
    for (uint32_t p : x.argb) mix(p);
    return h;
}

}  // namespace xcursor
