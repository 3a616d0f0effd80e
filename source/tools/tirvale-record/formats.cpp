#include "formats.h"

#include <tirvale/record/css_cursor.h>
#include <tirvale/record/cur_file.h>
#include <tirvale/record/png_file.h>
#include <tirvale/record/rdp_pointer.h>

#include <cstdio>

using namespace tirvale;

namespace record_tool {

namespace {

bool Png(const CursorMasks &masks, const FormatOptions &, const std::string &, Encoded *out, std::string *error) {
    return EncodePng(PictureOf(masks), &out->bytes, error);
}

bool Cur(const CursorMasks &masks, const FormatOptions &, const std::string &, Encoded *out, std::string *error) {
    out->bytes = EncodeCur(masks);
    if (out->bytes.empty()) *error = "the cursor is too large for a .cur file";
    return !out->bytes.empty();
}

bool Css(const CursorMasks &masks, const FormatOptions &, const std::string &outName, Encoded *out,
         std::string *error) {
    const CssCursor css = MakeCssCursor(masks);
    if (css.image.empty()) {
        out->writeFile = false;
        out->summary = css.Declaration("");
        return true;
    }
    if (!EncodePng(css.image, &out->bytes, error)) return false;
    out->summary = css.Declaration(CssFileUrl(outName));
    if (css.scaled)
        out->summary += " (scaled from " + std::to_string(masks.width) + "x" + std::to_string(masks.height) + " to " +
                        std::to_string(css.image.width) + "x" + std::to_string(css.image.height) +
                        ": browsers ignore cursors above 128x128)";
    if (css.hotspotMoved) out->summary += " (hot spot moved inside the image)";
    return true;
}

void RfbSummary(const CursorMasks &masks, Encoded *out) {
    out->summary = std::to_string(out->bytes.size()) + " bytes, one rectangle" +
                   (masks.empty() ? " (hidden pointer, 0x0)" : "");
}

bool RfbCursor(const CursorMasks &masks, const FormatOptions &o, const std::string &, Encoded *out,
               std::string *error) {
    if (!EncodeRfbCursor(masks, o.pixels, &out->bytes, error)) return false;
    return RfbSummary(masks, out), true;
}

bool RfbAlpha(const CursorMasks &masks, const FormatOptions &, const std::string &, Encoded *out,
              std::string *error) {
    if (!EncodeRfbCursorWithAlpha(masks, &out->bytes, error)) return false;
    return RfbSummary(masks, out), true;
}

bool RfbVmware(const CursorMasks &masks, const FormatOptions &o, const std::string &, Encoded *out,
               std::string *error) {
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

bool RdpColor(const CursorMasks &m, const FormatOptions &o, const std::string &, Encoded *out, std::string *e) {
    return Rdp(RdpPointerKind::kColor, m, o, out, e);
}
bool RdpNew(const CursorMasks &m, const FormatOptions &o, const std::string &, Encoded *out, std::string *e) {
    return Rdp(RdpPointerKind::kNew32, m, o, out, e);
}
bool RdpLarge(const CursorMasks &m, const FormatOptions &o, const std::string &, Encoded *out, std::string *e) {
    return Rdp(RdpPointerKind::kLarge, m, o, out, e);
}

}  // namespace

const std::vector<Format> &Formats() {
    static const std::vector<Format> formats = {
        {"png", ".png", "the record's picture as an RGBA PNG", true, false, Png},
        {"cur", ".cur", "a Windows .cur file (AND/XOR kept exactly)", true, false, Cur},
        {"rfb-cursor", ".rfb", "RFB Cursor pseudo-encoding (-239) rectangle", false, true, RfbCursor},
        {"rfb-alpha", ".rfb", "RFB Cursor With Alpha (-314) rectangle, Raw, premultiplied", false, true, RfbAlpha},
        {"rfb-vmware", ".rfb", "RFB VMware cursor (0x574d5664), classic AND/XOR", false, true, RfbVmware},
        {"rdp-color", ".rdp", "RDP colour pointer (24 bpp, AND/XOR), at most 32x32", false, true, RdpColor},
        {"rdp-pointer", ".rdp", "RDP new pointer, xorBpp 32, at most 32x32", false, true, RdpNew},
        {"rdp-large", ".rdp", "RDP large pointer, xorBpp 32, at most 384x384", false, true, RdpLarge},
        {"css", ".png",
         "a PNG for CSS cursor: url(\"OUT\") x y, scaled to fit\n"
         "128x128 when larger; prints the declaration",
         false, true, Css},
    };
    return formats;
}

const Format *FindFormat(const std::string &name) {
    for (const Format &f : Formats())
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace record_tool
