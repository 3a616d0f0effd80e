// tirvale-record run as a user runs it, on the fixtures:
//   sheet/1-arrow-mono.tcr  16 x 16 monochrome arrow with two inverting pixels
//   sheet/2-ramp-alpha.tcr  4 x 4 colour, 32 bpp with alpha, hot spot 2,2
//   short-header.tcr        10 bytes, cut inside the header
#include "cur_file.h"
#include "png_file.h"
#include "record_decode.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace tirvale;
namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status;
    std::string out, err;
};

std::string Slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Fixture(const std::string &name) { return (fs::path(TIRVALE_RECORD_FIXTURES) / name).string(); }

class Cli : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) /
               (std::string("tirvale-record-") + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    ToolRun Tool(const std::string &args) const {
        const std::string command = std::string("'") + TIRVALE_RECORD_CLI + "' " + args + " >'" + Path("stdout") +
                                    "' 2>'" + Path("stderr") + "'";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(Path("stdout")), Slurp(Path("stderr"))};
    }

    static CursorImage Decoded(const std::string &file) {
        const std::string bytes = Slurp(file);
        CursorImage image;
        EXPECT_TRUE(DecodeRecord(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &image));
        return image;
    }

    fs::path dir_;
};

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
    EXPECT_NE(ok.out.find("\ncbRecord: 94\n"), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("\nwFlags: 0x0003 (CRF_MASK | CRF_COLOR)\n"), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("\nxHotspot: 2\n"), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("\nverdict: valid\n"), std::string::npos) << ok.out;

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
    ASSERT_EQ(expected.width, 16u);

    ASSERT_EQ(Tool("png '" + arrow + "' '" + Path("a.png") + "'").status, 0);
    CursorImage png;
    std::string error;
    ASSERT_TRUE(ReadPngFile(Path("a.png").c_str(), &png, &error)) << error;
    EXPECT_EQ(png.rgba, expected.rgba);

    ASSERT_EQ(Tool("cur '" + arrow + "' '" + Path("a.cur") + "'").status, 0);
    const std::string cur = Slurp(Path("a.cur"));
    CursorImage back;
    ASSERT_TRUE(DecodeCur(reinterpret_cast<const uint8_t *>(cur.data()), cur.size(), &back, &error)) << error;
    EXPECT_EQ(back, expected);

    const ToolRun bad = Tool("cur '" + Fixture("short-header.tcr") + "' '" + Path("b.cur") + "'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(fs::exists(Path("b.cur")));

    std::ofstream(Path("hidden.tcr"), std::ios::binary).write("\x16\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                                              "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 22);
    const ToolRun hidden = Tool("png '" + Path("hidden.tcr") + "' '" + Path("h.png") + "'");
    EXPECT_EQ(hidden.status, 1);
    EXPECT_NE(hidden.err.find("hidden pointer"), std::string::npos) << hidden.err;
}

TEST_F(Cli, SheetOfAFolder) {
    const ToolRun ok = Tool("sheet '" + Fixture("sheet") + "' '" + Path("sheet.png") + "'");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find("1 1-arrow-mono.tcr: 16x16, hot spot 0,0\n2 2-ramp-alpha.tcr: 4x4, hot spot 2,2\n"),
              std::string::npos)
        << ok.out;
    EXPECT_NE(ok.out.find("2 cursors"), std::string::npos) << ok.out;
    CursorImage sheet;
    std::string error;
    ASSERT_TRUE(ReadPngFile(Path("sheet.png").c_str(), &sheet, &error)) << error;
    EXPECT_GT(sheet.width, 2u * 16 * 8 - 1) << "two cells side by side, 16 pixels scaled by 8";

    // A bad record among good ones: the sheet is written with it crossed out,
    // and the run says so.
    const fs::path mixed = Path("mixed");
    fs::create_directories(mixed);
    fs::copy_file(Fixture("sheet/1-arrow-mono.tcr"), mixed / "a.tcr");
    fs::copy_file(Fixture("short-header.tcr"), mixed / "b.TCR");
    std::ofstream(mixed / "notes.txt") << "not a record";
    const ToolRun some = Tool("sheet '" + mixed.string() + "' '" + Path("mixed.png") + "'");
    EXPECT_EQ(some.status, 1);
    EXPECT_NE(some.out.find("2 b.TCR: malformed"), std::string::npos) << some.out;
    EXPECT_NE(some.out.find("2 cursors"), std::string::npos) << some.out;
    EXPECT_TRUE(fs::exists(Path("mixed.png")));

    fs::create_directories(Path("none"));
    EXPECT_EQ(Tool("sheet '" + Path("none") + "' '" + Path("none.png") + "'").status, 1);
}

}  // namespace
