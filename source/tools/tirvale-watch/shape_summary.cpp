#include "shape_summary.h"

ShapeSummary SummariseShape(const uint8_t *data, size_t size) {
    ShapeSummary s;
    // A record whose cbRecord cannot hold its mask has no mask block to sum:
    // the layout leaves maskBytes 0, the checksum of nothing.
    TIRVALE_LocateRecord(data, size, &s.layout);
    const bool mask = (s.layout.wFlags & CRF_MASK) != 0;
    s.checksum = ShapeChecksum(mask && s.layout.maskBytes ? data + s.layout.maskOffset : nullptr,
                               mask ? s.layout.maskBytes : 0);
    return s;
}

const char *FlagLetters(uint16_t wFlags) {
    const bool mask = (wFlags & CRF_MASK) != 0, colour = (wFlags & CRF_COLOR) != 0;
    return mask && colour ? "M+C" : mask ? "M" : colour ? "C" : "-";
}
