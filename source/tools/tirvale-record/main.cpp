// tirvale-record: look at cursor records (.tcr files, exactly cbRecord bytes
// each) on any machine: their header and verdict, their picture as PNG, a
// Windows .cur file, the cursor as RFB, RDP or CSS would carry it, or many
// of them on one contact sheet.
#include <tirvale/record/contact_sheet.h>
#include <tirvale/record/css_cursor.h>
#include <tirvale/record/cur_file.h>
#include <tirvale/record/file_output.h>
#include <tirvale/record/png_file.h>
#include <tirvale/record/rdp_pointer.h>
#include <tirvale/record/record_decode.h>
#include <tirvale/record/rfb_cursor.h>

#include <tirvale/record.h>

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
constexpr size_t kMaxRecordFile = CURSOR_RECORD_BYTES;

const char kUsage[] =
    "usage: tirvale-record COMMAND [OPTIONS] ARGS...\n"
    "\n"
    "Reads cursor records (.tcr files: the first cbRecord bytes of a captured\n"
    "CursorRecord) on any machine.\n"
    "\n"
    "commands:\n"
    "  info [--json] FILE...     the header fields, then the validation verdict\n"
    "                            and its notes and errors; --json: one JSON\n"
    "                            object a line per file (\"error\" and \"valid\":\n"
    "                            false for one that cannot be read)\n"
    "  png FILE OUT.png          the record's picture as an RGBA PNG\n"
    "  cur FILE OUT.cur          a Windows .cur file (AND/XOR kept exactly)\n"
    "  convert --format F FILE OUT\n"
    "                            the cursor in a remote protocol's format:\n"
    "      rfb-cursor   RFB Cursor pseudo-encoding (-239) rectangle\n"
    "      rfb-alpha    RFB Cursor With Alpha (-314) rectangle, Raw, premultiplied\n"
    "      rfb-vmware   RFB VMware cursor (0x574d5664), classic AND/XOR\n"
    "      rdp-color    RDP colour pointer (24 bpp, AND/XOR), at most 32x32\n"
    "      rdp-pointer  RDP new pointer, xorBpp 32, at most 32x32\n"
    "      rdp-large    RDP large pointer, xorBpp 32, at most 384x384\n"
    "      css          a PNG for CSS cursor: url(\"OUT\") x y, scaled to fit\n"
    "                   128x128 when larger; prints the declaration\n"
    "    --pixel-format 32|16|8  RFB client pixel format: 32 bpp depth 24\n"
    "                   (red shift 16), 16 bpp 5-6-5, or 8 bpp 3-3-2 (default 32)\n"
    "    --big-endian   RFB client pixels are big-endian\n"
    "    --large96      RDP client set LARGE_POINTER_FLAG_96x96 (96x96 allowed)\n"
    "    --cache-index N  RDP pointer cache entry (default 0)\n"
    "  sheet [--scale N] [--columns N] [--labels position|name] (DIR | FILE...) OUT.png\n"
    "                            every record on one contact sheet (scaled up on\n"
    "                            a checkerboard, hot spot marked in red), in\n"
    "                            capture order (numbers in names compare as\n"
    "                            numbers); labelled by position or by the number\n"
    "                            in each file's name; split into OUT-1.png,\n"
    "                            OUT-2.png... when too large for one picture\n"
    "  --help                    show this text\n"
    "\n"
    "png, cur and convert take several files with --out-dir DIR instead of OUT:\n"
    "each FILE's output goes to DIR with the file's name and a new extension\n"
    "(two FILEs of one name are refused, before anything is written).\n"
    "\n"
    "A picture cannot invert the screen: inverting pixels are drawn black with\n"
    "a white outline (png, css, rfb-cursor, rfb-alpha, rdp-pointer, rdp-large).\n"
    "A hidden pointer gives a 0x0 RFB rectangle, the RDP system pointer\n"
    "SYSPTR_NULL, and 'cursor: none'.\n"
    "\n"
    "exit status: 0 done, 1 a file could not be read or written, a record is\n"
    "malformed or a format refused the cursor (sheet: written all the same, bad\n"
    "records crossed out), 2 bad usage.\n";

