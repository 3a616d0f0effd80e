// tirvale-record run as a user runs it, on the fixtures:
//   sheet/1-arrow-mono.tcr  16 x 16 monochrome arrow with two inverting pixels
//   sheet/2-ramp-alpha.tcr  4 x 4 colour, 32 bpp with alpha, hot spot 2,2
//   short-header.tcr        10 bytes, cut inside the header
#include "alpha_cursor_pixels.h"
#include "temp_folder.h"
#include "tool_run.h"
#include <tirvale/record/cur_file.h>
#include <tirvale/record/png_file.h>
#include "record_builder.h"
#include <tirvale/record/record_decode.h>

#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace tirvale;
namespace fs = std::filesystem;

namespace {

using tool_test::ToolRun;

using record_test::Slurp;

// The folder is fixed when the test is compiled, so the result doesn't depend on where the tool
// runs. The path comes back without quotes; callers add them when they put it on a command line.
std::string Fixture(const std::string &name) { return (fs::path(TIRVALE_RECORD_FIXTURES) / name).string(); }

// GoogleTest makes a new object for each test, so each test gets a folder of its own and may reuse
// names such as a.cur. The tool's output of the latest run is also left there, in files named
// stdout and stderr, which some cases read again.
class Cli : public testing::Test {
protected:
    // With an empty dir_, Path would return bare relative names and the tests would write into the
    // working directory. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    // args is one command-line string, not a list, so the tests put single quotes round the paths
    // in it.
    ToolRun Tool(const std::string &args) const { return tool_test::RunRecordTool(args, dir_); }

    // The check is an EXPECT because a fatal ASSERT can't be used in a function that returns a
    // value. After a failed decode the caller still gets an image, so it should check a known
    // field before relying on the rest.
    static CursorImage Decoded(const std::string &file) {
        const std::string bytes = Slurp(file);
        CursorImage image;
        EXPECT_TRUE(DecodeRecord(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &image));
        return image;
    }

