#include "record_input.h"

#include "terminal_text.h"

#include <tirvale/record.h>
#include <tirvale/record/record_decode.h>
#include <tirvale/record/record_file.h>

#include <cstdio>

using namespace tirvale;

namespace record_tool {

bool ReadRecordArgument(const std::string &path, std::vector<uint8_t> *bytes, std::string *why) {
    std::string error;
    if (tirvale::ReadRecordFile(path, bytes, &error)) return true;
    Error(error);
    if (why) *why = error;
    return false;
}

void PrintMessages(const RecordCheck &check, std::FILE *to, const std::string &prefix) {
    for (const RecordMessage &m : check.messages)
        std::fprintf(to, "%s%s: %s\n", Shown(prefix).c_str(), m.severity == RecordSeverity::kError ? "error" : "note",
                     Shown(m.text).c_str());
}

bool DecodeFileMasks(const std::string &path, CursorMasks *masks, bool hiddenOk) {
    std::vector<uint8_t> bytes;
    if (!ReadRecordArgument(path, &bytes)) return false;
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