// The length of the well-formed UTF-8 sequence at text[i] (shortest form,
// no surrogates, at most U+10FFFF) with its code point in *cp, or 0.
size_t Utf8At(const std::string &text, size_t i, uint32_t *cp) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return *cp = c, 1;
    const size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (!len || i + len > text.size()) return 0;
    uint32_t v = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        const unsigned char t = static_cast<unsigned char>(text[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        v = v << 6 | (t & 0x3F);
    }
    if ((len == 3 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)))
        return 0;
    return *cp = v, len;
}

bool IsControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Text for a terminal. A file name may hold any byte, and its control
// characters (C0, DEL, C1) would be taken as commands: they, and bytes that
// are not UTF-8, are shown as \xNN.
std::string Shown(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        size_t len = Utf8At(text, i, &cp);
        if (len && !(IsControl(cp) && text[i] != '\n')) {
            out.append(text, i, len);
        } else {
            for (len = len ? len : 1; len; --len, ++i) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned char>(text[i]));
                out += esc;
            }
            continue;
        }
        i += len;
    }
    return out;
}

void Error(const std::string &text) { std::fprintf(stderr, "tirvale-record: %s\n", Shown(text).c_str()); }

int Usage(const std::string &why) {
    Error(why);
    std::fputs("try 'tirvale-record --help'\n", stderr);
    return kExitUsage;
}

// Reads a record file, or says on stderr why not (and in *why, when not
// null).
bool ReadRecordFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *why = nullptr) {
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
        std::fprintf(to, "%s%s: %s\n", Shown(prefix).c_str(), m.severity == RecordSeverity::kError ? "error" : "note",
                     Shown(m.text).c_str());
}

const char *Verdict(const RecordCheck &check) {
    if (!check.valid) return "malformed";
    return check.truncated ? "valid, colour block truncated" : "valid";
}

// A JSON string, valid UTF-8 whatever the bytes: a byte that is not part of
// UTF-8 (a name in a legacy encoding) is read as Latin-1, the likeliest
// meaning of a lone high byte, and control characters are escaped so that
// the line is also safe on a terminal.
std::string Json(const std::string &text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        size_t len = Utf8At(text, i, &cp);
        if (!len) cp = static_cast<unsigned char>(text[i]), len = 1;
        if (cp == '"' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (IsControl(cp) || (len == 1 && cp >= 0x80)) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp));
            out += esc;
        } else {
            out.append(text, i, len);
        }
        i += len;
    }
    return out + "\"";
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
    std::string j = "{\"file\":" + Json(path) + ",\"bytes\":" + std::to_string(bytes);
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
    j += ",\"kind\":" + Json(check.valid ? KindName(check.kind) : "unknown");
    for (const char *severity : {"errors", "notes"}) {
        const RecordSeverity s = std::strcmp(severity, "errors") == 0 ? RecordSeverity::kError : RecordSeverity::kNote;
        j += ",\"" + std::string(severity) + "\":[";
        bool first = true;
        for (const RecordMessage &m : check.messages) {
            if (m.severity != s) continue;
            j += (first ? "" : ",") + Json(m.text);
            first = false;
        }
        j += "]";
    }
    std::printf("%s}\n", j.c_str());
}