    // Must stay above dir_, which is bound to this object's path: members are initialised in the
    // order of their declaration.
    record_test::TempFolder folder_;
    const fs::path &dir_ = folder_.path();
};

// The exit codes that all the tests here rely on: 0 for success, 1 when an input or output fails,
// 2 for a command line that the tool can't take.
TEST_F(Cli, UsageAndExitCodes) {
    const ToolRun help = Tool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: tirvale-record"), std::string::npos);
    EXPECT_EQ(Tool("").status, 2);
    EXPECT_EQ(Tool("frobnicate x").status, 2);
    const ToolRun missingOperand = Tool("png " + Fixture("sheet/1-arrow-mono.tcr"));
    EXPECT_EQ(missingOperand.status, 2);
    EXPECT_NE(missingOperand.err.find("png takes two arguments"), std::string::npos);
}

TEST_F(Cli, InfoPrintsFieldsAndVerdict) {
    const ToolRun ok = Tool("info '" + Fixture("sheet/2-ramp-alpha.tcr") + "'");
    EXPECT_EQ(ok.status, 0) << ok.err;
    // 94 is the 22-byte header, 8 bytes of mask (four rows of 4 bits, each padded to 2 bytes) and
    // 64 bytes of colour (4 x 4 x 4). The newlines on both sides make the search match a whole
    // line, so 940 wouldn't pass.
    EXPECT_NE(ok.out.find("\ncbRecord: 94\n"), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("\nwFlags: 0x0003 (CRF_MASK | CRF_COLOR)\n"), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("\nxHotspot: 2\n"), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("\nverdict: valid\n"), std::string::npos) << ok.out;

    // For a malformed record the verdict is still the command's normal output on stdout; the
    // failure is told a second time on stderr and by the exit code.
    const ToolRun bad = Tool("info '" + Fixture("short-header.tcr") + "'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("verdict: malformed\nerror: record is 10 bytes, shorter than its 22-byte header\n"),
              std::string::npos)
        << bad.out;
    EXPECT_NE(bad.err.find("malformed record"), std::string::npos);

    const ToolRun missing = Tool("info '" + Path("nothing.tcr") + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
}

TEST_F(Cli, PngAndCurHoldTheDecodedImage) {
    const std::string arrow = Fixture("sheet/1-arrow-mono.tcr");
    const CursorImage expected = Decoded(arrow);
    // Stops here if the fixture didn't decode, since the comparisons below would then be made
    // against a meaningless image.
    ASSERT_EQ(expected.width, 16u);

    ASSERT_EQ(Tool("png '" + arrow + "' '" + Path("a.png") + "'").status, 0);
    CursorImage png;
    std::string error;
    ASSERT_TRUE(ReadPngFile(Path("a.png").c_str(), &png, &error)) << error;
    // Only the pixels are compared for the PNG, while the .cur below must give back the whole
    // CursorImage.
    EXPECT_EQ(png.rgba, expected.rgba);

    ASSERT_EQ(Tool("cur '" + arrow + "' '" + Path("a.cur") + "'").status, 0);
    const std::string cur = Slurp(Path("a.cur"));
    CursorImage back;
    ASSERT_TRUE(DecodeCur(reinterpret_cast<const uint8_t *>(cur.data()), cur.size(), &back, &error)) << error;
    EXPECT_EQ(back, expected);

    const ToolRun bad = Tool("cur '" + Fixture("short-header.tcr") + "' '" + Path("b.cur") + "'");
    EXPECT_EQ(bad.status, 1);
    // A record that can't be decoded must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(Path("b.cur")));

    // A header with no bitmaps after it, which must be reported as a hidden pointer. The length is
    // passed because the literal holds zero bytes, at which a C string would end. The temporary
    // stream closes at the end of the statement, so the file is complete before the tool runs.
    std::ofstream(Path("hidden.tcr"), std::ios::binary).write("\x16\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                                              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 22);
    const ToolRun hidden = Tool("png '" + Path("hidden.tcr") + "' '" + Path("h.png") + "'");
    EXPECT_EQ(hidden.status, 1);
    EXPECT_NE(hidden.err.find("hidden pointer"), std::string::npos) << hidden.err;
}

TEST_F(Cli, SheetOfAFolder) {
    const ToolRun ok = Tool("sheet '" + Fixture("sheet") + "' '" + Path("sheet.png") + "'");
    EXPECT_EQ(ok.status, 0) << ok.err;
    // One search string covers both lines, so it checks their order and that nothing is printed
    // between them.
    EXPECT_NE(ok.out.find("1 1-arrow-mono.tcr: 16x16, hot spot 0,0\n2 2-ramp-alpha.tcr: 4x4, hot spot 2,2\n"),
              std::string::npos)
        << ok.out;
    EXPECT_NE(ok.out.find("2 cursors"), std::string::npos) << ok.out;
    CursorImage sheet;
    std::string error;
    ASSERT_TRUE(ReadPngFile(Path("sheet.png").c_str(), &sheet, &error)) << error;
    // Greater than 255 means at least 256, the two cells alone; borders or gaps may make the sheet
    // wider.
    EXPECT_GT(sheet.width, 2u * 16 * 8 - 1) << "two cells side by side, 16 pixels scaled by 8";

    // A bad record among good ones: the sheet is written with it crossed out,
    // and the run says so.
    const fs::path mixed = Path("mixed");
    fs::create_directories(mixed);
    fs::copy_file(Fixture("sheet/1-arrow-mono.tcr"), mixed / "a.tcr");
    // The upper-case extension must count as a record too, while notes.txt must not: the total
    // below is 2 cursors, with the malformed one included.
    fs::copy_file(Fixture("short-header.tcr"), mixed / "b.TCR");
    std::ofstream(mixed / "notes.txt") << "not a record";
    const ToolRun some = Tool("sheet '" + mixed.string() + "' '" + Path("mixed.png") + "'");
    EXPECT_EQ(some.status, 1);
    EXPECT_NE(some.out.find("2 b.TCR: malformed"), std::string::npos) << some.out;
    EXPECT_NE(some.out.find("2 cursors"), std::string::npos) << some.out;
    EXPECT_TRUE(fs::exists(Path("mixed.png")));

    // The folder exists but holds no records, which is a failure and not an empty sheet.
    fs::create_directories(Path("none"));
    EXPECT_EQ(Tool("sheet '" + Path("none") + "' '" + Path("none.png") + "'").status, 1);
}

}  // namespace

namespace {

using record_test::Bits;
using record_test::Build;
using record_test::RecordSpec;

// The stream is a temporary, so the file is flushed and closed on return and a command may read it
// at once.
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

// A monochrome record whose picture differs with n, so every file is a shape.
std::vector<uint8_t> Numbered(unsigned n, uint16_t xHotspot = 0) {
    RecordSpec s;
    s.flags = 1;
    s.xHotspot = xHotspot;
    s.cxMask = 16;
    // Without a colour bitmap the mask holds the AND rows and then the XOR rows, so two mask rows
    // make a picture one pixel high: 16x1.
    s.cyMask = 2;
    std::string andRow(16, '0'), xorRow(16, '0');
    // Bit b of n becomes column b, lowest bit leftmost: 999 gives 1110011111000000. Numbers below
    // 65536 therefore all give different pictures.
    for (int b = 0; b < 16; ++b) xorRow[b] = (n >> b) & 1 ? '1' : '0';
    s.mask = Bits({andRow, xorRow});
    return Build(s);
}

// A 96 x 96 colour record with alpha, whole: too large for the plain RDP
// pointers and for CSS.
std::vector<uint8_t> Large96() {
    RecordSpec s;
    s.flags = 3;
    // The last column of a 96-pixel row, so the hot spot is at the edge but still inside the
    // image.
    s.xHotspot = 95;
    s.yHotspot = 40;
    s.cxMask = s.cxColor = 96;
    s.cyMask = s.cyColor = 64;  // whole within the capture's read limit
    s.cBitsColor = 32;
    // 96 one-bit pixels take 12 bytes, already an even number, so the rows need no padding. With a
    // colour bitmap present the mask isn't doubled: it has 64 rows, like the colour.
    s.mask.assign(12 * 64, 0);
    s.color.assign(96 * 64 * 4, 200);
    return Build(s);
}

// Each fault found by running the tool as a user would, with what it must
// now do. Files are made in the test's folder before the command runs.
TEST_F(Cli, Faults) {
    const std::string arrow = "'" + Fixture("sheet/1-arrow-mono.tcr") + "'";
    // On Linux, a write to /dev/full fails for lack of space. A tool that cleaned up by deleting
    // its output, or replaced it by renaming, would destroy the link; linkSurvives checks for
    // that.
    fs::create_symlink("/dev/full", Path("full"));
    WriteBytes(Path("hot-outside.tcr"), Numbered(1, 40));
    WriteBytes(Path("large.tcr"), Large96());
    RecordSpec big;  // 200 x 200 monochrome, all black
    big.flags = 1;
    big.xHotspot = 100;
    big.yHotspot = 50;
    big.cxMask = 200;
    // Twice the picture's height, for the AND half and the XOR half.
    big.cyMask = 400;
    // A row of 200 bits is 25 bytes, rounded up to 26 because mask rows are padded to 16 bits.
    big.mask.assign(26 * 400, 0);
    WriteBytes(Path("big.tcr"), Build(big));
    // The names tell number order from text order: as text, 1000 would come before 999.
    fs::create_directories(Path("order"));
    WriteBytes(Path("order/999.tcr"), Numbered(999));
    WriteBytes(Path("order/1000.tcr"), Numbered(1000));
    WriteBytes(Path("order/0998.tcr"), Numbered(998));

    struct Case {
        const char *name;
        std::string args;
        int status;
        const char *out;  // must appear in stdout, when not null
        std::string err;  // must appear in stderr, when not empty
        // Runs after the other checks and before the next command, so it can still read this run's
        // stdout and stderr files. May be empty.
        std::function<void()> after;
    };
    auto linkSurvives = [&] {
        // symlink_status looks at the link itself, where status would follow it to the device.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("full"))));
        EXPECT_EQ(fs::read_symlink(Path("full")), "/dev/full");
    };
    // The cases run in this order in one folder, and files written by one stay there for those
    // after it.
    const Case cases[] = {
        {"png into a link to /dev/full keeps the link", "png " + arrow + " '" + Path("full") + "'", 1, nullptr,
         "No space left on device", linkSurvives},
        {"cur into a link to /dev/full keeps the link", "cur " + arrow + " '" + Path("full") + "'", 1, nullptr,
         "No space left on device", linkSurvives},
        {"cur errors say why", "cur " + arrow + " '" + Path("nowhere/x.cur") + "'", 1, nullptr,
         "cannot create " + Path("nowhere/x.cur") + ": no folder", nullptr},
        {"sheet in capture order, 999 before 1000",
         "sheet '" + Path("order") + "' '" + Path("o.png") + "'", 0, "1 0998.tcr: 16x1, hot spot 0,0\n2 999.tcr",
         "", nullptr},
        {"sheet labels with the numbers in the names", "sheet --labels name '" + Path("order") + "' '" + Path("n.png") + "'",
         0, "998 0998.tcr: 16x1, hot spot 0,0\n999 999.tcr: 16x1, hot spot 0,0\n1000 1000.tcr", "", nullptr},
        {"sheet of a missing folder", "sheet '" + Path("missing") + "' '" + Path("m.png") + "'", 1, nullptr,
         "missing: no such folder", nullptr},
        {"info marks an absent bitmap's sizes unused", "info " + arrow, 0,
         "cxColor: 0 (unused: CRF_COLOR clear)\ncyColor: 0 (unused: CRF_COLOR clear)", "", nullptr},
        {"a hot spot outside the image gets a note", "info '" + Path("hot-outside.tcr") + "'", 0,
         "note: hot spot 40,0 lies outside the 16x1 image", "", nullptr},
        {"info --json, one object a file, an absent bitmap null",
         "info --json " + arrow + " '" + Fixture("short-header.tcr") + "'", 1,
         "\"mask\":{\"cx\":16,\"cy\":32,\"bits\":1,\"cb\":64},\"colour\":null,",
         "short-header.tcr: malformed record", nullptr},
        {"RDP refuses a pointer above its limit, and says which", "convert --format rdp-color '" + Path("large.tcr") +
         "' '" + Path("l.rdp") + "'", 1, nullptr, "above this pointer's 32x32; 96x96 needs the client's LARGE_POINTER_FLAG_96x96",
         [&] { EXPECT_FALSE(fs::exists(Path("l.rdp"))); }},
        {"RDP takes 96x96 when the client allows it", "convert --format rdp-color --large96 '" + Path("large.tcr") +
         "' '" + Path("l.rdp") + "'", 0, "messageType 0x0006", "", nullptr},
        {"RFB refuses a hot spot it cannot place", "convert --format rfb-cursor '" + Path("hot-outside.tcr") + "' '" +
         Path("h.rfb") + "'", 1, nullptr, "lies outside the 16x1 image", nullptr},
        {"CSS scales a cursor above 128x128 down, hot spot and all", "convert --format css '" + Path("big.tcr") +
         "' '" + Path("c.png") + "'", 0, "c.png: cursor: url(c.png) 64 32, auto;\n",
         "c.png: scaled from 200x200 to 128x128",
         [&] {
             EXPECT_EQ(Slurp(Path("stdout")).find("scaled"), std::string::npos)
                 << "stdout holds the declaration alone, for a style sheet";
             CursorImage png;
             std::string error;
             // Inside a lambda a failed ASSERT leaves only the lambda; the remaining cases still
             // run.
             ASSERT_TRUE(ReadPngFile(Path("c.png").c_str(), &png, &error)) << error;
             // The 200-pixel side is scaled by 128/200 = 0.64, which also takes the hot spot from
             // 100,50 to the 64,32 in the declaration.
             EXPECT_EQ(png.width, 128u);
             EXPECT_EQ(png.height, 128u);
         }},
        {"several files at once", "convert --format rfb-alpha --out-dir '" + Path("order") + "' '" + Path("order/999.tcr") +
         "' '" + Path("order/1000.tcr") + "'", 0, "1000.rfb: ", "",
         [&] { EXPECT_TRUE(fs::exists(Path("order/999.rfb"))); }},
        {"an unknown format", "convert --format vnc " + arrow + " x", 2, nullptr, "unknown format 'vnc'", nullptr},
        {"--format=F is --format F", "convert --format=css " + arrow + " '" + Path("eq.png") + "'", 0,
         "cursor: url(eq.png) 0 0, auto;", "", nullptr},
        {"a usage error is a line and a hint", "sheet --scale 0 " + arrow + " x.png", 2, nullptr,
         "tirvale-record: --scale: takes a whole scale from 1 to 16, not '0'\ntry 'tirvale-record --help'\n",
         [&] {
             const std::string err = Slurp(Path("stderr"));
             // The search for the message can't notice text that follows it; counting the newlines
             // does.
             EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << "the usage text follows an error";
         }},
    };
    for (const Case &c : cases) {
        // Adds the case's name to any failure below, including those in after.
        SCOPED_TRACE(c.name);
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.out) {
            EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        }
        if (!c.err.empty()) {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        }
        if (c.after) c.after();
    }
}

// A .cur is a cursor: a monochrome cursor keeps each pixel's AND bit and
// XOR colour (inverting pixels invert), with no alpha to override the mask.
TEST_F(Cli, CurKeepsAndXor) {
    const std::string arrow = Fixture("sheet/1-arrow-mono.tcr");
    ASSERT_EQ(Tool("cur '" + arrow + "' '" + Path("a.cur") + "'").status, 0);
    const std::string file = Slurp(Path("a.cur"));
    const std::string record = Slurp(arrow);
    CursorMasks fromCur, fromRecord;
    std::string error;
    ASSERT_TRUE(DecodeCurMasks(reinterpret_cast<const uint8_t *>(file.data()), file.size(), &fromCur, &error)) << error;
    ASSERT_TRUE(DecodeRecordMasks(reinterpret_cast<const uint8_t *>(record.data()), record.size(), &fromRecord));
    EXPECT_FALSE(fromCur.alpha);
    // The masks are compared apart from the colours because RGBA alone can't say that a pixel
    // inverts what is under it.
    EXPECT_EQ(fromCur.andMask, fromRecord.andMask);
    EXPECT_EQ(fromCur.rgba, fromRecord.rgba);
    size_t inverting = 0;
    for (uint32_t y = 0; y < fromCur.height; ++y)
        for (uint32_t x = 0; x < fromCur.width; ++x) inverting += fromCur.xors(x, y);
    // A number known from the fixture: the comparisons above would also hold if both decoders lost
    // the inverting pixels.
    EXPECT_EQ(inverting, 2u) << "the arrow's two inverting pixels";
}

// Past about 2,900 cursors one sheet exceeds what a picture may hold: the
// sheet is split into pages instead of failing after printing every line.
TEST_F(Cli, SheetPagesWhenTooLarge) {
    fs::create_directories(Path("many"));
    const unsigned count = 3000;
    for (unsigned i = 0; i < count; ++i) {
        char name[16];
        // Padding to three digits gives 000 to 999 and then 1000 to 2999, so the names sort
        // differently as text and as numbers.
        std::snprintf(name, sizeof name, "%03u.tcr", i);
        WriteBytes((fs::path(Path("many")) / name).string(), Numbered(i));
    }
    const ToolRun run = Tool("sheet '" + Path("many") + "' '" + Path("s.png") + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote " + Path("s-1.png")), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("wrote " + Path("s-2.png")), std::string::npos);
    // Once split, the sheet exists only as numbered pages; the name asked for isn't written.
    EXPECT_FALSE(fs::exists(Path("s.png")));
    // Files count from 0 and labels from 1, so 2999.tcr is number 3000: the numbering runs on
    // across the pages.
    EXPECT_NE(run.out.find("3000 2999.tcr"), std::string::npos) << "the last in capture order";
}

// The alpha convention, end to end: cursor_window's alpha cursor is a
// straight-alpha ARGB DIB; the capture stores its bytes as they are; the
// PNG must show each pixel's colour and alpha as the fixture meant them.
TEST_F(Cli, AlphaCursorPixelsReachThePngUnchanged) {
    const int size = 32;
    RecordSpec s;
    s.flags = 3;
    s.cxMask = s.cxColor = size;
    s.cyMask = s.cyColor = size;
    s.cBitsColor = 32;
    // A set mask bit leaves the screen showing, so the mask starts fully transparent and is
    // cleared below wherever the picture has a pixel.
    std::vector<std::string> maskRows(size, std::string(size, '1'));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint32_t argb = alpha_cursor::Argb(size, x, y);
            // Lowest byte first, which stores the pixel as B, G, R, A, the byte order of a 32-bit
            // DIB.
            for (int k = 0; k < 4; ++k) s.color.push_back(static_cast<uint8_t>(argb >> (8 * k)));
            if (argb) maskRows[y][x] = '0';
        }
    s.mask = Bits(maskRows);
    WriteBytes(Path("color32.tcr"), Build(s));
    ASSERT_EQ(Tool("png '" + Path("color32.tcr") + "' '" + Path("c.png") + "'").status, 0);
    CursorImage png;
    std::string error;
    ASSERT_TRUE(ReadPngFile(Path("c.png").c_str(), &png, &error)) << error;
    int checked = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint32_t argb = alpha_cursor::Argb(size, x, y);
            const uint8_t *p = png.pixel(x, y);
            // The decoded image holds R, G, B, A, so red and blue change places compared with the
            // record's bytes.
            const uint8_t want[4] = {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                                     static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 24)};
            // Fatal, so that a wrong conversion reports one pixel and not up to 1024. The casts to
            // int print the bytes as numbers and not as characters.
            ASSERT_EQ(std::memcmp(p, want, 4), 0) << x << "," << y << ": " << int(p[0]) << "," << int(p[1]) << ","
                                                  << int(p[2]) << "," << int(p[3]);
            checked += argb != 0;
        }
    // More than 500 of the 1024 pixels must be non-zero; a blank pattern would match itself and
    // prove nothing.
    EXPECT_GT(checked, 500);
    // One pixel spelled out: (26,16) has alpha 96 + 26*159/31 = 229 and red
    // 255*16/31 = 131; premultiplied twice it would read 117.
    EXPECT_EQ(png.pixel(26, 16)[3], 229);
    // Literal values, because the loop above takes its expectations from the same function that
    // filled the record and would agree with it even if the pattern changed.
    EXPECT_EQ(png.pixel(26, 16)[0], 131);
}

}  // namespace
