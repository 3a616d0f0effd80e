// libvncserver's rfbCursor in one call, for a server built on libvncserver.
//
// Header-only, and only for a program that has libvncserver: include
// <rfb/rfb.h> before it. It links nothing beyond tirvale::record and
// libvncserver itself.
//
//   tirvale::CursorFile file;                      // or DecodeRecordMasks
//   if (tirvale::LoadCursorFile(path, &file, &error) &&
//       tirvale::SetRfbScreenCursor(screen, file.masks(), &error)) ...
//
// Ownership: the rfbCursor and each buffer it points at are allocated with
// malloc and every cleanup flag is TRUE, so the cursor is libvncserver's
// from rfbSetCursor on: libvncserver frees it (rfbFreeCursor) when another
// cursor replaces it and when the screen is cleaned up (rfbScreenCleanup).
// Keep no pointer into it, and hand it to one screen once. The pixels are
// in the screen's own format (serverFormat) with straight colour, which
// libvncserver translates for each client; see MakeRfbCursorParts
// (rfb_cursor.h) for what each part holds, and how large a shape
// libvncserver sends. A hidden pointer gives libvncserver's "no cursor"
// (1 x 1, nothing shown).
#pragma once

#ifndef RFB_H
#error "tirvale/record/libvncserver_cursor.h fills libvncserver's rfbCursor: include <rfb/rfb.h> before it"
#endif

#include <tirvale/record/cursor_masks.h>
#include <tirvale/record/rfb_cursor.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tirvale {

// A libvncserver pixel format as the encoders take it.
inline RfbPixelFormat RfbFormatOf(const rfbPixelFormat &f) {
    RfbPixelFormat o;
    o.bitsPerPixel = f.bitsPerPixel;
    o.depth = f.depth;
    o.bigEndian = f.bigEndian != 0;
    o.trueColor = f.trueColour != 0;
    o.redMax = f.redMax, o.greenMax = f.greenMax, o.blueMax = f.blueMax;
    o.redShift = f.redShift, o.greenShift = f.greenShift, o.blueShift = f.blueShift;
    return o;
}

// A new rfbCursor of the masks for a screen whose frame buffer has
// serverFormat, owned by whoever it is handed to (see above); null, with
// the reason in *error (when not null), for a cursor MakeRfbCursorParts
// refuses or when memory runs out.
inline rfbCursorPtr NewRfbCursor(const CursorMasks &masks, const rfbPixelFormat &serverFormat, std::string *error) {
    RfbCursorParts parts;
    if (!MakeRfbCursorParts(masks, RfbFormatOf(serverFormat), &parts, error)) return nullptr;
    const auto copy = [](const std::vector<uint8_t> &v) {
        auto *p = static_cast<unsigned char *>(std::malloc(v.empty() ? 1 : v.size()));
        if (p && !v.empty()) std::memcpy(p, v.data(), v.size());
        return p;
    };
    auto *c = static_cast<rfbCursorPtr>(std::calloc(1, sizeof(rfbCursor)));
    if (c) {
        c->width = parts.width, c->height = parts.height;
        c->xhot = parts.xhot, c->yhot = parts.yhot;
        c->richSource = copy(parts.richSource);
        c->mask = copy(parts.mask);
        c->alphaSource = copy(parts.alphaSource);
        c->alphaPreMultiplied = FALSE;
        c->cleanup = c->cleanupSource = c->cleanupMask = c->cleanupRichSource = TRUE;
        if (c->richSource && c->mask && c->alphaSource) return c;
        rfbFreeCursor(c);
    }
    if (error) *error = "out of memory for the cursor";
    return nullptr;
}

// Makes the screen's cursor the masks' (rfbSetCursor, which frees the
// cursor it replaces when libvncserver owns it). On failure returns false,
// with the reason in *error, and leaves the screen's cursor as it was.
inline bool SetRfbScreenCursor(rfbScreenInfoPtr screen, const CursorMasks &masks, std::string *error) {
    rfbCursorPtr cursor = NewRfbCursor(masks, screen->serverFormat, error);
    if (!cursor) return false;
    rfbSetCursor(screen, cursor);
    return true;
}

}  // namespace tirvale
