#include <tirvale/record/record_validate.h>

#include <algorithm>

namespace tirvale {

namespace {

std::string N(uint64_t value) { return std::to_string(value); }

std::string Size(uint64_t cx, uint64_t cy) { return N(cx) + "x" + N(cy); }

std::string Hex16(unsigned value) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
    return text;
}

// The depths this library decodes; the record's rules take palette depths
// too, which need a colour table that a record does not carry.
bool IsDecodedDepth(uint16_t bitsPixel) { return bitsPixel == 16 || bitsPixel == 24 || bitsPixel == 32; }

struct Checker {
    RecordCheck &check;
    size_t size;
    void Add(RecordFault fault, std::string text) {
        check.messages.push_back({fault, SeverityOf(fault), std::move(text)});
    }
    bool Has(TirvaleRecordStatus status) const { return check.status == status; }
};

// The one message for the rule TIRVALE_LocateRecord found broken.
void DescribeError(Checker &out) {
    const TirvaleRecordLayout &l = out.check.layout;
    const bool hasColor = (l.wFlags & CRF_COLOR) != 0;
    switch (out.check.status) {
        case TIRVALE_RECORD_OK:
            break;
        case TIRVALE_RECORD_SHORT_HEADER:
            out.Add(RecordFault::kShorterThanHeader, "record is " + N(out.size) + " bytes, shorter than its " +
                                                         N(CURSOR_HEADER_BYTES) + "-byte header");
            break;
        case TIRVALE_RECORD_TOO_LONG:
            out.Add(RecordFault::kRecordTooLong, "cbRecord " + N(l.cbRecord) + " is above the " +
                                                     N(CURSOR_RECORD_BYTES) + " bytes a record can hold");
            break;
        case TIRVALE_RECORD_BEYOND_DATA:
            out.Add(RecordFault::kRecordBeyondData,
                    "cbRecord " + N(l.cbRecord) + " goes beyond the " + N(out.size) + " bytes given");
            break;
        case TIRVALE_RECORD_SHORTER_THAN_MASK:
            out.Add(RecordFault::kRecordShorterThanMask,
                    "cbRecord " + N(l.cbRecord) + " is less than the header and mask (" + N(CURSOR_HEADER_BYTES) +
                        " + cbMask " + N(l.cbMask) + " = " + N(CURSOR_HEADER_BYTES + l.cbMask) + ")");
            break;
        case TIRVALE_RECORD_COLOR_WITHOUT_MASK:
            out.Add(RecordFault::kColorWithoutMask, "colour bitmap without a mask: no cursor can be made from it");
            break;
        case TIRVALE_RECORD_MASK_ZERO_SIZE:
            if (l.cxMask == 0 || l.cyMask == 0)
                out.Add(RecordFault::kMaskZeroSize,
                        "mask flag set but the mask is " + Size(l.cxMask, l.cyMask) + " pixels");
            else
                out.Add(RecordFault::kMaskZeroSize,
                        "monochrome mask needs 2 rows or more (AND over XOR), it has " + N(l.cyMask));
            break;
        case TIRVALE_RECORD_TOO_LARGE:
            out.Add(RecordFault::kTooLarge, "mask is " + Size(l.cxMask, l.cyMask) +
                                                " pixels, above the largest cursor (" +
                                                Size(CURSOR_MAX_EDGE, (hasColor ? 1u : 2u) * CURSOR_MAX_EDGE) + ")");
            break;
        case TIRVALE_RECORD_MASK_ROWS_BEYOND_BLOCK:
            out.Add(RecordFault::kMaskRowsBeyondBlock,
                    "mask rows need " + N(uint64_t{l.maskRowBytes} * l.cyMask) + " bytes (" +
                        Size(l.cxMask, l.cyMask) + " at 1 bpp, " + N(l.maskRowBytes) + " bytes a row), cbMask is " +
                        N(l.cbMask));
            break;
        case TIRVALE_RECORD_COLOR_SIZE_DIFFERS:
            if (l.cxColor == 0 || l.cyColor == 0)
                out.Add(RecordFault::kColorZeroSize,
                        "colour flag set but the colour bitmap is " + Size(l.cxColor, l.cyColor) + " pixels");
            else
                out.Add(RecordFault::kMaskSizeDiffers, "mask is " + Size(l.cxMask, l.cyMask) +
                                                           " pixels, not the colour bitmap's " +
                                                           Size(l.cxColor, l.cyColor));
            break;
        case TIRVALE_RECORD_COLOR_DEPTH_UNKNOWN:
            break;  // said below, with the depths this library decodes
        case TIRVALE_RECORD_COLOR_ROWS_BEYOND_BLOCK:
            out.Add(RecordFault::kColorRowsBeyondBlock,
                    "colour rows need " + N(uint64_t{l.colorRowBytes} * l.cyColor) + " bytes (" +
                        Size(l.cxColor, l.cyColor) + " at " + N(l.cBitsColor) + " bpp, " + N(l.colorRowBytes) +
                        " bytes a row), the colour block has " + N(l.colorBytes));
            break;
    }
    // The record's rules reach the depth only once the sizes are sound.
    const bool depthReached = out.Has(TIRVALE_RECORD_OK) || out.Has(TIRVALE_RECORD_COLOR_DEPTH_UNKNOWN) ||
                              out.Has(TIRVALE_RECORD_COLOR_ROWS_BEYOND_BLOCK);
    if (hasColor && depthReached && !IsDecodedDepth(l.cBitsColor))
        out.Add(RecordFault::kColorDepthUnknown,
                "colour depth " + N(l.cBitsColor) + " bpp is not one a record decodes from (16, 24 or 32)");
}

bool Located(const RecordCheck &check) {
    switch (check.status) {
        case TIRVALE_RECORD_SHORT_HEADER:
        case TIRVALE_RECORD_TOO_LONG:
        case TIRVALE_RECORD_BEYOND_DATA:
        case TIRVALE_RECORD_SHORTER_THAN_MASK:
            return false;
        default:
            return true;
    }
}

// What a decoder handles in one defined way; each needs only the parts of
// the layout that the record's rules have vouched for by then.
void AddNotes(Checker &out) {
    const RecordCheck &check = out.check;
    const TirvaleRecordLayout &l = check.layout;
    const bool hasMask = (l.wFlags & CRF_MASK) != 0;
    const bool hasColor = (l.wFlags & CRF_COLOR) != 0;
    if (out.size > l.cbRecord)
        out.Add(RecordFault::kBytesAfterRecord, N(out.size - l.cbRecord) + " bytes after cbRecord are ignored");
    if (l.wFlags & ~(CRF_MASK | CRF_COLOR))
        out.Add(RecordFault::kUnknownFlagBits,
                "wFlags has unknown bits " + Hex16(l.wFlags & ~(CRF_MASK | CRF_COLOR)) + ", ignored");
    if (!hasMask && !hasColor) out.Add(RecordFault::kNoBitmaps, "neither bitmap: the pointer is hidden");
    if (!hasMask && l.cbMask)
        out.Add(RecordFault::kMaskBytesWithoutFlag,
                "cbMask is " + N(l.cbMask) + " without the mask flag; those bytes are skipped");
    if (!hasColor && l.colorBytes)
        out.Add(RecordFault::kColorBytesWithoutFlag,
                N(l.colorBytes) + " colour bytes without the colour flag; they are ignored");
    if (hasMask && l.cBitsMask != 1)
        out.Add(RecordFault::kMaskDepth, "cBitsMask is " + N(l.cBitsMask) + "; the mask is read as 1 bpp");

    const bool maskSound = hasMask && !out.Has(TIRVALE_RECORD_COLOR_WITHOUT_MASK) &&
                           !out.Has(TIRVALE_RECORD_MASK_ZERO_SIZE) && !out.Has(TIRVALE_RECORD_TOO_LARGE) &&
                           !out.Has(TIRVALE_RECORD_MASK_ROWS_BEYOND_BLOCK);
    if (maskSound) {
        const uint64_t need = uint64_t{l.maskRowBytes} * l.cyMask;
        if (need < l.cbMask)
            out.Add(RecordFault::kMaskBytesUnused, "cbMask " + N(l.cbMask) + " is more than the mask rows need (" +
                                                       N(need) + "); the rest is ignored");
        if (!hasColor && l.cyMask % 2)
            out.Add(RecordFault::kMaskHeightOdd,
                    "monochrome mask height " + N(l.cyMask) + " is odd: its last row is unused");
    }

    if (hasColor && check.valid) {
        const uint64_t need = uint64_t{l.colorRowBytes} * l.cyColor;
        const std::string rows = N(l.colorRowsPresent) + " of " + N(l.cyColor) + " rows present";
        if (l.colorBytes == 0)
            out.Add(RecordFault::kColorBlockEmpty,
                    "colour block is empty (the capture copied no colour bits): its pixels decode as transparent");
        else if (l.colorCut)
            out.Add(RecordFault::kColorTruncated, "colour block cut short at " + N(l.colorBytes) + " of " + N(need) +
                                                      " bytes by the capture's read limit: " + rows +
                                                      ", the rest transparent");
        else if (l.colorBytes > need)
            out.Add(RecordFault::kColorBytesUnused, "colour block has " + N(l.colorBytes) +
                                                        " bytes, more than its rows need (" + N(need) +
                                                        "); the rest is ignored");
    }
    if (check.kind == RecordKind::kColor || check.kind == RecordKind::kMonochrome) {
        // Legal for a Windows cursor, but most cursor formats cannot carry
        // it: their encoders refuse it or move it inside.
        const uint32_t w = hasColor ? l.cxColor : l.cxMask, h = hasColor ? l.cyColor : l.cyMask / 2u;
        if (l.xHotspot >= w || l.yHotspot >= h)
            out.Add(RecordFault::kHotspotOutside, "hot spot " + N(l.xHotspot) + "," + N(l.yHotspot) +
                                                      " lies outside the " + Size(w, h) + " image");
    }
}

}  // namespace

