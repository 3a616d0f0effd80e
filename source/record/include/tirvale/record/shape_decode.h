// Turning a whole shape (tirvale/record.h: CursorShapeHeader, its frames,
// the .tcs file form) into what each pixel of each frame does.
//
// A whole shape carries what a CursorRecord cannot: a cursor up to 256 x
// 256 uncut, its colour device-independent (32-bpp BGRA, top row first),
// and every step of an animated cursor with its rate. Each frame decodes
// as a record does (record_decode.h): a monochrome frame through its AND
// and XOR halves; a colour frame with any alpha as an alpha cursor, one
// whose alpha is zero everywhere through its AND mask. The encoders take
// each frame's masks as they take a record's: RFB, the RDP large pointer
// (up to 384 x 384, so every frame fits), CSS (scaled down to 128 x 128),
// .cur, and .ani for the whole sequence (ani_file.h).
//
// The shape is untrusted: TIRVALE_LocateShape checks every size against
// the bytes given before anything is read or allocated, so a forged shape
// is refused and a decoded one takes memory in proportion to its bytes.
#pragma once

#include <tirvale/record.h>
#include <tirvale/record/cursor_image.h>
#include <tirvale/record/cursor_masks.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tirvale {

struct ShapeFrame {
    CursorMasks masks;  // with the frame's own hot spot
    uint16_t rate = 0;  // jiffies (1/60 s) the frame stays; 0 for a still cursor
};

struct DecodedShape {
    std::vector<ShapeFrame> frames;  // none for the hidden pointer
    bool animated = false;           // CSF_ANIMATED: the cursor steps through the frames
    bool framesCut = false;          // CSF_FRAMES_CUT: it has more steps than were carried
    uint16_t steps = 0;              // steps the cursor has (cSteps)

    bool hidden() const { return frames.empty(); }
};

struct ShapeCheck {
    TirvaleShapeStatus status = TIRVALE_SHAPE_SHORT_HEADER;
    bool valid = false;
    std::string message;  // one line for a shape refused, with the numbers that show why
};

// Checks and decodes size bytes at data. Returns false, with *shape
// emptied, when TIRVALE_LocateShape refuses them; the verdict goes to
// *check when it is not null. The hidden pointer decodes to no frames and
// returns true. Never reads outside [data, data + size).
bool DecodeShape(const uint8_t *data, size_t size, DecodedShape *shape, ShapeCheck *check = nullptr);

// The pictures of the frames (PictureOf each), in order.
std::vector<CursorImage> PicturesOf(const DecodedShape &shape);

}  // namespace tirvale
