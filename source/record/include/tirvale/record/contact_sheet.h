// Many cursors on one picture, for looking at what a watch captured.
//
// Each cursor gets a cell: a checkerboard (so that white, black and
// translucent pixels all show) with the cursor centred on it, scaled up by a
// whole factor, its hot-spot pixel boxed in red with short red arms, and its
// label number under it (with the frame number after a dot for the frames
// of an animated cursor, one cell each: 7.0, 7.1, ...). An entry without an image (a record that would not
// decode) gets a red cross; a hidden pointer gets the bare checkerboard.
#pragma once

#include <tirvale/record/cursor_image.h>

#include <cstdint>
#include <vector>

namespace tirvale {

struct SheetEntry {
    const CursorImage *image;  // null (or pixels that do not match its size): the record would not decode
    unsigned label;            // drawn under the cell
    int frame = -1;            // the frame of an animated cursor, drawn as label.frame; -1: none
};

struct SheetOptions {
    // One whole scale factor for every cursor (at most 16). 0: each cursor
    // is scaled by the largest whole factor (1 to 16) that fits it into a
    // square of 128 pixels, or of the largest cursor's side if that is more.
    unsigned scale = 0;
    // Cells a row (at most the count); 0 picks about the square root of the
    // count, at most 8.
    unsigned columns = 0;
};

// Cursors above this many pixels on a side are shown cropped to their top
// left part.
constexpr uint32_t kSheetMaxCursorSide = 256;

// The sheet as an opaque RGBA picture (hot spot 0, 0). Empty when there are
// no entries or the picture would exceed 64 million pixels.
CursorImage RenderContactSheet(const std::vector<SheetEntry> &entries, const SheetOptions &options = {});

}  // namespace tirvale
