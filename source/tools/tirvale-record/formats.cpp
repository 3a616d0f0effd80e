#include "formats.h"

#include <tirvale/record/ani_file.h>
#include <tirvale/record/css_cursor.h>
#include <tirvale/record/cur_file.h>
#include <tirvale/record/png_file.h>
#include <tirvale/record/rdp_pointer.h>

#include <cstdio>

using namespace tirvale;

namespace record_tool {

namespace {

// The first frame, which formats without animation carry; no masks for the
// hidden pointer.
const CursorMasks &FirstFrame(const DecodedShape &shape) {
    static const CursorMasks kHidden;
    return shape.frames.empty() ? kHidden : shape.frames.front().masks;
}

bool Png(const DecodedShape &shape, const FormatOptions &, const std::string &, Encoded *out, std::string *error) {
    const CursorMasks &masks = FirstFrame(shape);
    return EncodePng(PictureOf(masks), &out->bytes, error);
}

bool Cur(const DecodedShape &shape, const FormatOptions &, const std::string &, Encoded *out, std::string *error) {
    const CursorMasks &masks = FirstFrame(shape);
    out->bytes = EncodeCur(masks);
    if (out->bytes.empty()) *error = "the cursor is too large for a .cur file";
    return !out->bytes.empty();
}

bool Css(const DecodedShape &shape, const FormatOptions &, const std::string &outName, Encoded *out,
         std::string *error) {
    const CursorMasks &masks = FirstFrame(shape);
    const CssCursor css = MakeCssCursor(masks);
    if (css.image.empty()) {
        out->writeFile = false;
        out->summary = css.Declaration("");
        return true;
    }
    if (!EncodePng(css.image, &out->bytes, error)) return false;
    out->summary = css.Declaration(CssFileUrl(outName));
    if (css.scaled)
        out->note = "scaled from " + std::to_string(masks.width) + "x" + std::to_string(masks.height) + " to " +
                    std::to_string(css.image.width) + "x" + std::to_string(css.image.height) +
                    ": browsers ignore cursors above 128x128";
    if (css.hotspotMoved) out->note += std::string(out->note.empty() ? "" : "; ") + "hot spot moved inside the image";
    return true;
}

void RfbSummary(const CursorMasks &masks, Encoded *out) {
    out->summary = std::to_string(out->bytes.size()) + " bytes, one rectangle" +
                   (masks.empty() ? " (hidden pointer, 0x0)" : "");
}

bool RfbCursor(const DecodedShape &shape, const FormatOptions &o, const std::string &, Encoded *out,
               std::string *error) {
    const CursorMasks &masks = FirstFrame(shape);
    if (!EncodeRfbCursor(masks, o.pixels, &out->bytes, error)) return false;
    return RfbSummary(masks, out), true;
}

bool RfbAlpha(const DecodedShape &shape, const FormatOptions &, const std::string &, Encoded *out,
              std::string *error) {
    const CursorMasks &masks = FirstFrame(shape);
    if (!EncodeRfbCursorWithAlpha(masks, &out->bytes, error)) return false;
    return RfbSummary(masks, out), true;
}

bool RfbVmware(const DecodedShape &shape, const FormatOptions &o, const std::string &, Encoded *out,
               std::string *error) {
    const CursorMasks &masks = FirstFrame(shape);
    if (!EncodeRfbVmwareCursor(masks, o.pixels, &out->bytes, error)) return false;
    return RfbSummary(masks, out), true;
}

bool Rdp(RdpPointerKind kind, const CursorMasks &masks, const FormatOptions &o, Encoded *out, std::string *error) {
    RdpPointerUpdate update;
    if (!EncodeRdpPointer(masks, kind, o.cacheIndex, o.large96, &update, error)) return false;
    out->bytes = update.data;
    out->summary = std::to_string(out->bytes.size()) + " bytes, messageType 0x";
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(update.messageType));
    out->summary += std::string(hex) + ", fast-path updateCode " + std::to_string(update.fastPathUpdateCode) +
                    (masks.empty() ? " (hidden pointer: SYSPTR_NULL)" : "");
    return true;
}

bool RdpColor(const DecodedShape &s, const FormatOptions &o, const std::string &, Encoded *out, std::string *e) {
    return Rdp(RdpPointerKind::kColor, FirstFrame(s), o, out, e);
}
bool RdpNew(const DecodedShape &s, const FormatOptions &o, const std::string &, Encoded *out, std::string *e) {
    return Rdp(RdpPointerKind::kNew32, FirstFrame(s), o, out, e);
}
bool RdpLarge(const DecodedShape &s, const FormatOptions &o, const std::string &, Encoded *out, std::string *e) {
    return Rdp(RdpPointerKind::kLarge, FirstFrame(s), o, out, e);
}

bool Ani(const DecodedShape &shape, const FormatOptions &, const std::string &, Encoded *out, std::string *error) {
    out->bytes = EncodeAni(shape);
    if (out->bytes.empty()) *error = "a frame is too large for a .cur file inside the .ani";
    else out->summary = std::to_string(shape.frames.size()) + (shape.frames.size() == 1 ? " frame" : " frames");
    return !out->bytes.empty();
}

}  // namespace

const std::vector<Format> &Formats() {
    static const std::vector<Format> formats = {
        {"png", ".png", "the cursor's picture as an RGBA PNG", true, false, false, Png},
        {"cur", ".cur", "a Windows .cur file (AND/XOR kept exactly)", true, false, false, Cur},
        {"ani", ".ani", "an animated Windows cursor, every frame with its rate", true, false, true, Ani},
        {"rfb-cursor", ".rfb", "RFB Cursor pseudo-encoding (-239) rectangle", false, true, false, RfbCursor},
        {"rfb-alpha", ".rfb", "RFB Cursor With Alpha (-314) rectangle, Raw, premultiplied", false, true, false,
         RfbAlpha},
        {"rfb-vmware", ".rfb", "RFB VMware cursor (0x574d5664), classic AND/XOR", false, true, false, RfbVmware},
        {"rdp-color", ".rdp", "RDP colour pointer (24 bpp, AND/XOR), at most 32x32", false, true, false, RdpColor},
        {"rdp-pointer", ".rdp", "RDP new pointer, xorBpp 32, at most 32x32", false, true, false, RdpNew},
        {"rdp-large", ".rdp", "RDP large pointer, xorBpp 32, at most 384x384", false, true, false, RdpLarge},
        {"css", ".png",
         "a PNG for CSS cursor: url(OUT) x y, scaled to fit\n"
         "128x128 when larger; prints the declaration",
         false, true, false, Css},
    };
    return formats;
}

const Format *FindFormat(const std::string &name) {
    for (const Format &f : Formats())
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace record_tool
