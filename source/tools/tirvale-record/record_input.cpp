/*
 * Reads cursor files for the commands and reports on stderr what is wrong with them. DecodeInput
 * builds on ReadInput for the bytes and on PrintMessages for a record's findings, so its caller
 * need not report a failure again.
 */
#include "record_input.h"

#include "terminal_text.h"

#include <algorithm>
#include <cctype>

using namespace tirvale;

namespace record_tool {

namespace {

// Lower case, with the dot, or empty for a name without an extension. The cast keeps tolower
// defined for bytes outside ASCII.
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

bool ReadInput(const std::string &path, std::vector<uint8_t> *bytes, std::string *why) {
    std::string error;
    if (ReadCursorFile(path, bytes, &error)) return true;
    Error(error);
    if (why) *why = error;
    return false;
}

void PrintMessages(const RecordCheck &check, std::FILE *to, const std::string &prefix) {
    for (const RecordMessage &m : check.messages)
        std::fprintf(to, "%s%s: %s\n", Shown(prefix).c_str(), m.severity == RecordSeverity::kError ? "error" : "note",
                     Shown(m.text).c_str());
}

bool DecodeInput(const std::string &path, CursorFile *file) {
    *file = CursorFile();
    std::vector<uint8_t> bytes;
    if (!ReadInput(path, &bytes)) return false;
    std::string why;
    // The result is not acted on at once: a record's messages are printed even when it decodes,
    // because a good record may carry notes.
    const bool ok = DecodeCursorFile(bytes.data(), bytes.size(), file, &why);
    // A record's every error and note; for anything else the one line that
    // says what the bytes were taken for.
    if (file->kind == CursorFileKind::kRecord)
        PrintMessages(file->recordCheck, stderr, "tirvale-record: " + path + ": ");
    else if (!ok)
        Error(path + ": " + why);
    return ok;
}

}  // namespace record_tool
