// Checking a CursorRecord of known length before anything reads its bits.
//
// A record that arrives from another process or machine is untrusted: every
// size in it may be wrong. ValidateRecord reads the header words from their
// little-endian bytes (never through a cast of the buffer), checks every size
// against the bytes given, and never reads outside them.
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
// record's own rules, TIRVALE_LocateRecord in tirvale/record.h, which the
// DLL's rebuild applies too: a record is valid here exactly when the rebuild
// accepts it and its colour depth is one this library decodes. Only 16, 24
// and 32 bits per pixel are: palette depths would need the colour table that
// a record does not carry.
#pragma once

#include <tirvale/record.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tirvale {

// The eleven header words, in record order.
struct RecordHeader {
    uint16_t cbRecord = 0;
    uint16_t wFlags = 0;
    uint16_t xHotspot = 0;
    uint16_t yHotspot = 0;
    uint16_t cxMask = 0;
    uint16_t cyMask = 0;
    uint16_t cBitsMask = 0;
    uint16_t cxColor = 0;
    uint16_t cyColor = 0;
    uint16_t cBitsColor = 0;
    uint16_t cbMask = 0;
};

// Reads the header from its little-endian bytes; false when fewer than the
// 22 header bytes are given.
bool ReadRecordHeader(const uint8_t *data, size_t size, RecordHeader *header);

// Row lengths as the record holds them (tirvale/record.h owns the rule).
inline uint64_t DeviceRowBytes(uint64_t width, uint64_t bitsPixel) {
    return TIRVALE_DeviceRowBytes(static_cast<uint32_t>(width), static_cast<uint32_t>(bitsPixel));
}
inline uint64_t MaskRowBytes(uint64_t width) { return DeviceRowBytes(width, 1); }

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
    kColourWithoutMask,
    kMaskSizeDiffers,
    kColourZeroSize,
    kColourDepthUnknown,
    kColourRowsBeyondBlock,
    // Notes.
    kColourTruncated,
    kColourBlockEmpty,
    kBytesAfterRecord,
    kUnknownFlagBits,
    kMaskBytesWithoutFlag,
    kColourBytesWithoutFlag,
    kMaskBytesUnused,
    kColourBytesUnused,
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
    kColour,      // mask and colour bitmap of one size
};

struct RecordCheck {
    bool headerRead = false;  // the 22 header bytes were there
    RecordHeader header;
    bool valid = false;      // no errors
    bool truncated = false;  // the colour block was cut short by the capture
    RecordKind kind = RecordKind::kUnknown;
    // Set once cbRecord and cbMask are sound: where the colour block lies.
    size_t colourOffset = 0;
    size_t colourBytes = 0;
    // Whole colour rows in the block (at most cyColor), for colour records.
    uint32_t colourRowsPresent = 0;
    std::vector<RecordMessage> messages;

    bool has(RecordFault fault) const;
};

// Checks a record of size bytes at data (data may be null when size is 0).
// Never reads outside [data, data + size).
RecordCheck ValidateRecord(const uint8_t *data, size_t size);

}  // namespace tirvale
