// xcursor_probe: the cursor the local user sees, read from the X server, and
// compared with what the watch reported. A host program for the Wine
// faithfulness scenario: Wine turns each custom Windows cursor into an X
// cursor of the same size, hot spot and pixels, and XFIXES hands the one in
// force back, a truth from outside the project.
//
//   xcursor_probe show
//       the cursor in force: serial, size, hot spot, and a checksum of its
//       (straight) pixels
//   xcursor_probe compare [--record FILE] [--shape FILE]
//       the cursor in force against a CursorRecord (decoded with the record
//       library) and against a whole shape (.tcs: every frame, uncut); for
//       a shape it is enough that one frame matches, and a record cut as the
//       capture cuts it matches when the rows it carries do. One line per
//       form; 0 when every form given matches, 1 when one does not
//   xcursor_probe sample --count N --interval-ms MS [--record FILE] [--shape FILE]
//       N readings MS apart, each compared as above; prints how many agreed
//       and how many distinct X images were seen (an animated cursor steps
//       through its frames); 0 unless a reading failed
//
// XFIXES gives premultiplied ARGB, one pixel to an unsigned long. The
// comparison premultiplies what the record says and allows one step in each
// colour channel, which premultiplying twice may round differently; alpha
// must agree exactly. Pixels a masked cursor inverts, and their eight
// neighbours, are left out: X cannot invert, and Wine draws those its own way.
// 2 means the display or a file could not be read.
#include <tirvale/record/cursor_masks.h>
#include <tirvale/record/record_decode.h>

#include <tirvale/record.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The X cursor in force, its pixels premultiplied ARGB in one 32-bit word each.
struct XCursor {
    unsigned long serial = 0;
    uint32_t width = 0, height = 0;
    uint32_t xHot = 0, yHot = 0;
    std::vector<uint32_t> argb;
};

bool ReadXCursor(Display *display, XCursor *out) {
    XFixesCursorImage *image = XFixesGetCursorImage(display);
    if (!image) return false;
    out->serial = image->cursor_serial;
    out->width = image->width;
    out->height = image->height;
    out->xHot = image->xhot;
    out->yHot = image->yhot;
    out->argb.resize(static_cast<size_t>(image->width) * image->height);
    for (size_t i = 0; i < out->argb.size(); ++i) out->argb[i] = static_cast<uint32_t>(image->pixels[i]);
    XFree(image);
    return true;
}

uint8_t Premultiply(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }
uint8_t Unpremultiply(uint8_t c, uint8_t a) { return a ? static_cast<uint8_t>(std::min(255, (c * 255 + a / 2) / a)) : 0; }

// What the watch says each pixel shows: straight RGBA and whether the X image
// can be held to it there (no inversion nearby).
struct Expected {
    uint32_t width = 0, height = 0;
    uint32_t xHot = 0, yHot = 0;
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> checked;
    bool hidden = false;
    uint32_t cutRows = 0;  // rows at the bottom the form does not carry
};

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

