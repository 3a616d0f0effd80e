/*
 * Draws cursors on one or more contact sheets and prints a line about each file. SheetFiles
 * settles which files to take and in what order, then Sheet decodes them into pictures and makes a
 * list of entries that point at those pictures. The last loop cuts that list into pages, renders
 * them and writes them as PNG. A file that does not decode keeps its place as a crossed-out cell,
 * and the sheet is still written, but the exit status tells of it.
 */
#include "commands.h"
#include "record_input.h"
#include "terminal_text.h"

#include <tirvale/record/png_file.h>
#include <tirvale/record/shape_decode.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;
using namespace tirvale;

namespace record_tool {

namespace {

// Compares names so that runs of digits count as numbers: 999.tcr before
// 1000.tcr, as the watch numbers its captures.
bool NaturalLess(const std::string &a, const std::string &b) {
    // i and j move apart when runs of digits differ in length, as in 007 and 7, so the two names
    // need an index each.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            size_t is = i, js = j;  // leading zeros do not count
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            // Without leading zeros the longer run is the larger number, and runs of one length
            // compare as text. No number is built, so a long run cannot overflow.
            if (ie - is != je - js) return ie - is < je - js;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c) return c < 0;
            i = ie, j = je;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i, ++j;
        }
    }
    // One name is used up: the one with less left comes first. Names that still tie, such as
    // 007.tcr and 7.tcr, are put in order by plain comparison, so different names never count as
    // equal.
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;
}

// The first run of digits in the name, for labels; the position without one.
unsigned NameNumber(const fs::path &path, unsigned position) {
    const std::string stem = path.stem().string();
    const size_t start = stem.find_first_of("0123456789");
    if (start == std::string::npos) return position;
    unsigned long v = 0;
    // The bound stops the number at nine digits: 99999999 may take one more, which gives at most
    // 999999999 and fits a 32-bit unsigned. Further digits are left out.
    for (size_t i = start; i < stem.size() && std::isdigit(static_cast<unsigned char>(stem[i])) && v < 100000000; ++i)
        v = v * 10 + static_cast<unsigned long>(stem[i] - '0');
    return static_cast<unsigned>(v);
}

// The cursor files of a folder in capture order, or the files as given. A
// watch writes NNN.tcs beside NNN.tcr when it has the whole shape: the
// sheet takes the whole one.
bool SheetFiles(const std::vector<std::string> &inputs, std::vector<fs::path> *files) {
    // A single input is taken as a folder unless it is named .tcr or .tcs. Several inputs are
    // files and keep the order given, without sorting and without dropping a .tcr that has a .tcs
    // beside it.
    if (inputs.size() != 1 || IsCursorFileName(inputs[0])) {
        files->assign(inputs.begin(), inputs.end());
        return true;
    }
    const std::string &dir = inputs[0];
    std::error_code ec;
    const fs::file_status st = fs::status(dir, ec);
    if (!fs::exists(st)) return Error(dir + ": no such folder"), false;
    if (!fs::is_directory(st)) return Error(dir + ": not a folder (give a folder or .tcr and .tcs files)"), false;
    std::vector<fs::path> found;
    // The error_code forms report a failed listing through ec instead of throwing, and ec is
    // looked at after the loop. typeEc is separate, so an entry whose type cannot be read is
    // passed over without ending the listing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_regular_file(typeEc) && IsCursorFileName(it->path())) found.push_back(it->path());
    }
    if (ec) return Error("cannot list " + dir + ": " + ec.message()), false;
    // This needs the complete list, since a folder is read in no set order and 012.tcs may come
    // after 012.tcr. The .tcr is then left out and the .tcs kept.
    for (const fs::path &p : found) {
        const bool wholeBeside = !IsShapeName(p) && std::any_of(found.begin(), found.end(), [&](const fs::path &q) {
            return IsShapeName(q) && q.stem() == p.stem();
        });
        if (!wholeBeside) files->push_back(p);
    }
    if (files->empty()) return Error(dir + ": no .tcr or .tcs files"), false;
    std::sort(files->begin(), files->end(), [](const fs::path &a, const fs::path &b) {
        return NaturalLess(a.filename().string(), b.filename().string());
    });
    return true;
}

}  // namespace

