// Checking a CursorRecord of known length before anything reads its bits.
//
// A record that arrives from another process or machine is untrusted: every
// size in it may be wrong. ValidateRecord takes the verdict and the place of
// each block from TIRVALE_LocateRecord (tirvale/record.h), which reads the
// header words from their little-endian bytes and never reads outside the
// bytes given, and adds what a reader wants on top: one message for the
// rule broken, notes on what a decoder still handles, and the colour depths
// this library decodes.
//
// Errors and notes. An error means that the record cannot be decoded to the
// cursor it claims to be: its blocks cannot be located inside the data, or
// its bits do not cover the sizes it declares, or nothing could rebuild a
// cursor from it. A note describes something a decoder can still handle in
// one defined way; a record with notes and no errors is valid.
//
//   errors                                  notes
//   shorter than the 22-byte header         colour block cut short by the
//   cbRecord beyond the data given,           capture's read limit ("truncated")
//     above 32768, or below 22 + cbMask     colour block empty (the capture
//   mask or colour flag with a zero size      copied nothing)
//   a side above 256 pixels (512 for the    bytes after cbRecord
//     height of a monochrome mask)
//   monochrome mask under 2 rows
//   mask rows need more than cbMask         unknown wFlags bits
//   colour without a mask                   mask or colour bytes without their
//                                             flag
//   colour mask not the colour's size       more mask or colour bytes than the
//   unknown colour depth (not 16/24/32)       rows need
//   colour rows beyond the colour block     odd monochrome mask height
//     (other than the capture's cut)        cBitsMask other than 1
//                                           neither bitmap (hidden pointer)
//                                           hot spot outside the image
//
// The errors that decide whether a cursor can be rebuilt at all are the
// record's own rules, which the DLL's rebuild applies too, and only the
// first one broken is reported, as TIRVALE_LocateRecord finds it. A record
// is valid here exactly when the rebuild accepts it and its colour depth is
// one this library decodes. Only 16, 24 and 32 bits per pixel are: palette
// depths would need the colour table that a record does not carry.
#pragma once

#include <tirvale/record.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tirvale {

enum class RecordSeverity { kNote, kError };

enum class RecordFault {
    // Errors.
    kShorterThanHeader,
    kRecordBeyondData,
    kRecordTooLong,
    kRecordShorterThanMask,
    kMaskZeroSize,
    kTooLarge,
    kMaskRowsBeyondBlock,
    kColorWithoutMask,
    kMaskSizeDiffers,
    kColorZeroSize,
    kColorDepthUnknown,
    kColorRowsBeyondBlock,
    // Notes.
    kColorTruncated,
    kColorBlockEmpty,
    kBytesAfterRecord,
    kUnknownFlagBits,
    kMaskBytesWithoutFlag,
    kColorBytesWithoutFlag,
    kMaskBytesUnused,
    kColorBytesUnused,
    kMaskHeightOdd,
    kMaskDepth,
    kNoBitmaps,
    kHotspotOutside,
};

RecordSeverity SeverityOf(RecordFault fault);

struct RecordMessage {
    RecordFault fault;
    RecordSeverity severity;
    std::string text;  // one line, with the numbers that show the fault
};

enum class RecordKind {
    kUnknown,     // not decodable (see the errors)
    kHidden,      // neither bitmap
    kMonochrome,  // mask only, double height: AND half over XOR half
    kColor,       // mask and colour bitmap of one size
};

// The kind in words, as the tools print it: "hidden pointer", "monochrome",
// "colour" or "unknown". Never null.
const char *RecordKindName(RecordKind kind);

struct RecordCheck {
    // TIRVALE_LocateRecord's verdict, and the header words and the blocks'
    // places as far as it got (all zero without a header).
    TirvaleRecordStatus status = TIRVALE_RECORD_SHORT_HEADER;
    TirvaleRecordLayout layout = {};
    bool headerRead = false;  // the 22 header bytes were there
    bool valid = false;       // no errors
    bool truncated = false;   // the colour block was cut short by the capture
    RecordKind kind = RecordKind::kUnknown;
    std::vector<RecordMessage> messages;

    bool has(RecordFault fault) const;
};

// Checks a record of size bytes at data (data may be null when size is 0).
// Never reads outside [data, data + size).
RecordCheck ValidateRecord(const uint8_t *data, size_t size);

}  // namespace tirvale
