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
// XFIXES gives premultiplied ARGB, one pixel to an unsigned long; how it is
// held to the watch's forms is cursor_compare.h's. 2 means the display or a
// file could not be read.
#include "cursor_compare.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using xcursor::Agrees;
using xcursor::Expected;
using xcursor::ExpectedFromRecord;
using xcursor::ExpectedFromShape;
using xcursor::Fingerprint;
using xcursor::ScreenCursor;
using xcursor::Verdict;

bool ReadScreenCursor(Display *display, ScreenCursor *out) {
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

bool ReadFile(const char *path, std::vector<uint8_t> *bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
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
void CompareOnce(const ScreenCursor &x, const Forms &forms, bool print, bool *recordOk, bool *shapeOk) {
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

    ScreenCursor x;
    int rc = 0;
    if (mode == "show" || mode == "compare") {
        if (!ReadScreenCursor(display, &x)) rc = 2;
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
            if (!ReadScreenCursor(display, &x)) {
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
