#include "commands.h"
#include "record_input.h"
#include "record_json.h"
#include "terminal_text.h"

#include <tirvale/record.h>

#include <cstdio>

using namespace tirvale;

namespace record_tool {

namespace {

const char *KindName(RecordKind kind) {
    switch (kind) {
        case RecordKind::kHidden: return "hidden pointer";
        case RecordKind::kMonochrome: return "monochrome";
        case RecordKind::kColour: return "colour";
        case RecordKind::kUnknown: break;
    }
    return "unknown";
}

std::string FlagNames(uint16_t flags) {
    std::string names;
    if (flags & CRF_MASK) names += "CRF_MASK";
    if (flags & CRF_COLOR) names += names.empty() ? "CRF_COLOR" : " | CRF_COLOR";
    if (flags & ~(CRF_MASK | CRF_COLOR)) names += names.empty() ? "unknown bits" : " | unknown bits";
    return names.empty() ? "none" : names;
}

const char *Verdict(const RecordCheck &check) {
    if (!check.valid) return "malformed";
    return check.truncated ? "valid, colour block truncated" : "valid";
}

void InfoText(const std::string &path, size_t bytes, const RecordCheck &check) {
    std::printf("file: %s\n", Shown(path).c_str());
    std::printf("bytes: %zu\n", bytes);
    if (check.headerRead) {
        const RecordHeader &h = check.header;
        // A bitmap whose flag is clear is not there, whatever its words say.
        const char *noMask = (h.wFlags & CRF_MASK) ? "" : " (unused: CRF_MASK clear)";
        const char *noColour = (h.wFlags & CRF_COLOR) ? "" : " (unused: CRF_COLOR clear)";
        std::printf("cbRecord: %u\n", h.cbRecord);
        std::printf("wFlags: 0x%04x (%s)\n", h.wFlags, FlagNames(h.wFlags).c_str());
        std::printf("xHotspot: %u\n", h.xHotspot);
        std::printf("yHotspot: %u\n", h.yHotspot);
        std::printf("cxMask: %u%s\n", h.cxMask, noMask);
        std::printf("cyMask: %u%s\n", h.cyMask, noMask);
        std::printf("cBitsMask: %u%s\n", h.cBitsMask, noMask);
        std::printf("cxColor: %u%s\n", h.cxColor, noColour);
        std::printf("cyColor: %u%s\n", h.cyColor, noColour);
        std::printf("cBitsColor: %u%s\n", h.cBitsColor, noColour);
        std::printf("cbMask: %u%s\n", h.cbMask, noMask);
        if (check.valid) {
            std::printf("colour bytes: %zu\n", check.colourBytes);
            std::printf("kind: %s\n", KindName(check.kind));
        }
    }
    std::printf("verdict: %s\n", Verdict(check));
    PrintMessages(check, stdout, "");
}

void InfoJson(const std::string &path, const std::vector<uint8_t> &bytes, const RecordCheck &check) {
    nlohmann::ordered_json j;
    j["file"] = tool_common::ValidUtf8(path);
    j["bytes"] = bytes.size();
    if (check.headerRead) {
        TirvaleRecordLayout layout;
        TIRVALE_LocateRecord(bytes.data(), bytes.size(), &layout);
        tool_common::AddRecordFields(&j, bytes.data(), layout);
    } else {
        // No header, so no fields and no colour block to be cut: the file's
        // fault, as for a file that cannot be read.
        j["error"] = check.messages.empty() ? std::string("no record header") : check.messages.front().text;
    }
    j["valid"] = check.valid;
    if (check.headerRead) j["truncated"] = check.truncated;  // the capture's cut of the colour block
    j["kind"] = check.valid ? KindName(check.kind) : "unknown";
    nlohmann::ordered_json errors = nlohmann::ordered_json::array(), notes = nlohmann::ordered_json::array();
    for (const RecordMessage &m : check.messages)
        (m.severity == RecordSeverity::kError ? errors : notes).push_back(tool_common::ValidUtf8(m.text));
    j["errors"] = errors;
    j["notes"] = notes;
    std::printf("%s\n", tool_common::JsonLine(j).c_str());
}

}  // namespace

int Info(const std::vector<std::string> &files, bool json) {
    int status = kExitOk;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string &path = files[i];
        std::vector<uint8_t> bytes;
        std::string why;
        if (!ReadRecordArgument(path, &bytes, &why)) {
            // Still a line, so that the lines pair with the files named.
            if (json) {
                nlohmann::ordered_json j;
                j["file"] = tool_common::ValidUtf8(path);
                j["error"] = tool_common::ValidUtf8(why);
                j["valid"] = false;
                std::printf("%s\n", tool_common::JsonLine(j).c_str());
            }
            status = kExitFailed;
            continue;
        }
        const RecordCheck check = ValidateRecord(bytes.data(), bytes.size());
        if (json) {
            InfoJson(path, bytes, check);
        } else {
            if (i) std::printf("\n");
            InfoText(path, bytes.size(), check);
        }
        if (!check.valid) {
            Error(path + ": malformed record");
            status = kExitFailed;
        }
    }
    return status;
}

}  // namespace record_tool
