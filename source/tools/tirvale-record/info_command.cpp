#include "commands.h"
#include "record_input.h"
#include "terminal_text.h"

#include <tirvale/record.h>

#include <cstdio>
#include <cstring>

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

void InfoJson(const std::string &path, size_t bytes, const RecordCheck &check) {
    std::string j = "{\"file\":" + JsonString(path) + ",\"bytes\":" + std::to_string(bytes);
    if (check.headerRead) {
        const RecordHeader &h = check.header;
        auto n = [](unsigned v) { return std::to_string(v); };
        j += ",\"cbRecord\":" + n(h.cbRecord) + ",\"wFlags\":" + n(h.wFlags) + ",\"hotspot\":[" + n(h.xHotspot) +
             "," + n(h.yHotspot) + "]";
        // An absent bitmap is null, not its stale words.
        j += ",\"mask\":" + ((h.wFlags & CRF_MASK) ? "{\"cx\":" + n(h.cxMask) + ",\"cy\":" + n(h.cyMask) +
                                                          ",\"bits\":" + n(h.cBitsMask) + ",\"cb\":" + n(h.cbMask) + "}"
                                                    : std::string("null"));
        j += ",\"colour\":" + ((h.wFlags & CRF_COLOR) ? "{\"cx\":" + n(h.cxColor) + ",\"cy\":" + n(h.cyColor) +
                                                             ",\"bits\":" + n(h.cBitsColor) +
                                                             ",\"bytes\":" + std::to_string(check.colourBytes) + "}"
                                                       : std::string("null"));
    }
    j += std::string(",\"valid\":") + (check.valid ? "true" : "false");
    j += std::string(",\"truncated\":") + (check.truncated ? "true" : "false");
    j += ",\"kind\":" + JsonString(check.valid ? KindName(check.kind) : "unknown");
    for (const char *severity : {"errors", "notes"}) {
        const RecordSeverity s = std::strcmp(severity, "errors") == 0 ? RecordSeverity::kError : RecordSeverity::kNote;
        j += ",\"" + std::string(severity) + "\":[";
        bool first = true;
        for (const RecordMessage &m : check.messages) {
            if (m.severity != s) continue;
            j += (first ? "" : ",") + JsonString(m.text);
            first = false;
        }
        j += "]";
    }
    std::printf("%s}\n", j.c_str());
}

}  // namespace

int Info(const std::vector<std::string> &files, bool json) {
    int status = kExitOk;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string &path = files[i];
        std::vector<uint8_t> bytes;
        std::string why;
        if (!ReadRecordFile(path, &bytes, &why)) {
            // Still a line, so that the lines pair with the files named.
            if (json)
                std::printf("{\"file\":%s,\"error\":%s,\"valid\":false}\n", JsonString(path).c_str(),
                            JsonString(why).c_str());
            status = kExitFailed;
            continue;
        }
        const RecordCheck check = ValidateRecord(bytes.data(), bytes.size());
        if (json) {
            InfoJson(path, bytes.size(), check);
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
