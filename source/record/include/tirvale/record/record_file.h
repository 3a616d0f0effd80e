// The files a watch keeps, read and written: .tcr, a record's first
// cbRecord bytes as they stand (CursorRecord, tirvale/record.h), and .tcs,
// a whole shape's first cbShape bytes (CursorShapeHeader and its frames).
//
// LoadCursorFile is the one call a receiver needs: it reads either kind,
// tells which it is by its content (a whole shape starts with the bytes
// 'T' 'V' 'S' '1'; a record, with its cbRecord), whatever the file's name,
// decodes it and says in one line what it found when it cannot. Every path
// is a FilePath (file_path.h): UTF-8, or wide on Windows.
#pragma once

#include <tirvale/record/cursor_masks.h>
#include <tirvale/record/file_path.h>
#include <tirvale/record/record_validate.h>
#include <tirvale/record/shape_decode.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tirvale {

enum class CursorFileKind {
    kNeither,  // no shape's magic, and no record header that fits the bytes
    kRecord,   // a CursorRecord (.tcr)
    kShape,    // a whole shape (.tcs)
};

// "cursor record (.tcr)", "whole shape (.tcs)" or "neither a cursor
// record nor a whole shape". Never null.
const char *CursorFileKindName(CursorFileKind kind);

// What size bytes at data hold: a whole shape when they start with its
// magic; else a record when TIRVALE_LocateRecord can place its header and
// blocks inside them (its other rules may still be broken); else neither.
CursorFileKind CursorFileKindOf(const uint8_t *data, size_t size);

// A .tcr or .tcs file's content, decoded.
struct CursorFile {
    CursorFileKind kind = CursorFileKind::kNeither;
    // Every frame: a record gives one (rate 0), the hidden pointer none.
    DecodedShape shape;
    // The verdict of the kind found: a record's, with its notes (a colour
    // block cut by the capture, bytes after cbRecord...), or a shape's.
    RecordCheck recordCheck;
    ShapeCheck shapeCheck;

    bool hidden() const { return shape.hidden(); }
    // The first frame, which a format without animation takes; empty masks
    // for the hidden pointer.
    const CursorMasks &masks() const;
};

// Decodes a record or a whole shape, told apart by content. On failure
// returns false with *file holding the kind and the verdict, and one line
// in *error (when not null) that says what the bytes were taken for and
// why they do not decode, e.g. "a cursor record (.tcr) that does not
// decode: cbRecord 4246 goes beyond the 300 bytes given". Never reads
// outside [data, data + size).
bool DecodeCursorFile(const uint8_t *data, size_t size, CursorFile *file, std::string *error);

// Reads a file (ReadCursorFile) and decodes it (DecodeCursorFile); the
// line in *error names the path (a decoding failure starts with it, a
// reading failure says "cannot open PATH: ..." or "PATH: is a folder...").
bool LoadCursorFile(const FilePath &path, CursorFile *file, std::string *error);

// Reads a file of either kind into *bytes, undecoded: up to the most bytes
// a whole shape can have (CURSOR_SHAPE_MAX_BYTES). Fails, with *bytes
// emptied and one line in *error (when not null) naming the path, for a
// folder, a file that cannot be opened or read, and one longer than that.
bool ReadCursorFile(const FilePath &path, std::vector<uint8_t> *bytes, std::string *error);
// The same, refusing a file longer than a record (32,768 bytes) or than a
// whole shape; hand the bytes to ValidateRecord, DecodeRecord or
// DecodeShape, which trust nothing in them.
bool ReadRecordFile(const FilePath &path, std::vector<uint8_t> *bytes, std::string *error);
bool ReadShapeFile(const FilePath &path, std::vector<uint8_t> *bytes, std::string *error);

// Writes a .tcr file: the record's first cbRecord bytes (its 22-byte
// header at least, as TIRVALE_RecordCopyBytes copies it), through
// WriteFileSafely. Refuses, with the reason in *error, size bytes that
// cannot hold the header or the cbRecord it gives (nothing is written).
// A record that its header places but that breaks other rules is written
// as it stands: the file keeps what was received, and LoadCursorFile says
// what is wrong with it.
bool WriteRecordFile(const FilePath &path, const uint8_t *record, size_t size, std::string *error);

// Writes a .tcs file: the whole shape's first cbShape bytes, through
// WriteFileSafely. Refuses bytes that do not start with the shape's magic,
// or hold fewer than its cbShape.
bool WriteShapeFile(const FilePath &path, const uint8_t *shape, size_t size, std::string *error);

}  // namespace tirvale
