#include <tirvale/record/record_file.h>

#include "file_open.h"

#include <tirvale/record.h>
#include <tirvale/record/file_output.h>
#include <tirvale/record/record_decode.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace tirvale {

namespace {

bool Fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

// Reads at most limit bytes; a longer file is refused as not of its kind.
bool ReadBounded(const FilePath &path, size_t limit, const char *kind, std::vector<uint8_t> *bytes,
                 std::string *error) {
    bytes->clear();
    const std::string shown = path.utf8();
    auto fail = [&](const std::string &why) {
        bytes->clear();
        return Fail(error, why);
    };
    std::error_code ec;
    if (fs::is_directory(path.path(), ec)) return fail(shown + ": is a folder, not a " + kind + " file");
    errno = 0;
    std::FILE *in = OpenFile(path.path(), "rb");
    if (!in) return fail("cannot open " + shown + ": " + (errno ? std::strerror(errno) : "unknown error"));
    // In chunks, so that a short file takes no more than its size.
    const uintmax_t known = fs::file_size(path.path(), ec);
    if (!ec) bytes->reserve(static_cast<size_t>(known < limit ? known : limit) + 1);
    uint8_t chunk[65536];
    size_t got = 0;
    while (bytes->size() <= limit && (got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    const bool bad = std::ferror(in) != 0;
    std::fclose(in);
    if (bad) return fail("cannot read " + shown);
    if (bytes->size() > limit)
        return fail(shown + ": more than " + std::to_string(limit) + " bytes, longer than any " + kind);
    return true;
}

bool IsShape(const uint8_t *data, size_t size) {
    return data && size >= 4 && TIRVALE_ShapeDword_(data, 0) == CURSOR_SHAPE_MAGIC;
}

}  // namespace

const char *CursorFileKindName(CursorFileKind kind) {
    switch (kind) {
        case CursorFileKind::kRecord: return "cursor record (.tcr)";
        case CursorFileKind::kShape: return "whole shape (.tcs)";
        case CursorFileKind::kNeither: break;
    }
    return "neither a cursor record nor a whole shape";
}

CursorFileKind CursorFileKindOf(const uint8_t *data, size_t size) {
    if (IsShape(data, size)) return CursorFileKind::kShape;
    TirvaleRecordLayout layout;
    switch (TIRVALE_LocateRecord(data, size, &layout)) {
        case TIRVALE_RECORD_SHORT_HEADER:
        case TIRVALE_RECORD_TOO_LONG:
        case TIRVALE_RECORD_BEYOND_DATA:
        case TIRVALE_RECORD_SHORTER_THAN_MASK:
            return CursorFileKind::kNeither;
        default:
            return CursorFileKind::kRecord;
    }
}

const CursorMasks &CursorFile::masks() const {
    static const CursorMasks kHidden;
    return shape.frames.empty() ? kHidden : shape.frames.front().masks;
}

bool DecodeCursorFile(const uint8_t *data, size_t size, CursorFile *file, std::string *error) {
    *file = CursorFile();
    file->kind = CursorFileKindOf(data, size);
    if (file->kind == CursorFileKind::kShape) {
        if (DecodeShape(data, size, &file->shape, &file->shapeCheck)) return true;
        return Fail(error, "a whole shape (.tcs) that does not decode: " + file->shapeCheck.message);
    }
    CursorMasks masks;
    const bool ok = DecodeRecordMasks(data, size, &masks, &file->recordCheck);
    if (!ok) {
        // The first error: the one that decides.
        std::string why = "no record header";
        for (const RecordMessage &m : file->recordCheck.messages)
            if (m.severity == RecordSeverity::kError) {
                why = m.text;
                break;
            }
        if (file->kind == CursorFileKind::kRecord)
            return Fail(error, "a cursor record (.tcr) that does not decode: " + why);
        return Fail(error, "neither a whole shape (its first bytes are not 'TVS1') nor a cursor record (" + why + ")");
    }
    file->shape.steps = masks.empty() ? 0 : 1;
    if (!masks.empty()) file->shape.frames.push_back({std::move(masks), 0});
    return true;
}

bool ReadCursorFile(const FilePath &path, std::vector<uint8_t> *bytes, std::string *error) {
    return ReadBounded(path, CURSOR_SHAPE_MAX_BYTES, "record or whole shape", bytes, error);
}

bool ReadRecordFile(const FilePath &path, std::vector<uint8_t> *bytes, std::string *error) {
    return ReadBounded(path, CURSOR_RECORD_BYTES, "record", bytes, error);
}

bool ReadShapeFile(const FilePath &path, std::vector<uint8_t> *bytes, std::string *error) {
    return ReadBounded(path, CURSOR_SHAPE_MAX_BYTES, "shape", bytes, error);
}

bool LoadCursorFile(const FilePath &path, CursorFile *file, std::string *error) {
    *file = CursorFile();
    std::vector<uint8_t> bytes;
    if (!ReadCursorFile(path, &bytes, error)) return false;
    std::string why;
    if (DecodeCursorFile(bytes.data(), bytes.size(), file, &why)) return true;
    return Fail(error, path.utf8() + ": " + why);
}

bool WriteRecordFile(const FilePath &path, const uint8_t *record, size_t size, std::string *error) {
    TirvaleRecordLayout layout;
    const TirvaleRecordStatus status = TIRVALE_LocateRecord(record, size, &layout);
    if (status == TIRVALE_RECORD_SHORT_HEADER || status == TIRVALE_RECORD_TOO_LONG ||
        status == TIRVALE_RECORD_BEYOND_DATA)
        return Fail(error, "cannot write " + path.utf8() + ": " + ValidateRecord(record, size).messages.front().text);
    // As the watch copies a record: never less than its header, so that a
    // cbRecord below it (any process can write that word) still leaves a
    // file that shows what was received.
    const size_t keep = TIRVALE_RecordCopyBytes(record);
    return WriteFileSafely(path, std::vector<uint8_t>(record, record + keep), error);
}

bool WriteShapeFile(const FilePath &path, const uint8_t *shape, size_t size, std::string *error) {
    if (!IsShape(shape, size)) return Fail(error, "cannot write " + path.utf8() + ": not a whole shape (no 'TVS1')");
    if (size < CURSOR_SHAPE_HEADER_BYTES)
        return Fail(error, "cannot write " + path.utf8() + ": " + std::to_string(size) +
                               " bytes, shorter than a shape's 32-byte header");
    const uint32_t cbShape = TIRVALE_ShapeDword_(shape, 4);
    if (cbShape < CURSOR_SHAPE_HEADER_BYTES || cbShape > size || cbShape > CURSOR_SHAPE_MAX_BYTES)
        return Fail(error, "cannot write " + path.utf8() + ": cbShape " + std::to_string(cbShape) +
                               " is outside the header and the " + std::to_string(size) + " bytes given");
    return WriteFileSafely(path, std::vector<uint8_t>(shape, shape + cbShape), error);
}

}  // namespace tirvale