RecordSeverity SeverityOf(RecordFault fault) {
    return fault < RecordFault::kColorTruncated ? RecordSeverity::kError : RecordSeverity::kNote;
}

bool RecordCheck::has(RecordFault fault) const {
    return std::any_of(messages.begin(), messages.end(), [fault](const RecordMessage &m) { return m.fault == fault; });
}

RecordCheck ValidateRecord(const uint8_t *data, size_t size) {
    RecordCheck check;
    Checker out{check, size};
    check.status = TIRVALE_LocateRecord(data, size, &check.layout);
    check.headerRead = check.status != TIRVALE_RECORD_SHORT_HEADER;
    DescribeError(out);
    const TirvaleRecordLayout &l = check.layout;
    check.valid = std::none_of(check.messages.begin(), check.messages.end(),
                               [](const RecordMessage &m) { return m.severity == RecordSeverity::kError; });
    if (check.valid) {
        check.kind = (l.wFlags & CRF_COLOR)  ? RecordKind::kColor
                     : (l.wFlags & CRF_MASK) ? RecordKind::kMonochrome
                                             : RecordKind::kHidden;
        check.truncated = check.kind == RecordKind::kColor && l.colorCut && l.colorBytes != 0;
    }
    if (Located(check)) AddNotes(out);
    return check;
}

const char *RecordKindName(RecordKind kind) {
    switch (kind) {
        case RecordKind::kHidden: return "hidden pointer";
        case RecordKind::kMonochrome: return "monochrome";
        case RecordKind::kColor: return "colour";
        case RecordKind::kUnknown: break;
    }
    return "unknown";
}

}  // namespace tirvale