int Info(const std::vector<std::string> &files, bool json) {
    int status = kExitOk;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string &path = files[i];
        std::vector<uint8_t> bytes;
        std::string why;
        if (!ReadRecordFile(path, &bytes, &why)) {
            // Still a line, so that the lines pair with the files named.
            if (json) std::printf("{\"file\":%s,\"error\":%s,\"valid\":false}\n", Json(path).c_str(), Json(why).c_str());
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

// Decodes a record file for the commands that write one. Notes go to
// stderr, since the output file is the result. A hidden pointer succeeds
// with empty masks only when hiddenOk.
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

struct ConvertOptions {
    std::string format;  // png, cur, or a convert format
    RfbPixelFormat pixels;
    bool large96 = false;
    uint16_t cacheIndex = 0;
};

const char *const kFormats[] = {"rfb-cursor", "rfb-alpha", "rfb-vmware", "rdp-color", "rdp-pointer", "rdp-large", "css"};

std::string Extension(const std::string &format) {
    if (format == "png" || format == "css") return ".png";
    if (format == "cur") return ".cur";
    return format.compare(0, 3, "rfb") == 0 ? ".rfb" : ".rdp";
}

int ConvertOne(const std::string &path, const std::string &out, const ConvertOptions &o) {
    const std::string &f = o.format;
    CursorMasks masks;
    const bool hiddenOk = f != "png" && f != "cur";
    if (!DecodeFileMasks(path, &masks, hiddenOk)) return kExitFailed;
    std::string error;
    std::vector<uint8_t> bytes;
    std::string what;
    if (f == "png") {
        if (!EncodePng(PictureOf(masks), &bytes, &error)) return Error(path + ": " + error), kExitFailed;
    } else if (f == "cur") {
        bytes = EncodeCur(masks);
        if (bytes.empty()) return Error(path + ": the cursor is too large for a .cur file"), kExitFailed;
    } else if (f == "css") {
        const CssCursor css = MakeCssCursor(masks);
        if (css.image.empty()) {
            std::printf("%s: %s\n", Shown(out).c_str(), css.Declaration("").c_str());
            return kExitOk;
        }
        if (!EncodePng(css.image, &bytes, &error)) return Error(path + ": " + error), kExitFailed;
        what = css.Declaration(CssFileUrl(fs::path(out).filename().string()));
        if (css.scaled)
            what += " (scaled from " + std::to_string(masks.width) + "x" + std::to_string(masks.height) + " to " +
                    std::to_string(css.image.width) + "x" + std::to_string(css.image.height) +
                    ": browsers ignore cursors above 128x128)";
        if (css.hotspotMoved) what += " (hot spot moved inside the image)";
    } else if (f.compare(0, 3, "rfb") == 0) {
        const bool ok = f == "rfb-cursor" ? EncodeRfbCursor(masks, o.pixels, &bytes, &error)
                        : f == "rfb-alpha" ? EncodeRfbCursorWithAlpha(masks, &bytes, &error)
                                           : EncodeRfbVmwareCursor(masks, o.pixels, &bytes, &error);
        if (!ok) return Error(path + ": " + f + ": " + error), kExitFailed;
        what = std::to_string(bytes.size()) + " bytes, one rectangle" + (masks.empty() ? " (hidden pointer, 0x0)" : "");
    } else {
        const RdpPointerKind kind = f == "rdp-color"     ? RdpPointerKind::kColor
                                    : f == "rdp-pointer" ? RdpPointerKind::kNew32
                                                         : RdpPointerKind::kLarge;
        RdpPointerUpdate update;
        if (!EncodeRdpPointer(masks, kind, o.cacheIndex, o.large96, &update, &error))
            return Error(path + ": " + f + ": " + error), kExitFailed;
        bytes = update.data;
        char line[128];
        std::snprintf(line, sizeof line, "%zu bytes, messageType 0x%04x, fast-path updateCode %u%s", bytes.size(),
                      update.messageType, update.fastPathUpdateCode,
                      masks.empty() ? " (hidden pointer: SYSPTR_NULL)" : "");
        what = line;
    }
    if (!WriteFileSafely(out, bytes, &error)) return Error(error), kExitFailed;
    if (!what.empty()) std::printf("%s: %s\n", Shown(out).c_str(), what.c_str());
    return kExitOk;
}

// Compares names so that runs of digits count as numbers: 999.tcr before
// 1000.tcr, as the watch numbers its captures.
bool NaturalLess(const std::string &a, const std::string &b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            size_t is = i, js = j;  // leading zeros do not count
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            if (ie - is != je - js) return ie - is < je - js;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c) return c < 0;
            i = ie, j = je;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i, ++j;
        }
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;
}

bool IsRecordName(const fs::path &path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".tcr";
}

// The first run of digits in the name, for labels; the position without one.
unsigned NameNumber(const fs::path &path, unsigned position) {
    const std::string stem = path.stem().string();
    const size_t start = stem.find_first_of("0123456789");
    if (start == std::string::npos) return position;
    unsigned long v = 0;
    for (size_t i = start; i < stem.size() && std::isdigit(static_cast<unsigned char>(stem[i])) && v < 100000000; ++i)
        v = v * 10 + static_cast<unsigned long>(stem[i] - '0');
    return static_cast<unsigned>(v);
}

struct SheetArgs {
    SheetOptions options;
    bool nameLabels = false;
};

