#include "record_input.h"

#include "terminal_text.h"

#include <tirvale/record.h>
#include <tirvale/record/record_decode.h>
#include <tirvale/record/record_file.h>

#include <algorithm>
#include <cctype>

using namespace tirvale;

namespace record_tool {

namespace {

std::string LowerExtension(const std::filesystem::path &path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace

bool IsShapeName(const std::filesystem::path &path) { return LowerExtension(path) == ".tcs"; }

bool IsCursorFileName(const std::filesystem::path &path) {
    const std::string ext = LowerExtension(path);
    return ext == ".tcr" || ext == ".tcs";
}

bool ReadCursorFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *why) {
    std::string error;
    const bool ok = IsShapeName(path) ? ReadShapeFile(path, bytes, &error) : ReadRecordFile(path, bytes, &error);
    if (ok) return true;
    Error(error);
    if (why) *why = error;
    return false;
}

void PrintMessages(const RecordCheck &check, std::FILE *to, const std::string &prefix) {
    for (const RecordMessage &m : check.messages)
        std::fprintf(to, "%s%s: %s\n", Shown(prefix).c_str(), m.severity == RecordSeverity::kError ? "error" : "note",
                     Shown(m.text).c_str());
}

bool DecodeCursorFile(const std::string &path, DecodedFile *decoded) {
    *decoded = DecodedFile();
    std::vector<uint8_t> bytes;
    if (!ReadCursorFile(path, &bytes)) return false;
    if (IsShapeName(path)) {
        decoded->isShape = true;
        ShapeCheck check;
        if (DecodeShape(bytes.data(), bytes.size(), &decoded->shape, &check)) return true;
        Error(path + ": " + check.message);
        return false;
    }
    RecordCheck check;
    CursorMasks masks;
    const bool ok = DecodeRecordMasks(bytes.data(), bytes.size(), &masks, &check);
    PrintMessages(check, stderr, "tirvale-record: " + path + ": ");
    if (!ok) return false;
    decoded->colorCut = check.truncated;
    decoded->shape.steps = masks.empty() ? 0 : 1;
    if (!masks.empty()) decoded->shape.frames.push_back({std::move(masks), 0});
    return true;
}

}  // namespace record_tool
