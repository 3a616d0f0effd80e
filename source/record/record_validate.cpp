#include "record_validate.h"

#include "record_bytes.h"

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

struct Checker {
    RecordCheck &check;
    void Add(RecordFault fault, std::string text) {
        check.messages.push_back({fault, SeverityOf(fault), std::move(text)});
    }
};

bool IsColourDepth(uint16_t bitsPixel) { return bitsPixel == 16 || bitsPixel == 24 || bitsPixel == 32; }

}  // namespace

bool ReadRecordHeader(const uint8_t *data, size_t size, RecordHeader *header) {
    if (!data || size < kHeaderBytes) return false;
    header->cbRecord = ReadWord(data, kOffCbRecord);
    header->wFlags = ReadWord(data, kOffFlags);
    header->xHotspot = ReadWord(data, kOffXHotspot);
    header->yHotspot = ReadWord(data, kOffYHotspot);
    header->cxMask = ReadWord(data, kOffCxMask);
    header->cyMask = ReadWord(data, kOffCyMask);
    header->cBitsMask = ReadWord(data, kOffBitsMask);
    header->cxColor = ReadWord(data, kOffCxColor);
    header->cyColor = ReadWord(data, kOffCyColor);
    header->cBitsColor = ReadWord(data, kOffBitsColor);
    header->cbMask = ReadWord(data, kOffCbMask);
    return true;
}

RecordSeverity SeverityOf(RecordFault fault) {
    return fault < RecordFault::kColourTruncated ? RecordSeverity::kError : RecordSeverity::kNote;
}

bool RecordCheck::has(RecordFault fault) const {
    return std::any_of(messages.begin(), messages.end(), [fault](const RecordMessage &m) { return m.fault == fault; });
}

