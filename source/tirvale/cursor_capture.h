// The capture (cursor_capture.cpp, whole_shape.cpp): a cursor in, its record
// and its whole shape out. It reads the platform and writes only where it is
// told to; it touches no shared word, so what it makes depends on the cursor
// alone: the same cursor gives the same bytes, whatever was captured before.
#pragma once

#include "platform/win_ops.h"
#include "whole_shape.h"

#include <tirvale/record.h>

#include <cstddef>
#include <cstdint>

enum class Capture {
    kRead,       // the record and the shape are written
    kNoCursor,   // no cursor, or one GetIconInfo cannot read (nothing written)
    kUnreadable, // a size or bits could not be read (nobody could rebuild it), or no room for the shape
};

struct Captured {
    uint16_t cbRecord;   // the record's cbRecord
    bool hasMask;        // checksum is the mask's
    uint16_t checksum;   // ShapeChecksum of the mask bits
    uint32_t cbShape;    // the whole shape's cbShape
    bool shapeInLarger;  // the shape lies in shape.larger's room
};

// Reads cursor into record (every header field written; a field of a bitmap
// the cursor lacks is 0) and its whole shape into shape (whole_shape.h: the
// larger room only for a shape that does not fit).
Capture CaptureCursor(HCURSOR cursor, CursorRecord &record, const ShapeRoom &shape, Captured *out);

// The hidden pointer: a record with neither flag and a shape with no frames.
void CaptureHidden(CursorRecord &record, uint8_t *shape, Captured *out);
