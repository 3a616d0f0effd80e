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
// (rfb_cursor.h) for what each part holds. A hidden pointer gives
// libvncserver's "no cursor" (1 x 1, nothing shown).
//
// Size: libvncserver sends a cursor shape only when its rectangle fits its
// one update buffer (UPDATE_BUF_SIZE, 32,768 bytes in 0.9.14) with the
// pixels in the viewer's format; for a 32-bpp viewer that is at most 88 x 88.
// A larger one is announced in the update but never sent, so that viewer's
// stream is out of step and it shows nothing more. SetRfbScreenCursor
// refuses such a cursor, and says why, before the screen sees it. For one,
// a server should write the rectangle itself, in a FramebufferUpdate of
// its own (type 0, a padding byte, one rectangle), to each client that
// asked for shapes: EncodeRfbCursor in that client's format (cl->format)
// for one with cl->enableCursorShapeUpdates and cl->useRichCursorEncoding,
// or EncodeRfbVmwareAlphaCursor for one that asked for the VMware cursor,
// with rfbWriteExact from the thread that runs rfbProcessEvents, so that
// it falls between libvncserver's messages. A viewer that takes no shapes
// needs the cursor drawn into the frame buffer. tests/viewer does the
// former.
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
// refuses or when memory runs out. It does not check the size
// (LibvncserverSendsCursor): a larger cursor is still what libvncserver
// draws into the frame buffer for viewers that take no shapes.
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

// Whether libvncserver can send the masks' cursor to every viewer that takes
// shapes: its rectangle (header, the X cursor colours libvncserver counts
// for either encoding, the pixels at 32 bits, the mask) fits the one update
// buffer. If not, false with the size, the limit and what to do in *error
// (when not null). A hidden pointer always fits.
inline bool LibvncserverSendsCursor(const CursorMasks &masks, std::string *error) {
    if (masks.empty()) return true;
    const auto bytes = [](uint64_t w, uint64_t h) {
        return uint64_t{sz_rfbFramebufferUpdateRectHeader} + sz_rfbXCursorColors + w * h * 4 + (w + 7) / 8 * h;
    };
    const uint64_t need = bytes(masks.width, masks.height);
    if (need <= UPDATE_BUF_SIZE) return true;
    uint64_t side = 1;
    while (bytes(side + 1, side + 1) <= UPDATE_BUF_SIZE) ++side;
    if (error)
        *error = "libvncserver cannot send a " + std::to_string(masks.width) + "x" + std::to_string(masks.height) +
                 " cursor: for a 32-bpp viewer it needs " + std::to_string(need) + " bytes of the " +
                 std::to_string(UPDATE_BUF_SIZE) + "-byte update buffer (at most " + std::to_string(side) + "x" +
                 std::to_string(side) +
                 "), and libvncserver would announce it unsent, breaking that viewer's stream; write the "
                 "rectangle to the viewer yourself (EncodeRfbCursor) or draw it into the frame buffer";
    return false;
}

// Makes the screen's cursor the masks' (rfbSetCursor, which frees the
// cursor it replaces when libvncserver owns it). On failure returns false,
// with the reason in *error, and leaves the screen's cursor as it was: for
// a cursor MakeRfbCursorParts refuses, one LibvncserverSendsCursor refuses,
// or when memory runs out.
inline bool SetRfbScreenCursor(rfbScreenInfoPtr screen, const CursorMasks &masks, std::string *error) {
    if (!LibvncserverSendsCursor(masks, error)) return false;
    rfbCursorPtr cursor = NewRfbCursor(masks, screen->serverFormat, error);
    if (!cursor) return false;
    rfbSetCursor(screen, cursor);
    return true;
}

}  // namespace tirvale
