// What tirvale-watch says about one change, in its table and in its JSON:
// the record's header words as the record's own rules read them, and the
// mask checksum the DLL decides changes by.
#pragma once

#include <tirvale/record.h>

#include <cstddef>
#include <cstdint>

struct ShapeSummary {
    TirvaleRecordLayout layout;  // the header words, and the mask block when the record is sound
    uint16_t checksum;           // ShapeChecksum of the mask block; of nothing without CRF_MASK
};

// data holds size bytes of a record as the watch hands it over.
ShapeSummary SummariseShape(const uint8_t *data, size_t size);

// "M+C", "M", "C" or "-": which bitmaps the record has.
const char *FlagLetters(uint16_t wFlags);