int Sheet(const std::vector<std::string> &inputs, const std::string &out, const SheetArgs &args) {
    std::vector<fs::path> files;
    if (inputs.size() == 1 && !IsRecordName(inputs[0])) {
        const std::string &dir = inputs[0];
        std::error_code ec;
        const fs::file_status st = fs::status(dir, ec);
        if (!fs::exists(st)) return Error(dir + ": no such folder"), kExitFailed;
        if (!fs::is_directory(st)) return Error(dir + ": not a folder (give a folder or .tcr files)"), kExitFailed;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeEc;
            if (it->is_regular_file(typeEc) && IsRecordName(it->path())) files.push_back(it->path());
        }
        if (ec) return Error("cannot list " + dir + ": " + ec.message()), kExitFailed;
        if (files.empty()) return Error(dir + ": no .tcr files"), kExitFailed;
        std::sort(files.begin(), files.end(), [](const fs::path &a, const fs::path &b) {
            return NaturalLess(a.filename().string(), b.filename().string());
        });
    } else {
        files.assign(inputs.begin(), inputs.end());  // in the order given
    }

    std::vector<CursorImage> images(files.size());
    std::vector<SheetEntry> entries;
    bool allGood = true;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string name = files[i].string();
        const unsigned label = args.nameLabels ? NameNumber(files[i], static_cast<unsigned>(i + 1))
                                               : static_cast<unsigned>(i + 1);
        std::vector<uint8_t> bytes;
        RecordCheck check;
        if (!ReadRecordFile(name, &bytes) || !DecodeRecord(bytes.data(), bytes.size(), &images[i], &check)) {
            if (!check.messages.empty()) PrintMessages(check, stderr, "tirvale-record: " + name + ": ");
            std::printf("%u %s: malformed, crossed out\n", label, Shown(files[i].filename().string()).c_str());
            entries.push_back({nullptr, label});
            allGood = false;
            continue;
        }
        const CursorImage &img = images[i];
        const std::string shown = Shown(files[i].filename().string());
        if (img.empty())
            std::printf("%u %s: hidden pointer\n", label, shown.c_str());
        else
            std::printf("%u %s: %ux%u, hot spot %u,%u%s\n", label, shown.c_str(), img.width,
                        img.height, img.xHotspot, img.yHotspot, check.truncated ? ", colour truncated" : "");
        entries.push_back({&img, label});
    }

    // Each page as many of the cursors left as fit one picture, halving
    // the count until they do: the cursors' sizes, and so the cells', differ
    // from page to page.
    const fs::path outPath(out);
    bool paged = false;
    for (size_t from = 0, page = 1; from < entries.size(); ++page) {
        size_t count = entries.size() - from;
        CursorImage sheet;
        for (;; count = (count + 1) / 2) {
            sheet = RenderContactSheet(std::vector<SheetEntry>(entries.begin() + from, entries.begin() + from + count),
                                       args.options);
            if (!sheet.empty() || count == 1) break;
        }
        if (sheet.empty()) return Error("the sheet would be too large to draw, even one cursor a page"), kExitFailed;
        paged = paged || count < entries.size();
        std::string name = out;
        if (paged)
            name = (outPath.parent_path() /
                    (outPath.stem().string() + "-" + std::to_string(page) + outPath.extension().string()))
                       .string();
        std::string error;
        if (!WritePngFile(name.c_str(), sheet, &error)) return Error(error), kExitFailed;
        std::printf("wrote %s: %ux%u pixels, %zu cursors\n", Shown(name).c_str(), sheet.width, sheet.height, count);
        from += count;
    }
    return allGood ? kExitOk : kExitFailed;
}

