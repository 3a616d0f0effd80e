// Making cursors from pictures: pixels to the masks that every encoder
// here takes, and masks to a CursorRecord or a whole shape, so that a
// program can draw a cursor and hand it on as the watch would (a .tcr or
// .tcs file, RFB, RDP, CSS), or write a .cur or an animated .ani from its
// frames (cur_file.h, ani_file.h).
//
//   std::vector<ShapeFrame> frames;  // one per picture, each with its rate
//   for (const Picture &p : pictures)
//       frames.push_back({MasksFromBgra(p.bgra, p.w, p.h, p.stride, 4, 4, BgraAlpha::kPremultiplied), 6});
//   DecodedShape shape;
//   shape.frames = frames, shape.animated = frames.size() > 1;
//   WriteAniFile(L"busy.ani", shape, &error);
#pragma once

#include <tirvale/record/cursor_image.h>
#include <tirvale/record/cursor_masks.h>
#include <tirvale/record/shape_decode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tirvale {

// How a picture's colour stands to its alpha: straight (as PNG and an
// icon's DIB hold it), or premultiplied (as a DIB section drawn with
// AlphaBlend, Direct2D, Cairo or a WebRTC-style MouseCursor hold it).
enum class BgraAlpha { kStraight, kPremultiplied };

// The masks of an alpha cursor drawn as width x height pixels of blue,
// green, red and alpha, stride bytes from one row to the next, top row
// first. Premultiplied colour is divided back to straight colour (a colour
// above its alpha, which premultiplied pixels cannot have, is taken as
// full). Every pixel whose alpha is 0 becomes AND 1, transparent; every
// other pixel AND 0, blended by its alpha. Empty masks for null pixels, a
// side of 0 or above 65535, or a stride below width * 4.
CursorMasks MasksFromBgra(const uint8_t *bgra, uint32_t width, uint32_t height, size_t stride, uint16_t xHotspot,
                          uint16_t yHotspot, BgraAlpha alpha);

// The same from a picture of this library's (straight RGBA, its hot spot).
CursorMasks MasksFromPicture(const CursorImage &picture);

// A CursorRecord of the masks, in the form the capture gives the same
// cursor: empty masks are the hidden pointer (22 bytes); a masked cursor
// whose colours are all black or white is monochrome (an AND mask over an
// XOR mask), and keeps its inverting pixels; any other is a 32-bpp colour
// record with its AND mask: an alpha cursor's straight BGRA (colour 0 where
// alpha is 0), a masked cursor's colour with alpha 0 everywhere, which
// tells readers to go by the AND mask. Colour beyond the record's room is
// cut as the capture cuts it (TIRVALE_ColorCutBytes: from 78 x 78 pixels
// up); the whole shape carries such a cursor whole. Fails, with the
// reason in *error (when not null) and *record emptied, for inconsistent
// masks or a side above CURSOR_MAX_EDGE. DecodeRecordMasks gives the masks
// back.
bool EncodeRecord(const CursorMasks &masks, std::vector<uint8_t> *record, std::string *error);

// A whole shape (tirvale/record.h; the .tcs form) of every frame, each in
// the record's form above but uncut, with its rate; CSF_ANIMATED from
// shape.animated, CSF_FRAMES_CUT from shape.framesCut, cSteps the larger
// of shape.steps and the frames. No frames: the hidden pointer. Fails for
// inconsistent masks, a side above CURSOR_MAX_EDGE, more than
// CURSOR_SHAPE_MAX_FRAMES frames or CURSOR_SHAPE_MAX_BYTES bytes.
// DecodeShape gives the frames back.
bool EncodeShape(const DecodedShape &shape, std::vector<uint8_t> *bytes, std::string *error);

}  // namespace tirvale
