#include "record_input.h"

#include <tirvale/record/record_decode.h>
#include "terminal_text.h"

#include <tirvale/record.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;
using namespace tirvale;

namespace record_tool {

bool ReadRecordFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *why) {
    constexpr size_t kMaxRecordFile = CURSOR_RECORD_BYTES;
    bytes->clear();
    auto fail = [&](const std::string &text) {
        Error(text);
        if (why) *why = text;
        return false;
    };
    std::error_code ec;
    if (fs::is_directory(path, ec)) return fail(path + ": is a folder, not a record file");
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return fail("cannot open " + path + ": " + std::strerror(errno));
    bytes->resize(kMaxRecordFile + 1);
    const size_t got = std::fread(bytes->data(), 1, bytes->size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return fail("cannot read " + path);
    if (got > kMaxRecordFile)
        return fail(path + ": more than " + std::to_string(kMaxRecordFile) + " bytes, longer than any record");
    bytes->resize(got);
    return true;
}

void PrintMessages(const RecordCheck &check, std::FILE *to, const std::string &prefix) {
    for (const RecordMessage &m : check.messages)
        std::fprintf(to, "%s%s: %s\n", Shown(prefix).c_str(), m.severity == RecordSeverity::kError ? "error" : "note",
                     Shown(m.text).c_str());
}

bool DecodeFileMasks(const std::string &path, CursorMasks *masks, bool hiddenOk) {
    std::vector<uint8_t> bytes;
    if (!ReadRecordFile(path, &bytes)) return false;
    RecordCheck check;
    const bool ok = DecodeRecordMasks(bytes.data(), bytes.size(), masks, &check);
    PrintMessages(check, stderr, "tirvale-record: " + path + ": ");
    if (!ok) {
        Error(path + ": malformed record, nothing written");
        return false;
    }
    if (masks->empty() && !hiddenOk) {
        Error(path + ": the record holds no image (a hidden pointer), nothing written");
        return false;
    }
    return true;
}

}  // namespace record_tool