bool ParseUnsigned(const std::string &text, unsigned long max, unsigned long *value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *value = std::stoul(text);
    return *value <= max;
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
    const std::string command = args[0];
    ConvertOptions convert;
    SheetArgs sheet;
    bool json = false;
    std::string outDir;
    std::vector<std::string> operands;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &a = args[i];
        const bool hasValue = i + 1 < args.size();
        unsigned long v = 0;
        auto value = [&](unsigned long max, const char *what) {
            if (!hasValue || !ParseUnsigned(args[i + 1], max, &v)) {
                Usage(a + " takes " + what);
                return false;
            }
            ++i;
            return true;
        };
        if (a == "--json" && command == "info") {
            json = true;
        } else if (a == "--out-dir" && (command == "png" || command == "cur" || command == "convert")) {
            if (!hasValue) return Usage("--out-dir takes a folder");
            outDir = args[++i];
        } else if (a == "--format" && command == "convert") {
            if (!hasValue) return Usage("--format takes a format name");
            convert.format = args[++i];
        } else if (a == "--pixel-format" && command == "convert") {
            if (!hasValue) return Usage("--pixel-format takes 32, 16 or 8");
            const std::string p = args[++i];
            RfbPixelFormat &f = convert.pixels;
            if (p == "16") {
                f.bitsPerPixel = 16, f.depth = 16, f.redMax = 31, f.greenMax = 63, f.blueMax = 31;
                f.redShift = 11, f.greenShift = 5, f.blueShift = 0;
            } else if (p == "8") {
                f.bitsPerPixel = 8, f.depth = 8, f.redMax = 7, f.greenMax = 7, f.blueMax = 3;
                f.redShift = 0, f.greenShift = 3, f.blueShift = 6;
            } else if (p != "32") {
                return Usage("--pixel-format takes 32, 16 or 8, not '" + p + "'");
            }
        } else if (a == "--big-endian" && command == "convert") {
            convert.pixels.bigEndian = true;
        } else if (a == "--large96" && command == "convert") {
            convert.large96 = true;
        } else if (a == "--cache-index" && command == "convert") {
            if (!value(0xFFFF, "a cache index from 0 to 65535")) return kExitUsage;
            convert.cacheIndex = static_cast<uint16_t>(v);
        } else if (a == "--scale" && command == "sheet") {
            if (!value(16, "a whole scale from 1 to 16")) return kExitUsage;
            if (v == 0) return Usage("--scale takes a whole scale from 1 to 16");
            sheet.options.scale = static_cast<unsigned>(v);
        } else if (a == "--columns" && command == "sheet") {
            if (!value(100000, "a number of columns")) return kExitUsage;
            if (v == 0) return Usage("--columns takes 1 or more");
            sheet.options.columns = static_cast<unsigned>(v);
        } else if (a == "--labels" && command == "sheet") {
            if (!hasValue || (args[i + 1] != "position" && args[i + 1] != "name"))
                return Usage("--labels takes position or name");
            sheet.nameLabels = args[++i] == "name";
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return Usage("unknown option '" + a + "' for " + command);
        } else {
            operands.push_back(a);
        }
    }

    if (command == "info") {
        if (operands.empty()) return Usage("info takes one FILE or more");
        return Info(operands, json);
    }
    if (command == "png" || command == "cur" || command == "convert") {
        if (command == "convert") {
            if (convert.format.empty()) return Usage("convert needs --format");
            if (std::find(std::begin(kFormats), std::end(kFormats), convert.format) == std::end(kFormats))
                return Usage("unknown format '" + convert.format + "'");
        } else {
            convert.format = command;
        }
        if (outDir.empty()) {
            if (operands.size() != 2)
                return Usage(command + " takes two arguments: FILE OUT" + Extension(convert.format) +
                             " (or --out-dir DIR FILE...)");
            return ConvertOne(operands[0], operands[1], convert);
        }
        if (operands.empty()) return Usage(command + " --out-dir DIR takes one FILE or more");
        std::error_code ec;
        if (!fs::is_directory(outDir, ec)) return Error(outDir + ": no such folder"), kExitFailed;
        // Two inputs of one name would write one output, the second over the
        // first: refuse before anything is written.
        std::vector<std::string> outs;
        for (size_t i = 0; i < operands.size(); ++i) {
            outs.push_back(
                (fs::path(outDir) / fs::path(operands[i]).filename().replace_extension(Extension(convert.format)))
                    .string());
            const auto same = std::find(outs.begin(), outs.end() - 1, outs.back());
            if (same != outs.end() - 1)
                return Usage(operands[static_cast<size_t>(same - outs.begin())] + " and " + operands[i] +
                             " would both be written to " + outs.back() + "; nothing written");
        }
        int status = kExitOk;
        for (size_t i = 0; i < operands.size(); ++i)
            if (ConvertOne(operands[i], outs[i], convert) != kExitOk) status = kExitFailed;
        return status;
    }
    if (command == "sheet") {
        if (operands.size() < 2) return Usage("sheet takes DIR OUT.png, or FILE... OUT.png");
        const std::string out = operands.back();
        operands.pop_back();
        return Sheet(operands, out, sheet);
    }
    return Usage("unknown command '" + command + "'");
}
