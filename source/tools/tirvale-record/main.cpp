// tirvale-record: look at cursor records (.tcr files, exactly cbRecord bytes
// each) on any machine: their header and verdict, or their picture as PNG,
// as a Windows .cur file, or many of them on one contact sheet.
#include "contact_sheet.h"
#include "cur_file.h"
#include "png_file.h"
#include "record_decode.h"
#include "tirvale.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using namespace tirvale;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // unreadable or malformed input, or output not written
constexpr int kExitUsage = 2;

// No record is longer than the shared one; a bigger file is something else.
constexpr size_t kMaxRecordFile = 32768;

const char kUsage[] =
    "usage: tirvale-record COMMAND ARGS...\n"
    "\n"
    "Reads cursor records (.tcr files: the first cbRecord bytes of a captured\n"
    "CursorRecord) on any machine.\n"
    "\n"
    "commands:\n"
    "  info FILE           print the header fields, one per line, then the\n"
    "                      validation verdict and its notes and errors\n"
    "  png FILE OUT.png    decode the record and write it as an RGBA PNG\n"
    "  cur FILE OUT.cur    decode the record and write a Windows .cur file\n"
    "  sheet DIR OUT.png   put every *.tcr file of DIR, in name order, on one\n"
    "                      contact sheet (scaled up on a checkerboard, hot spot\n"
    "                      marked in red, numbered from 1 under each cell)\n"
    "  --help              show this text\n"
    "\n"
    "Inverting pixels of a cursor are drawn black with a white outline.\n"
    "\n"
    "exit status: 0 done, 1 a file could not be read or written or a record is\n"
    "malformed (sheet: written all the same, bad records crossed out),\n"
    "2 bad usage.\n";

void Error(const std::string &text) { std::fprintf(stderr, "tirvale-record: %s\n", text.c_str()); }

int Usage(const std::string &why) {
    Error(why);
    std::fputs("try 'tirvale-record --help'\n", stderr);
    return kExitUsage;
}

bool ReadRecordFile(const std::string &path, std::vector<uint8_t> *bytes) {
    bytes->clear();
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        Error(path + ": is a folder, not a record file");
        return false;
    }
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        Error("cannot open " + path + ": " + std::strerror(errno));
        return false;
    }
    bytes->resize(kMaxRecordFile + 1);
    const size_t got = std::fread(bytes->data(), 1, bytes->size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        Error("cannot read " + path);
        return false;
    }
    if (got > kMaxRecordFile) {
        Error(path + ": more than " + std::to_string(kMaxRecordFile) + " bytes, longer than any record");
        return false;
    }
    bytes->resize(got);
    return true;
}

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

void PrintMessages(const RecordCheck &check, std::FILE *to, const std::string &prefix) {
    for (const RecordMessage &m : check.messages)
        std::fprintf(to, "%s%s: %s\n", prefix.c_str(), m.severity == RecordSeverity::kError ? "error" : "note",
                     m.text.c_str());
}

const char *Verdict(const RecordCheck &check) {
    if (!check.valid) return "malformed";
    return check.truncated ? "valid, colour block truncated" : "valid";
}

int Info(const std::string &path) {
    std::vector<uint8_t> bytes;
    if (!ReadRecordFile(path, &bytes)) return kExitFailed;
    const RecordCheck check = ValidateRecord(bytes.data(), bytes.size());
    std::printf("file: %s\n", path.c_str());
    std::printf("bytes: %zu\n", bytes.size());
    if (check.headerRead) {
        const RecordHeader &h = check.header;
        std::printf("cbRecord: %u\n", h.cbRecord);
        std::printf("wFlags: 0x%04x (%s)\n", h.wFlags, FlagNames(h.wFlags).c_str());
        std::printf("xHotspot: %u\n", h.xHotspot);
        std::printf("yHotspot: %u\n", h.yHotspot);
        std::printf("cxMask: %u\n", h.cxMask);
        std::printf("cyMask: %u\n", h.cyMask);
        std::printf("cBitsMask: %u\n", h.cBitsMask);
        std::printf("cxColor: %u\n", h.cxColor);
        std::printf("cyColor: %u\n", h.cyColor);
        std::printf("cBitsColor: %u\n", h.cBitsColor);
        std::printf("cbMask: %u\n", h.cbMask);
        if (check.valid) {
            std::printf("colour bytes: %zu\n", check.colourBytes);
            std::printf("kind: %s\n", KindName(check.kind));
        }
    }
    std::printf("verdict: %s\n", Verdict(check));
    PrintMessages(check, stdout, "");
    if (!check.valid) {
        Error(path + ": malformed record");
        return kExitFailed;
    }
    return kExitOk;
}