namespace {

// cbRecord and cbMask place the two blocks; nothing else can be checked
// until they are known to lie inside the data.
bool CheckLocation(Checker &out, size_t size) {
    RecordCheck &check = out.check;
    const RecordHeader &h = check.header;
    bool located = true;
    if (h.cbRecord > kRecordBytes) {
        out.Add(RecordFault::kRecordTooLong,
                "cbRecord " + N(h.cbRecord) + " is above the " + N(kRecordBytes) + " bytes a record can hold");
        located = false;
    }
    if (h.cbRecord > size) {
        out.Add(RecordFault::kRecordBeyondData,
                "cbRecord " + N(h.cbRecord) + " goes beyond the " + N(size) + " bytes given");
        located = false;
    }
    if (static_cast<size_t>(h.cbRecord) < kHeaderBytes + h.cbMask) {
        out.Add(RecordFault::kRecordShorterThanMask, "cbRecord " + N(h.cbRecord) +
                                                         " is less than the header and mask (" + N(kHeaderBytes) +
                                                         " + cbMask " + N(h.cbMask) + " = " +
                                                         N(kHeaderBytes + h.cbMask) + ")");
        located = false;
    }
    if (!located) return false;
    check.colourOffset = kHeaderBytes + h.cbMask;
    check.colourBytes = h.cbRecord - check.colourOffset;
    if (size > h.cbRecord)
        out.Add(RecordFault::kBytesAfterRecord, N(size - h.cbRecord) + " bytes after cbRecord are ignored");
    return true;
}

void CheckFlags(Checker &out) {
    RecordCheck &check = out.check;
    const RecordHeader &h = check.header;
    const bool hasMask = (h.wFlags & kFlagMask) != 0;
    const bool hasColour = (h.wFlags & kFlagColour) != 0;
    if (h.wFlags & ~(kFlagMask | kFlagColour))
        out.Add(RecordFault::kUnknownFlagBits,
                "wFlags has unknown bits " + Hex16(h.wFlags & ~(kFlagMask | kFlagColour)) + ", ignored");
    if (!hasMask && !hasColour) {
        out.Add(RecordFault::kNoBitmaps, "neither bitmap: the pointer is hidden");
        check.kind = RecordKind::kHidden;
    }
    if (!hasMask && h.cbMask)
        out.Add(RecordFault::kMaskBytesWithoutFlag,
                "cbMask is " + N(h.cbMask) + " without the mask flag; those bytes are skipped");
    if (!hasColour && check.colourBytes)
        out.Add(RecordFault::kColourBytesWithoutFlag,
                N(check.colourBytes) + " colour bytes without the colour flag; they are ignored");
    if (hasColour && !hasMask)
        out.Add(RecordFault::kColourWithoutMask, "colour bitmap without a mask: no cursor can be made from it");
}

void CheckMask(Checker &out) {
    const RecordHeader &h = out.check.header;
    const bool hasColour = (h.wFlags & kFlagColour) != 0;
    if (h.cxMask == 0 || h.cyMask == 0) {
        out.Add(RecordFault::kMaskZeroSize, "mask flag set but the mask is " + Size(h.cxMask, h.cyMask) + " pixels");
    } else {
        const uint64_t maxHeight = (hasColour ? 1u : 2u) * uint64_t{CURSOR_MAX_EDGE};
        if (h.cxMask > CURSOR_MAX_EDGE || h.cyMask > maxHeight)
            out.Add(RecordFault::kTooLarge, "mask is " + Size(h.cxMask, h.cyMask) + " pixels, above the largest cursor (" +
                                                Size(CURSOR_MAX_EDGE, maxHeight) + ")");
        const uint64_t rowBytes = MaskRowBytes(h.cxMask);
        const uint64_t need = rowBytes * h.cyMask;
        if (need > h.cbMask)
            out.Add(RecordFault::kMaskRowsBeyondBlock, "mask rows need " + N(need) + " bytes (" +
                                                           Size(h.cxMask, h.cyMask) + " at 1 bpp, " + N(rowBytes) +
                                                           " bytes a row), cbMask is " + N(h.cbMask));
        else if (need < h.cbMask)
            out.Add(RecordFault::kMaskBytesUnused, "cbMask " + N(h.cbMask) + " is more than the mask rows need (" +
                                                       N(need) + "); the rest is ignored");
        if (!hasColour) {
            if (h.cyMask < 2)
                out.Add(RecordFault::kMaskZeroSize,
                        "monochrome mask needs 2 rows or more (AND over XOR), it has " + N(h.cyMask));
            else if (h.cyMask % 2)
                out.Add(RecordFault::kMaskHeightOdd,
                        "monochrome mask height " + N(h.cyMask) + " is odd: its last row is unused");
        }
    }
    if (h.cBitsMask != 1) out.Add(RecordFault::kMaskDepth, "cBitsMask is " + N(h.cBitsMask) + "; the mask is read as 1 bpp");
}

void CheckColour(Checker &out) {
    RecordCheck &check = out.check;
    const RecordHeader &h = check.header;
    const bool hasMask = (h.wFlags & kFlagMask) != 0;
    // A colour cursor's mask has the colour bitmap's size. Requiring it
    // also bounds the picture by the mask bytes, whatever a cut colour
    // block claims.
    if (hasMask && (h.cxMask != h.cxColor || h.cyMask != h.cyColor))
        out.Add(RecordFault::kMaskSizeDiffers, "mask is " + Size(h.cxMask, h.cyMask) +
                                                   " pixels, not the colour bitmap's " + Size(h.cxColor, h.cyColor));
    const bool sized = h.cxColor != 0 && h.cyColor != 0;
    if (!sized)
        out.Add(RecordFault::kColourZeroSize,
                "colour flag set but the colour bitmap is " + Size(h.cxColor, h.cyColor) + " pixels");
    if (!IsColourDepth(h.cBitsColor))
        out.Add(RecordFault::kColourDepthUnknown,
                "colour depth " + N(h.cBitsColor) + " bpp is not one a record decodes from (16, 24 or 32)");
    if (!sized || !IsColourDepth(h.cBitsColor)) return;

    const uint64_t rowBytes = DeviceRowBytes(h.cxColor, h.cBitsColor);
    const uint64_t need = rowBytes * h.cyColor;
    const uint64_t have = check.colourBytes;
    check.colourRowsPresent = static_cast<uint32_t>(std::min<uint64_t>(have / rowBytes, h.cyColor));
    const uint64_t cut = TIRVALE_ColorCutBytes(h.cbMask);
    const std::string rows = N(check.colourRowsPresent) + " of " + N(h.cyColor) + " rows present";
    if (have == 0 && need > 0) {
        out.Add(RecordFault::kColourBlockEmpty,
                "colour block is empty (the capture copied no colour bits): its pixels decode as transparent");
    } else if (have < need && have == cut) {
        check.truncated = true;
        out.Add(RecordFault::kColourTruncated, "colour block cut short at " + N(have) + " of " + N(need) +
                                                   " bytes by the capture's read limit: " + rows +
                                                   ", the rest transparent");
    } else if (have < need) {
        out.Add(RecordFault::kColourRowsBeyondBlock, "colour rows need " + N(need) + " bytes (" +
                                                         Size(h.cxColor, h.cyColor) + " at " + N(h.cBitsColor) +
                                                         " bpp, " + N(rowBytes) + " bytes a row), the colour block has " +
                                                         N(have));
    } else if (have > need) {
        out.Add(RecordFault::kColourBytesUnused, "colour block has " + N(have) + " bytes, more than its rows need (" +
                                                     N(need) + "); the rest is ignored");
    }
}

bool HasError(const RecordCheck &check) {
    return std::any_of(check.messages.begin(), check.messages.end(),
                       [](const RecordMessage &m) { return m.severity == RecordSeverity::kError; });
}

}  // namespace

RecordCheck ValidateRecord(const uint8_t *data, size_t size) {
    RecordCheck check;
    Checker out{check};
    if (!ReadRecordHeader(data, size, &check.header)) {
        out.Add(RecordFault::kShorterThanHeader,
                "record is " + N(size) + " bytes, shorter than its " + N(kHeaderBytes) + "-byte header");
        return check;
    }
    check.headerRead = true;
    if (!CheckLocation(out, size)) return check;
    CheckFlags(out);
    const uint16_t flags = check.header.wFlags;
    if (flags & kFlagMask) CheckMask(out);
    if (flags & kFlagColour) CheckColour(out);

    check.valid = !HasError(check);
    if (!check.valid)
        check.kind = RecordKind::kUnknown;
    else if (flags & kFlagColour)
        check.kind = RecordKind::kColour;
    else if (flags & kFlagMask)
        check.kind = RecordKind::kMonochrome;
    if (check.kind == RecordKind::kColour || check.kind == RecordKind::kMonochrome) {
        // Legal for a Windows cursor, but most cursor formats cannot carry
        // it: their encoders refuse it or move it inside.
        const RecordHeader &h = check.header;
        const bool hasColour = (flags & kFlagColour) != 0;
        const uint32_t w = hasColour ? h.cxColor : h.cxMask, ht = hasColour ? h.cyColor : h.cyMask / 2u;
        if (h.xHotspot >= w || h.yHotspot >= ht)
            out.Add(RecordFault::kHotspotOutside, "hot spot " + N(h.xHotspot) + "," + N(h.yHotspot) +
                                                      " lies outside the " + Size(w, ht) + " image");
    }
    return check;
}

}  // namespace tirvale
