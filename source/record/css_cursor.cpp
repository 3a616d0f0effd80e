#include <tirvale/record/css_cursor.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace tirvale {

namespace {

// Area-weighted box filter over premultiplied colour, so that transparent
// pixels lend no colour to their neighbours.
CursorImage ScaleDown(const CursorImage &src, uint32_t dw, uint32_t dh) {
    CursorImage dst;
    dst.width = dw;
    dst.height = dh;
    dst.rgba.assign(static_cast<size_t>(dw) * dh * 4, 0);
    for (uint32_t y = 0; y < dh; ++y) {
        const uint64_t y0 = static_cast<uint64_t>(y) * src.height, y1 = y0 + src.height;  // in units of 1/dh
        for (uint32_t x = 0; x < dw; ++x) {
            const uint64_t x0 = static_cast<uint64_t>(x) * src.width, x1 = x0 + src.width;
            uint64_t sum[4] = {0, 0, 0, 0}, area = 0;
            for (uint64_t sy = y0 / dh; sy * dh < y1; ++sy) {
                const uint64_t cy = std::min(y1, (sy + 1) * dh) - std::max(y0, sy * dh);
                for (uint64_t sx = x0 / dw; sx * dw < x1; ++sx) {
                    const uint64_t cx = std::min(x1, (sx + 1) * dw) - std::max(x0, sx * dw);
                    const uint8_t *p = src.pixel(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy));
                    const uint64_t wgt = cx * cy;
                    for (int k = 0; k < 3; ++k) sum[k] += wgt * p[k] * p[3];
                    sum[3] += wgt * p[3];
                    area += wgt;
                }
            }
            uint8_t *d = dst.pixel(x, y);
            if (sum[3] == 0) continue;
            for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((sum[k] + sum[3] / 2) / sum[3]);
            d[3] = static_cast<uint8_t>((sum[3] + area / 2) / area);
        }
    }
    return dst;
}

}  // namespace

std::string CssFileUrl(const std::string &path) {
    // What a path segment may hold as it is (RFC 3986 pchar), less ':',
    // which in a relative URL's first segment would read as a scheme; and
    // '/', which separates the segments of a relative path.
    static const char kKept[] = "-._~!$&'()*+,;=@/";
    std::string url;
    for (const unsigned char c : path) {
        if (std::isalnum(c) && c < 0x80) {
            url += static_cast<char>(c);
        } else if (c && std::strchr(kKept, c)) {
            url += static_cast<char>(c);
        } else {
            char esc[4];
            std::snprintf(esc, sizeof esc, "%%%02X", c);
            url += esc;
        }
    }
    return url;
}

std::string CssCursor::Declaration(const std::string &url) const {
    if (image.empty()) return "cursor: none;";
    // Unquoted, so that the declaration holds no quote of either kind and
    // stays whole inside style="..." and style='...'. An unquoted url() may
    // hold no blank, quote, parenthesis, backslash or control character
    // as it is; those go as hex escapes, whose one trailing blank ends the
    // escape and belongs to it. '&', '<' and '>' go the same way, so that
    // an HTML parser meets no character reference and a <style> element no
    // end tag.
    std::string escaped;
    for (const unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F || std::strchr("\"'()\\&<>", c)) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%x ", c);
            escaped += esc;
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return "cursor: url(" + escaped + ") " + std::to_string(image.xHotspot) + " " + std::to_string(image.yHotspot) +
           ", auto;";
}

CssCursor MakeCssCursor(const CursorMasks &masks) {
    CssCursor css;
    if (masks.empty() || !masks.consistent()) return css;
    CursorImage picture = PictureOf(masks);
    const uint32_t w = picture.width, h = picture.height, side = std::max(w, h);
    uint32_t hx = std::min<uint32_t>(masks.xHotspot, w - 1), hy = std::min<uint32_t>(masks.yHotspot, h - 1);
    css.hotspotMoved = hx != masks.xHotspot || hy != masks.yHotspot;
    if (side > kCssCursorMaxSide) {
        const uint32_t dw = std::max<uint32_t>(1, static_cast<uint32_t>(static_cast<uint64_t>(w) * kCssCursorMaxSide / side));
        const uint32_t dh = std::max<uint32_t>(1, static_cast<uint32_t>(static_cast<uint64_t>(h) * kCssCursorMaxSide / side));
        picture = ScaleDown(picture, dw, dh);
        hx = std::min(dw - 1, static_cast<uint32_t>(static_cast<uint64_t>(hx) * dw / w));
        hy = std::min(dh - 1, static_cast<uint32_t>(static_cast<uint64_t>(hy) * dh / h));
        css.scaled = true;
    }
    picture.xHotspot = static_cast<uint16_t>(hx);
    picture.yHotspot = static_cast<uint16_t>(hy);
    css.image = std::move(picture);
    return css;
}

}  // namespace tirvale
