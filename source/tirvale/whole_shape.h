// The whole shape (tirvale/record.h): every frame of the cursor, uncut. A
// part of the capture: it reads the platform and writes only into the room
// it is given.
#pragma once

#include "platform/win_ops.h"

#include <tirvale/record.h>

#include <cstddef>
#include <cstdint>

// Sizes of a bitmap as GetObjectA gives them.
struct BitmapSize {
    uint16_t cx, cy, bitsPixel;
};

// False when GetObjectA fails: it then fills nothing, and no size is taken
// from what the stack held.
bool ReadBitmapSize(HBITMAP hbm, BitmapSize *size);

// The cursor's own bitmaps, as the record's capture read them: frame 0 of a
// still cursor is taken from them without reading the sizes or the mask
// again.
struct CursorBitmaps {
    const ICONINFO *info;
    BitmapSize mask, color;  // color only with info->hbmColor
    const uint8_t *maskBits;  // the mask as GetBitmapBits gave it
    size_t maskBytes;
    const uint8_t *colorBits;  // the color as GetBitmapBits gave it, perhaps cut
    size_t colorBytes;
};

// Where a whole shape is written: a room of size bytes, and, for a shape that
// does not fit there, a room of CURSOR_SHAPE_MAX_BYTES that larger() gives
// at the first frame that needs it (null when it cannot be had, or when
// there is no larger room).
struct ShapeRoom {
    uint8_t *bytes;
    size_t size;
    uint8_t *(*larger)(void *context);
    void *context;
};

// Reads the whole shape of cursor into room: every step of an animated
// cursor, or frame 0 of a still one (and of any cursor where
// GetCursorFrameInfo is missing or fails at the first step). A cursor or step
// that the form cannot carry (a side above CURSOR_MAX_EDGE, a mask of another
// depth) ends the frames there with CSF_FRAMES_CUT, as do the frame limit and
// CURSOR_SHAPE_MAX_BYTES. A frame that room.bytes cannot hold moves what was
// read into the larger room, where the shape goes on (*inLarger set). False
// when a platform call failed or the larger room could not be had: nothing
// is then to publish. *bytes receives cbShape.
bool ReadWholeShape(HCURSOR cursor, const CursorBitmaps &own, const ShapeRoom &room, uint32_t *bytes,
                    bool *inLarger);

// The hidden pointer: no frames.
void WriteHiddenShape(uint8_t *dest);