bool ReadFile(const char *path, std::vector<uint8_t> *bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The record as the watch reported it; rows its colour block lost to the cut
// are not held against it but counted.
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
    const uint8_t *colour = f.colorBytes ? data + f.colorOffset : nullptr;
    bool anyAlpha = false;
    for (size_t i = 0; colour && i < static_cast<size_t>(f.cx) * f.cy; ++i) anyAlpha = anyAlpha || colour[i * 4 + 3];
    m.alpha = anyAlpha;
    for (uint32_t y = 0; y < f.cy; ++y) {
        for (uint32_t x = 0; x < f.cx; ++x) {
            uint8_t *px = &m.rgba[m.index(x, y) * 4];
            const bool andBit = Bit(mask, f.maskRowBytes, x, y);
            m.andMask[m.index(x, y)] = andBit;
            if (colour) {
                const uint8_t *c = colour + (static_cast<size_t>(y) * f.cx + x) * 4;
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

enum class Verdict { kMatch, kMatchCut, kMismatch };

// Whether the X cursor shows what e says: wholly, or in every row that a cut
// form carries; *why tells the first difference, or how much was cut.
Verdict Agrees(const XCursor &x, const Expected &e, std::string *why) {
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

// A 32-bit checksum of the straight pixels, to tell X images apart.
uint32_t Fingerprint(const XCursor &x) {
    uint32_t h = 2166136261u;
    auto mix = [&h](uint32_t v) {
        for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 255)) * 16777619u;
    };
    mix(x.width), mix(x.height), mix(x.xHot), mix(x.yHot);
    for (uint32_t p : x.argb) mix(p);
    return h;
}

struct Forms {
    bool hasRecord = false, hasShape = false;
    Expected record;
    std::vector<Expected> frames;
};

// Compares the X cursor with each form, printing one line per form:
//   RECORD match | match-cut carried=A of=B | MISMATCH why
//   SHAPE match frame=K of N | MISMATCH why
// A record cut as the capture cuts it is a match as far as it goes; a shape
// carries every frame whole, so one of them must match exactly.
void CompareOnce(const XCursor &x, const Forms &forms, bool print, bool *recordOk, bool *shapeOk) {
    std::string why;
    *recordOk = true;
    if (forms.hasRecord) {
        const Verdict v = Agrees(x, forms.record, &why);
        *recordOk = v != Verdict::kMismatch;
        if (print)
            std::printf("RECORD %s\n", v == Verdict::kMatch      ? "match"
                                       : v == Verdict::kMatchCut ? ("match-cut " + why).c_str()
                                                                 : ("MISMATCH " + why).c_str());
    }
    *shapeOk = !forms.hasShape;
    std::string firstWhy;
    for (size_t i = 0; forms.hasShape && i < forms.frames.size() && !*shapeOk; ++i) {
        why.clear();
        if (Agrees(x, forms.frames[i], &why) == Verdict::kMatch) {
            *shapeOk = true;
            if (print) std::printf("SHAPE match frame=%zu of %zu\n", i, forms.frames.size());
        } else if (firstWhy.empty()) {
            firstWhy = why;
        }
    }
    if (print && forms.hasShape && !*shapeOk)
        std::printf("SHAPE MISMATCH %s (frame 0 of %zu)\n", firstWhy.c_str(), forms.frames.size());
}

int Usage() {
    std::fputs("usage: xcursor_probe show\n"
               "       xcursor_probe compare [--record FILE] [--shape FILE]\n"
               "       xcursor_probe sample --count N --interval-ms MS [--record FILE] [--shape FILE]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return Usage();
    const std::string mode = argv[1];
    const char *recordPath = nullptr, *shapePath = nullptr;
    long count = 1, intervalMs = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        if (arg == "--record") recordPath = argv[++i];
        else if (arg == "--shape") shapePath = argv[++i];
        else if (arg == "--count") count = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--interval-ms") intervalMs = std::strtol(argv[++i], nullptr, 10);
        else return Usage();
    }
    if (mode != "show" && mode != "compare" && mode != "sample") return Usage();
    if (count < 1 || count > 10000 || intervalMs < 0 || intervalMs > 10000) return Usage();

    Forms forms;
    std::vector<uint8_t> bytes;
    std::string why;
    if (recordPath) {
        if (!ReadFile(recordPath, &bytes)) return std::fprintf(stderr, "xcursor_probe: cannot read %s\n", recordPath), 2;
        if (!ExpectedFromRecord(bytes, &forms.record, &why))
            return std::fprintf(stderr, "xcursor_probe: %s: %s\n", recordPath, why.c_str()), 2;
        forms.hasRecord = true;
    }
    if (shapePath) {
        if (!ReadFile(shapePath, &bytes)) return std::fprintf(stderr, "xcursor_probe: cannot read %s\n", shapePath), 2;
        if (!ExpectedFromShape(bytes, &forms.frames, &why))
            return std::fprintf(stderr, "xcursor_probe: %s: %s\n", shapePath, why.c_str()), 2;
        forms.hasShape = true;
    }

    Display *display = XOpenDisplay(nullptr);
    if (!display) return std::fprintf(stderr, "xcursor_probe: cannot open the display\n"), 2;
    int event = 0, error = 0;
    if (!XFixesQueryExtension(display, &event, &error)) {
        XCloseDisplay(display);
        return std::fprintf(stderr, "xcursor_probe: the X server has no XFIXES\n"), 2;
    }

    XCursor x;
    int rc = 0;
    if (mode == "show" || mode == "compare") {
        if (!ReadXCursor(display, &x)) rc = 2;
        else {
            std::printf("XCURSOR serial=%lu size=%ux%u hot=%u,%u pixels=%08x\n", x.serial, x.width, x.height, x.xHot,
                        x.yHot, Fingerprint(x));
            bool recordOk = true, shapeOk = true;
            if (mode == "compare") CompareOnce(x, forms, true, &recordOk, &shapeOk);
            if (!recordOk || !shapeOk) rc = 1;
        }
    } else {
        long recordAgree = 0, shapeAgree = 0;
        std::set<uint32_t> images;
        for (long k = 0; k < count && rc == 0; ++k) {
            if (k) std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
            if (!ReadXCursor(display, &x)) {
                rc = 2;
                break;
            }
            images.insert(Fingerprint(x));
            bool recordOk, shapeOk;
            CompareOnce(x, forms, false, &recordOk, &shapeOk);
            recordAgree += recordOk;
            shapeAgree += shapeOk;
        }
        std::printf("SAMPLES count=%ld images=%zu record_agree=%ld shape_agree=%ld\n", count, images.size(),
                    forms.hasRecord ? recordAgree : -1, forms.hasShape ? shapeAgree : -1);
    }
    XCloseDisplay(display);
    if (rc == 2) std::fprintf(stderr, "xcursor_probe: XFixesGetCursorImage failed\n");
    return rc;
}