// Decodes a record file for the commands that write one. Notes go to
// stderr, since the output file is the result.
bool DecodeFileMasks(const std::string &path, CursorMasks *masks) {
    std::vector<uint8_t> bytes;
    if (!ReadRecordFile(path, &bytes)) return false;
    RecordCheck check;
    const bool ok = DecodeRecordMasks(bytes.data(), bytes.size(), masks, &check);
    PrintMessages(check, stderr, "tirvale-record: " + path + ": ");
    if (!ok) {
        Error(path + ": malformed record, nothing written");
        return false;
    }
    if (masks->empty()) {
        Error(path + ": the record holds no image (a hidden pointer), nothing written");
        return false;
    }
    return true;
}

bool DecodeFile(const std::string &path, CursorImage *image) {
    CursorMasks masks;
    if (!DecodeFileMasks(path, &masks)) return false;
    *image = PictureOf(masks);
    return true;
}

int Png(const std::string &path, const std::string &out) {
    CursorImage image;
    if (!DecodeFile(path, &image)) return kExitFailed;
    std::string error;
    if (!WritePngFile(out.c_str(), image, &error)) {
        Error(error);
        return kExitFailed;
    }
    return kExitOk;
}

int Cur(const std::string &path, const std::string &out) {
    CursorMasks masks;
    if (!DecodeFileMasks(path, &masks)) return kExitFailed;
    std::string error;
    if (!WriteCurFile(out.c_str(), masks, &error)) {
        Error(error);
        return kExitFailed;
    }
    return kExitOk;
}

bool IsRecordName(const fs::path &path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".tcr";
}

int Sheet(const std::string &dir, const std::string &out) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        Error(dir + ": not a folder");
        return kExitFailed;
    }
    std::vector<fs::path> files;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_regular_file(typeEc) && IsRecordName(it->path())) files.push_back(it->path());
    }
    if (ec) {
        Error("cannot list " + dir + ": " + ec.message());
        return kExitFailed;
    }
    if (files.empty()) {
        Error(dir + ": no .tcr files");
        return kExitFailed;
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path &a, const fs::path &b) { return a.filename().string() < b.filename().string(); });

    std::vector<CursorImage> images(files.size());
    std::vector<SheetEntry> entries;
    bool allGood = true;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = files[i].string();
        const unsigned label = static_cast<unsigned>(i + 1);
        std::vector<uint8_t> bytes;
        RecordCheck check;
        if (!ReadRecordFile(name, &bytes) || !DecodeRecord(bytes.data(), bytes.size(), &images[i], &check)) {
            if (!check.messages.empty()) PrintMessages(check, stderr, "tirvale-record: " + name + ": ");
            std::printf("%u %s: malformed, crossed out\n", label, files[i].filename().string().c_str());
            entries.push_back({nullptr, label});
            allGood = false;
            continue;
        }
        const CursorImage &img = images[i];
        if (img.empty())
            std::printf("%u %s: hidden pointer\n", label, files[i].filename().string().c_str());
        else
            std::printf("%u %s: %ux%u, hot spot %u,%u%s\n", label, files[i].filename().string().c_str(), img.width,
                        img.height, img.xHotspot, img.yHotspot, check.truncated ? ", colour truncated" : "");
        entries.push_back({&img, label});
    }

    const CursorImage sheet = RenderContactSheet(entries);
    if (sheet.empty()) {
        Error("the sheet would be too large to draw");
        return kExitFailed;
    }
    std::string error;
    if (!WritePngFile(out.c_str(), sheet, &error)) {
        Error(error);
        return kExitFailed;
    }
    std::printf("wrote %s: %ux%u pixels, %zu cursors\n", out.c_str(), sheet.width, sheet.height, entries.size());
    return allGood ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("no command given");
    if (std::find_if(args.begin(), args.end(), [](const std::string &a) { return a == "--help" || a == "-h"; }) !=
        args.end()) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    const std::string &command = args[0];
    const size_t operands = args.size() - 1;
    if (command == "info") {
        if (operands != 1) return Usage("info takes one FILE");
        return Info(args[1]);
    }
    if (command == "png" || command == "cur" || command == "sheet") {
        if (operands != 2) return Usage(command + " takes two arguments: " +
                                        (command == "sheet" ? "DIR OUT.png" : "FILE OUT." + command));
        if (command == "png") return Png(args[1], args[2]);
        if (command == "cur") return Cur(args[1], args[2]);
        return Sheet(args[1], args[2]);
    }
    return Usage("unknown command '" + command + "'");
}
