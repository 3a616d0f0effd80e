// The whole shape (tirvale/record.h): every frame of the cursor, uncut, in
// the slots of the session's block, and the export that hands it out.
#pragma once

#include "shared_block.h"

// The slot published last, and the other, where the next capture writes.
inline uint32_t PublishedShapeSlot(const SharedBlock &b) { return LoadAcquire(b.iShapePublished) & 1u; }
inline uint8_t *ShapeSlot(SharedBlock &b, uint32_t slot) { return b.abShapes[slot & 1u]; }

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
    BitmapSize mask, colour;  // colour only with info->hbmColor
    const uint8_t *maskBits;  // the mask as GetBitmapBits gave it
    size_t maskBytes;
    const uint8_t *colourBits;  // the colour as GetBitmapBits gave it, perhaps cut
    size_t colourBytes;
};

// Reads the whole shape of cursor into dest (a slot that is not published):
// every step of an animated cursor, or frame 0 of a still one (and of any
// cursor where GetCursorFrameInfo is missing or fails at the first step).
// A cursor or step that the form cannot carry (a side above
// CURSOR_MAX_EDGE, a mask of another depth) ends the frames there with
// CSF_FRAMES_CUT, as do the frame and byte limits. False when a platform
// call failed or the capture lock stopped being lock (0: none held): the
// slot then holds nothing to publish.
bool ReadWholeShape(SharedBlock &b, LONG lock, HCURSOR cursor, const CursorBitmaps &own, uint8_t *dest);

// The hidden pointer: no frames.
void WriteHiddenShape(uint8_t *dest);

// Whether two shapes differ in anything a reader sees: every byte of their
// content but the informational sequence. published is the block's, which
// any process of the session can write, so its size is bounded first.
bool ShapesDiffer(const uint8_t *captured, const uint8_t *published);

// Stamps the shape in dest with the publication count it is published under.
void SetShapeSequence(uint8_t *dest, uint32_t sequence);

// The block's shapes as a new block starts: the hidden pointer published.
void InitialiseShapes(SharedBlock &b);
