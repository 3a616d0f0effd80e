/*
 * Prints what a cursor file holds, as text or as one JSON object a line, and returns one exit
 * status for the whole run. The loop in Info reads a file, asks CursorFileKindOf what its bytes
 * are, and sends a whole shape to ShapeJson or ShapeText and anything else to InfoJson or
 * InfoText. The checks run first and the printers are handed their result, so the verdict shown
 * and the exit status come from the same check. A file that cannot be read or is malformed sets
 * the failure status, and the loop goes on to the next one.
 */
#include "commands.h"
#include "record_input.h"
#include "record_json.h"
#include "terminal_text.h"

#include <tirvale/record.h>
#include <tirvale/record/shape_decode.h>

#include <cstdio>

using namespace tirvale;

namespace record_tool {

namespace {

// The separator depends on whether a name is there already: both bits set give "CRF_MASK |
// CRF_COLOR", while CRF_COLOR alone gives just its name. Bits outside the two are reported
// together as one "unknown bits", and 0 gives "none".
std::string FlagNames(uint16_t flags) {
    std::string names;
    if (flags & CRF_MASK) names += "CRF_MASK";
    if (flags & CRF_COLOR) names += names.empty() ? "CRF_COLOR" : " | CRF_COLOR";
    if (flags & ~(CRF_MASK | CRF_COLOR)) names += names.empty() ? "unknown bits" : " | unknown bits";
    return names.empty() ? "none" : names;
}

// A cut colour block still counts as valid, so it changes the words here but not the exit status,
// which Info takes from check.valid.
const char *Verdict(const RecordCheck &check) {
    if (!check.valid) return "malformed";
    return check.truncated ? "valid, colour block truncated" : "valid";
}

// neither: no record header fits the bytes, and they are no whole shape.
void InfoText(const std::string &path, size_t bytes, const RecordCheck &check, bool neither) {
    std::printf("file: %s\n", Shown(path).c_str());
    std::printf("bytes: %zu\n", bytes);
    if (neither) std::printf("found: %s\n", CursorFileKindName(CursorFileKind::kNeither));
    // The layout is printed only when a header was read; otherwise the output goes straight on to
    // the verdict and the messages.
    if (check.headerRead) {
        const TirvaleRecordLayout &h = check.layout;
        // A bitmap whose flag is clear is not there, whatever its words say.
        const char *noMask = (h.wFlags & CRF_MASK) ? "" : " (unused: CRF_MASK clear)";
        const char *noColor = (h.wFlags & CRF_COLOR) ? "" : " (unused: CRF_COLOR clear)";
        std::printf("cbRecord: %u\n", h.cbRecord);
        std::printf("wFlags: 0x%04x (%s)\n", h.wFlags, FlagNames(h.wFlags).c_str());
        std::printf("xHotspot: %u\n", h.xHotspot);
        std::printf("yHotspot: %u\n", h.yHotspot);
        std::printf("cxMask: %u%s\n", h.cxMask, noMask);
        std::printf("cyMask: %u%s\n", h.cyMask, noMask);
        std::printf("cBitsMask: %u%s\n", h.cBitsMask, noMask);
        std::printf("cxColor: %u%s\n", h.cxColor, noColor);
        std::printf("cyColor: %u%s\n", h.cyColor, noColor);
        std::printf("cBitsColor: %u%s\n", h.cBitsColor, noColor);
        std::printf("cbMask: %u%s\n", h.cbMask, noMask);
        // A malformed record still shows its header fields above, so that the wrong one can be
        // found; the colour byte count and the kind are printed for a valid record alone.
        if (check.valid) {
            std::printf("colour bytes: %zu\n", h.colorBytes);
            std::printf("kind: %s\n", RecordKindName(check.kind));
        }
    }
    std::printf("verdict: %s\n", Verdict(check));
    PrintMessages(check, stdout, "");
}

void InfoJson(const std::string &path, const std::vector<uint8_t> &bytes, const RecordCheck &check, bool neither) {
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
    // A header was read, but the bytes were recognised as neither kind. The error names that
    // finding and adds the first message of the check. Without a header the branch above has set
    // the error already.
    if (neither && check.headerRead)
        j["error"] = std::string(CursorFileKindName(CursorFileKind::kNeither)) + ": " +
                     tool_common::ValidUtf8(check.messages.empty() ? std::string() : check.messages.front().text);
    j["valid"] = check.valid;
    if (check.headerRead) j["truncated"] = check.truncated;  // the capture's cut of the colour block
    j["kind"] = check.valid ? RecordKindName(check.kind) : "unknown";
    nlohmann::ordered_json errors = nlohmann::ordered_json::array(), notes = nlohmann::ordered_json::array();
    // Sorts the messages by severity and keeps their order within each array. Both start as empty
    // arrays, so a record without messages gives [] and not null.
    for (const RecordMessage &m : check.messages)
        (m.severity == RecordSeverity::kError ? errors : notes).push_back(tool_common::ValidUtf8(m.text));
    j["errors"] = errors;
    j["notes"] = notes;
    std::printf("%s\n", tool_common::JsonLine(j).c_str());
}

// A whole shape: its header, each frame, and the verdict. The frames'
// fields are the record's (record_json.h) where they mean the same.
nlohmann::ordered_json ShapeJson(const std::string &path, const std::vector<uint8_t> &bytes, const ShapeCheck &check,
                                 const TirvaleShapeLayout &l) {
    // ordered_json keeps keys in the order they are first set, so moving these statements changes
    // the order in the output line.
    nlohmann::ordered_json j;
    j["file"] = tool_common::ValidUtf8(path);
    j["bytes"] = bytes.size();
    if (check.valid) {
        j["cbShape"] = l.cbShape;
        j["animated"] = (l.wFlags & CSF_ANIMATED) != 0;
        j["framesCut"] = (l.wFlags & CSF_FRAMES_CUT) != 0;
        j["steps"] = l.cSteps;
        nlohmann::ordered_json frames = nlohmann::ordered_json::array();
        for (uint16_t f = 0; f < l.cFrames; ++f) {
            const TirvaleFrameLayout &fr = l.frames[f];
            // Each inner pair starts with a string, so the JSON library builds an object from the
            // list and not an array of arrays.
            frames.push_back({{"flags", tool_common::FlagLetters(fr.wFlags)},
                              {"hotspot", {{"x", fr.xHotspot}, {"y", fr.yHotspot}}},
                              {"cx", fr.cx},
                              {"cy", fr.cy},
                              {"rate", fr.wRate}});
        }
        j["frames"] = frames;
    } else {
        j["error"] = tool_common::ValidUtf8(check.message);
    }
    j["valid"] = check.valid;
    // The kind goes by the number of frames: 0 is a hidden pointer, 1 a whole shape, 2 or more
    // animated. The animated key above is taken from the CSF_ANIMATED flag instead.
    j["kind"] = check.valid ? (l.cFrames == 0 ? "hidden pointer" : l.cFrames > 1 ? "animated" : "whole shape") : "unknown";
    return j;
}

void ShapeText(const std::string &path, size_t bytes, const ShapeCheck &check, const TirvaleShapeLayout &l) {
    std::printf("file: %s\n", Shown(path).c_str());
    std::printf("bytes: %zu\n", bytes);
    // The layout is read only after a valid check; a malformed shape gets the check's message and
    // none of its fields.
    if (check.valid) {
        std::printf("cbShape: %u\n", l.cbShape);
        std::printf("wFlags: 0x%04x%s%s\n", l.wFlags, (l.wFlags & CSF_ANIMATED) ? " (CSF_ANIMATED)" : "",
                    (l.wFlags & CSF_FRAMES_CUT) ? " (CSF_FRAMES_CUT)" : "");
        std::printf("frames: %u of %u steps\n", l.cFrames, l.cSteps);
        for (uint16_t f = 0; f < l.cFrames; ++f) {
            const TirvaleFrameLayout &fr = l.frames[f];
            std::printf("frame %u: %s %ux%u, hot spot %u,%u, rate %u jiffies\n", f, tool_common::FlagLetters(fr.wFlags),
                        fr.cx, fr.cy, fr.xHotspot, fr.yHotspot, fr.wRate);
        }
        std::printf("verdict: valid%s\n", l.cFrames == 0 ? ", hidden pointer" : "");
    } else {
        std::printf("verdict: malformed\nerror: %s\n", Shown(check.message).c_str());
    }
}

}  // namespace

int Info(const std::vector<std::string> &files, bool json) {
    // Nothing sets this back to kExitOk, so a good file after a bad one does not hide the failure.
    int status = kExitOk;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string &path = files[i];
        std::vector<uint8_t> bytes;
        std::string why;
        // ReadInput has already reported the reason on stderr; why carries the same text into the
        // JSON line. In text mode stdout gets nothing for this file.
        if (!ReadInput(path, &bytes, &why)) {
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
        const CursorFileKind kind = CursorFileKindOf(bytes.data(), bytes.size());
        if (kind == CursorFileKind::kShape) {
            // The decoded frames are not used here: DecodeShape is called for its check, and
            // TIRVALE_LocateShape for the header fields that the printers show.
            DecodedShape shape;
            ShapeCheck check;
            DecodeShape(bytes.data(), bytes.size(), &shape, &check);
            TirvaleShapeLayout layout;
            TIRVALE_LocateShape(bytes.data(), bytes.size(), &layout);
            if (json) {
                std::printf("%s\n", tool_common::JsonLine(ShapeJson(path, bytes, check, layout)).c_str());
            } else {
                // A blank line parts the text blocks; JSON output goes without, so that it stays
                // one object a line.
                if (i) std::printf("\n");
                ShapeText(path, bytes.size(), check, layout);
            }
            if (!check.valid) {
                Error(path + ": malformed whole shape");
                status = kExitFailed;
            }
            continue;
        }
        // Anything else is read as a record, whose checks say what is wrong.
        const RecordCheck check = ValidateRecord(bytes.data(), bytes.size());
        const bool neither = kind == CursorFileKind::kNeither;
        if (json) {
            InfoJson(path, bytes, check, neither);
        } else {
            if (i) std::printf("\n");
            InfoText(path, bytes.size(), check, neither);
        }
        if (!check.valid) {
            Error(path + (neither ? ": malformed record, and not a whole shape either (its first bytes are not 'TVS1')"
                                  : ": malformed record"));
            status = kExitFailed;
        }
    }
    return status;
}

}  // namespace record_tool