int Sheet(const std::vector<std::string> &inputs, const std::string &out, const SheetArgs &args) {
    std::vector<fs::path> files;
    if (!SheetFiles(inputs, &files)) return kExitFailed;

    // Every frame of each file gets a cell; the pictures stay where they
    // are while the entries point at them.
    std::vector<std::vector<CursorImage>> images(files.size());
    std::vector<SheetEntry> entries;
    bool allGood = true;
    for (size_t i = 0; i < files.size(); ++i) {
        // Positions count files from 1, not cells, so the frames of an animated cursor share a
        // label, and a bad file uses up its number too.
        const unsigned label = args.nameLabels ? NameNumber(files[i], static_cast<unsigned>(i + 1))
                                               : static_cast<unsigned>(i + 1);
        const std::string shown = Shown(files[i].filename().string());
        CursorFile input;
        if (!DecodeInput(files[i].string(), &input)) {
            std::printf("%u %s: malformed, crossed out\n", label, shown.c_str());
            // A null picture stands for the crossed-out cell.
            entries.push_back({nullptr, label});
            allGood = false;
            continue;
        }
        images[i] = PicturesOf(input.shape);
        if (images[i].empty()) {
            // Static, because the entry keeps a pointer to it that is used after this loop has
            // ended.
            static const CursorImage kHidden;
            std::printf("%u %s: hidden pointer\n", label, shown.c_str());
            entries.push_back({&kHidden, label});
            continue;
        }
        const CursorImage &first = images[i].front();
        const size_t frames = images[i].size();
        std::printf("%u %s: %ux%u, hot spot %u,%u%s", label, shown.c_str(), first.width, first.height,
                    first.xHotspot, first.yHotspot, input.recordCheck.truncated ? ", colour truncated" : "");
        if (frames > 1)
            std::printf(", %zu frames%s", frames, input.shape.framesCut ? " (the cursor has more: cut)" : "");
        std::printf("\n");
        // The frame number is given just for cursors with several frames; -1 marks a single one.
        for (size_t f = 0; f < frames; ++f)
            entries.push_back({&images[i][f], label, frames > 1 ? static_cast<int>(f) : -1});
    }

    // Each page as many of the cursors left as fit one picture, halving
    // the count until they do: the cursors' sizes, and so the cells', differ
    // from page to page.
    const fs::path outPath(out);
    bool paged = false;
    for (size_t from = 0, page = 1; from < entries.size(); ++page) {
        size_t count = entries.size() - from;
        CursorImage sheet;
        // An empty picture means that the cells did not fit. Five entries are tried as 5, 3, 2 and
        // 1; rounding up keeps the count from reaching 0, and at 1 the loop gives up.
        for (;; count = (count + 1) / 2) {
            sheet = RenderContactSheet(std::vector<SheetEntry>(entries.begin() + from, entries.begin() + from + count),
                                       args.options);
            if (!sheet.empty() || count == 1) break;
        }
        if (sheet.empty()) return Error("the sheet would be too large to draw, even one cursor a page"), kExitFailed;
        // Set on the first page if that does not hold everything, and it stays set, so the last
        // page is numbered like the others. A sheet that fits one page keeps the name OUT.
        paged = paged || count < entries.size();
        std::string name = out;
        if (paged)
            name = (outPath.parent_path() /
                    (outPath.stem().string() + "-" + std::to_string(page) + outPath.extension().string()))
                       .string();
        std::string error;
        // A failure here ends the run, and pages written before it stay on disk.
        if (!WritePngFile(name.c_str(), sheet, &error)) return Error(error), kExitFailed;
        std::printf("wrote %s: %ux%u pixels, %zu cursors\n", Shown(name).c_str(), sheet.width, sheet.height, count);
        from += count;
    }
    return allGood ? kExitOk : kExitFailed;
}

}  // namespace record_tool
