// Cursor shapes for RFB (the remote framebuffer protocol): the pseudo-
// rectangles a server puts in a FramebufferUpdate to have the viewer draw
// the pointer itself.
//
// Each encoder gives one whole rectangle: its 12-byte header (x and y are
// the hot spot, then width, height and the encoding number, all big-endian)
// followed by the encoding's data. A hidden pointer is a 0 x 0 rectangle,
// which viewers take as "draw no cursor"; it carries what the encoding's
// data holds whatever the size (nothing for -239, the 4-byte pixel
// encoding for -314, the type and padding bytes for either VMware cursor),
// so that a viewer reading a stream of rectangles stays in step. The hot spot must
// lie inside the image (RFB has no other way to say it), so one outside is
// refused, as is a side above 65535 pixels.
//
//   Cursor (-239)      width * height pixels in the client's pixel format,
//                      then a bitmask, rows top first, each padded to whole
//                      bytes, most significant bit leftmost, 1 = shown.
//                      From the picture (PictureOf): shown where alpha is
//                      128 or more, in the pixel's straight colour. An
//                      inverting pixel shows as the picture draws it, black
//                      with a white outline around the shape.
//   Cursor With Alpha  a 4-byte encoding number (0, Raw), then width *
//   (-314)             height pixels of 4 bytes, red, green, blue, alpha,
//                      the colours premultiplied by alpha as this encoding
//                      requires. From the picture; inversion as above.
//   VMware cursor      cursor type 0 (classic) and a padding byte, then an
//   (0x574d5664)       AND mask and an XOR mask of width * height pixels
//                      each in the client's pixel format; the viewer draws
//                      (screen AND and) XOR xor. A masked cursor keeps its
//                      AND/XOR meaning exactly, inversion included. An alpha
//                      cursor becomes AND 0 over its colour where alpha is
//                      128 or more, and transparent elsewhere.
//   VMware cursor,     cursor type 1 (alpha) and a padding byte, then width *
//   alpha              height pixels of 4 bytes, red, green, blue, alpha, in
//   (0x574d5664)       that order whatever the client's pixel format, with
//                      straight (not premultiplied) colour, as the viewers
//                      that take it read it. From the picture: every level
//                      of alpha arrives; inversion as for -239. This is the
//                      one form a viewer without Cursor With Alpha can take a
//                      soft-edged cursor whole in.
//
// In every format the capture's cut rows are transparent.
//
// For a server built on libvncserver, RfbCursorParts holds what its rfbCursor
// points at, so that the server library does the encoding for each client.
#pragma once

#include <tirvale/record/cursor_masks.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tirvale {

constexpr int32_t kRfbEncodingRaw = 0;
constexpr int32_t kRfbEncodingCursor = -239;
constexpr int32_t kRfbEncodingCursorWithAlpha = -314;
constexpr int32_t kRfbEncodingVmwareCursor = 0x574d5664;

// The client's PIXEL_FORMAT, as it sent it in SetPixelFormat. Only true
// colour is encoded; a colour-map format is refused.
struct RfbPixelFormat {
    uint8_t bitsPerPixel = 32;  // 8, 16 or 32
    uint8_t depth = 24;
    bool bigEndian = false;
    bool trueColor = true;
    uint16_t redMax = 255, greenMax = 255, blueMax = 255;
    uint8_t redShift = 16, greenShift = 8, blueShift = 0;
};

// Fails, with the reason in *error (when not null) and *out emptied, for a
// format or cursor that cannot be encoded.
bool EncodeRfbCursor(const CursorMasks &masks, const RfbPixelFormat &format, std::vector<uint8_t> *out,
                     std::string *error);
bool EncodeRfbCursorWithAlpha(const CursorMasks &masks, std::vector<uint8_t> *out, std::string *error);
bool EncodeRfbVmwareCursor(const CursorMasks &masks, const RfbPixelFormat &format, std::vector<uint8_t> *out,
                           std::string *error);
bool EncodeRfbVmwareAlphaCursor(const CursorMasks &masks, std::vector<uint8_t> *out, std::string *error);

// What libvncserver's rfbCursor points at, from the picture (PictureOf),
// with rfbCursor's field names:
//
//   richSource   width * height pixels in the server's pixel format
//                (rfbScreenInfo's serverFormat), straight colour: leave
//                alphaPreMultiplied FALSE. libvncserver translates them to
//                each client's format, and makes the two-colour source of
//                the X cursor encoding from them itself.
//   mask         1 bit a pixel, rows top first padded to whole bytes, most
//                significant bit leftmost; 1 where alpha is 128 or more.
//   alphaSource  one byte a pixel, the picture's straight alpha, which
//                libvncserver blends with where it draws the cursor into
//                the frame buffer itself.
//
// libvncserver (0.9.14) sends a shape only when its pixels in the client's
// format and its mask fit one update buffer of 32,768 bytes: up to about
// 88 x 88 for a 32-bpp client. It draws larger ones into the frame buffer
// for clients that take no shapes. A hidden pointer gives a 1 x 1 cursor
// with nothing shown, which libvncserver sends as "no cursor". Point the rfbCursor at the vectors
// with every cleanup flag FALSE, and keep the parts until the screen has
// another cursor.
struct RfbCursorParts {
    uint16_t width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<uint8_t> richSource;
    std::vector<uint8_t> mask;
    std::vector<uint8_t> alphaSource;
};

// Fails, with the reason in *error (when not null) and *parts emptied, as
// EncodeRfbCursor does.
bool MakeRfbCursorParts(const CursorMasks &masks, const RfbPixelFormat &serverFormat, RfbCursorParts *parts,
                        std::string *error);

// The pixel value of an 8-bit colour in the format (each channel scaled to
// its max, rounded), as the format's byte order puts it on the wire.
void PutRfbPixel(std::vector<uint8_t> &out, const RfbPixelFormat &format, uint8_t r, uint8_t g, uint8_t b);

}  // namespace tirvale
