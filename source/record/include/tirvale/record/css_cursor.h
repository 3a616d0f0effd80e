// A cursor for web pages: a picture and its hot spot for
// `cursor: url(...) x y, auto`.
//
// Browsers ignore a cursor image above 128 pixels on a side and fall back
// to the next cursor in the list. A larger cursor is therefore scaled down,
// by one factor for both sides, to fit 128 x 128 (each output pixel the
// alpha-weighted average of the pixels it covers), with its hot spot scaled
// alike. Inverting pixels are drawn as the picture draws them (PictureOf:
// black with a white outline), since a page cannot invert. The capture's
// cut rows are transparent. A hot spot outside the image, which browsers
// refuse, is moved to the nearest pixel inside. A hidden pointer is
// `cursor: none` and has no picture.
#pragma once

#include <tirvale/record/cursor_image.h>
#include <tirvale/record/cursor_masks.h>

#include <cstdint>
#include <string>

namespace tirvale {

constexpr uint32_t kCssCursorMaxSide = 128;

struct CssCursor {
    CursorImage image;      // empty for a hidden pointer; hot spot inside
    bool scaled = false;    // the cursor was larger than kCssCursorMaxSide
    bool hotspotMoved = false;

    // The declaration for a picture served at url, e.g.
    // "cursor: url(a.png) 3 7, auto;". Any URL stays one, and the
    // declaration holds no quote, '&' or '<' (the characters that need it
    // are CSS escapes), so it goes as it stands into a style sheet, a
    // <style> element, or an HTML attribute in either quotes:
    // <div style="cursor: url(my%20cursor%20\28 1\29 .png) 3 7, auto;">
    // for CssFileUrl("my cursor (1).png").
    // For a page with no file beside it, url may be PngDataUrl(image)
    // (png_file.h).
    std::string Declaration(const std::string &url) const;
};

// A file's relative path as a URL: every byte a path segment may not hold
// as it is (blanks, '%', '#', '?', ':', '\', non-ASCII...) is
// percent-encoded, so the browser asks for that very file; the '/' between
// folders stays.
std::string CssFileUrl(const std::string &path);

CssCursor MakeCssCursor(const CursorMasks &masks);

}  // namespace tirvale
