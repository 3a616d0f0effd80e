#include "record_fuzz.h"

#include <tirvale/record/contact_sheet.h>
#include <tirvale/record/cursor_encode.h>
#include <tirvale/record/css_cursor.h>
#include <tirvale/record/cur_file.h>
#include <tirvale/record/mouse_cursor.h>
#include <tirvale/record/rdp_pointer.h>
#include <tirvale/record/record_decode.h>
#include <tirvale/record/record_file.h>
#include <tirvale/record/rfb_cursor.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}
void Require(bool condition, const char *what) {
    if (condition) return;
    std::fprintf(stderr, "record_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int tirvale_record_fuzz_one(const uint8_t *data, size_t size) {
    using namespace tirvale;
    CursorImage image;
    RecordCheck check;
    const bool decoded = DecodeRecord(data, size, &image, &check);
    Require(decoded == check.valid);
    Require(check.valid || !check.messages.empty());
    Require(image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4);
    if (decoded && !image.empty()) {
        const std::vector<uint8_t> cur = EncodeCur(image);
        CursorImage back;
        Require(DecodeCur(cur.data(), cur.size(), &back, nullptr));
        Require(back == image);
        // Scale 1 keeps each run cheap; the layout and clipping are the same.
        const CursorImage sheet = RenderContactSheet({{&image, 1}, {nullptr, 2}}, {1, 0});
        Require(!sheet.empty());
    }
    if (decoded) {
        // The masks' .cur keeps them exactly, and every encoder either
        // refuses with a reason or gives bytes.
        CursorMasks masks;
        Require(DecodeRecordMasks(data, size, &masks));
        Require(PictureOf(masks) == image);
        if (!masks.empty()) {
            const std::vector<uint8_t> cur = EncodeCur(masks);
            CursorMasks back;
            Require(DecodeCurMasks(cur.data(), cur.size(), &back, nullptr));
            Require(back.andMask == masks.andMask && back.rgba == masks.rgba);
        }
        std::vector<uint8_t> out;
        std::string error;
        RfbPixelFormat format;
        Require(EncodeRfbCursor(masks, format, &out, &error) || !error.empty());
        Require(EncodeRfbCursorWithAlpha(masks, &out, &error) || !error.empty());
        Require(EncodeRfbVmwareCursor(masks, format, &out, &error) || !error.empty());
        Require(EncodeRfbVmwareAlphaCursor(masks, &out, &error) || !error.empty());
        RfbCursorParts rfb;
        if (MakeRfbCursorParts(masks, format, &rfb, &error)) {
            const size_t pixels = static_cast<size_t>(rfb.width) * rfb.height;
            Require(rfb.richSource.size() == pixels * 4 && rfb.alphaSource.size() == pixels &&
                    rfb.mask.size() == (rfb.width + 7u) / 8u * rfb.height);
        } else {
            Require(!error.empty());
        }
        for (RdpPointerKind kind : {RdpPointerKind::kColor, RdpPointerKind::kNew32, RdpPointerKind::kLarge}) {
            RdpPointerUpdate update;
            Require(EncodeRdpPointer(masks, kind, 0, true, &update, &error) || !error.empty());
            RdpPointerParts parts;
            if (MakeRdpPointerParts(masks, kind, 0, true, &parts, &error))
                Require(parts.hidden() == masks.empty() &&
                        parts.lengthXorMask() == TIRVALE_DeviceRowBytes(parts.width, parts.xorBpp) * parts.height &&
                        parts.lengthAndMask() == TIRVALE_DeviceRowBytes(parts.width, 1) * parts.height);
        }
        const MouseCursorImage mouse = MakeMouseCursorImage(masks);
        Require(mouse.bgra.size() == static_cast<size_t>(mouse.stride) * mouse.height && mouse.empty() == masks.empty());
        const CssCursor css = MakeCssCursor(masks);
        Require(css.image.empty() == masks.empty());
        // The masks made into a record again read back the same, unless the
        // new record is cut (32 bpp takes more room than the original's
        // depth, and is cut sooner). A hidden pointer's hot spot means
        // nothing, and the record made holds none.
        std::vector<uint8_t> again;
        Require(EncodeRecord(masks, &again, &error), "the masks make no record");
        CursorMasks back;
        RecordCheck againCheck;
        Require(DecodeRecordMasks(again.data(), again.size(), &back, &againCheck), "the record made does not decode");
        Require(againCheck.truncated || (masks.empty() && back.empty()) || (back.width == masks.width && back.height == masks.height &&
                                         back.xHotspot == masks.xHotspot && back.yHotspot == masks.yHotspot &&
                                         back.andMask == masks.andMask && back.rgba == masks.rgba),
                "the record made decodes to other masks");
    }
    // The one loader takes what the record decoder takes, as a record, and
    // calls anything that starts with the shape's magic a shape.
    CursorFile file;
    std::string why;
    const bool loaded = DecodeCursorFile(data, size, &file, &why);
    const bool magic = size >= 4 && data[0] == 'T' && data[1] == 'V' && data[2] == 'S' && data[3] == '1';
    Require((file.kind == CursorFileKind::kShape) == magic, "the shape's magic and the kind disagree");
    if (!magic) Require(loaded == decoded && (loaded || !why.empty()), "the loader and the record decoder disagree");
    if (loaded && !magic)
        Require(file.kind == CursorFileKind::kRecord && file.shape.frames.size() == (image.empty() ? 0u : 1u),
                "a record loaded as something else");
    CursorImage fromCur;
    DecodeCur(data, size, &fromCur, nullptr);
    return 0;
}
