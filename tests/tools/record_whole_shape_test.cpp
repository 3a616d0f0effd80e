// tirvale-record on whole shapes (.tcs), as tirvale-watch -o writes them:
// info, the single-frame formats, .ani of every frame, and the contact sheet
// with a cell for each frame.
#include "shape_builder.h"
#include "temp_folder.h"
#include "tool_run.h"

#include <tirvale/record/ani_file.h>
#include <tirvale/record/png_file.h>
#include <tirvale/record/shape_decode.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using record_test::BuildShape;
using record_test::ColorFrame;
using record_test::ShapeSpec;

namespace {

class WholeShape : public tool_test::ToolTest {};

// Three steps of a 40 x 36 alpha cursor (larger than a record's colour cut
// would carry at 96 x 96, small enough to be quick), each another colour.
std::vector<uint8_t> Animated() {
    ShapeSpec s;
    s.flags = CSF_ANIMATED;
    const uint32_t colors[] = {0xFFFF0000u, 0xFF00FF00u, 0x800000FFu};
    for (int i = 0; i < 3; ++i) {
        record_test::FrameSpec f = ColorFrame(40, 36, [&](uint32_t, uint32_t) { return colors[i]; });
        f.rate = static_cast<uint16_t>(10 + i);
        f.xHotspot = 3;
        f.yHotspot = static_cast<uint16_t>(4 + i);
        s.frames.push_back(f);
    }
    return BuildShape(s);
}

TEST_F(WholeShape, InfoSaysEveryFrame) {
    Write("a.tcs", Animated());
    const Run text = Tool("info " + Q("a.tcs"));
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("frames: 3 of 3 steps\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("frame 2: M+C 40x36, hot spot 3,6, rate 12 jiffies\n"), std::string::npos) << text.out;

    std::vector<uint8_t> forged = Animated();
    forged[0] ^= 0xFF;  // not the magic
    Write("forged.tcs", forged);
    const Run json = Tool("info --json " + Q("a.tcs") + " " + Q("forged.tcs"));
    EXPECT_EQ(json.status, 1);
    std::istringstream lines(json.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const nlohmann::json a = nlohmann::json::parse(line);
    EXPECT_EQ(a["valid"], true);
    EXPECT_EQ(a["animated"], true);
    ASSERT_EQ(a["frames"].size(), 3u);
    EXPECT_EQ(a["frames"][1]["hotspot"], nlohmann::json({{"x", 3}, {"y", 5}}));
    EXPECT_EQ(a["frames"][1]["rate"], 11);
    ASSERT_TRUE(std::getline(lines, line));
    const nlohmann::json bad = nlohmann::json::parse(line);
    EXPECT_EQ(bad["valid"], false);
    EXPECT_FALSE(bad["error"].get<std::string>().empty());
    EXPECT_FALSE(bad.contains("frames"));
}

// .ani keeps every frame and its rate; a format without animation takes
// frame 0 and says so.
TEST_F(WholeShape, AniOfEveryFrameAndFrameZeroElsewhere) {
    const std::vector<uint8_t> shape = Animated();
    Write("a.tcs", shape);
    const Run ani = Tool("ani " + Q("a.tcs") + " " + Q("a.ani"));
    ASSERT_EQ(ani.status, 0) << ani.err;
    tirvale::DecodedShape decoded;
    ASSERT_TRUE(tirvale::DecodeShape(shape.data(), shape.size(), &decoded));
    EXPECT_EQ(Slurp(P("a.ani")), [&] {
        const std::vector<uint8_t> expected = tirvale::EncodeAni(decoded);
        return std::string(expected.begin(), expected.end());
    }());
    EXPECT_EQ(Slurp(P("a.ani")).compare(0, 4, "RIFF"), 0);

    const Run png = Tool("png " + Q("a.tcs") + " " + Q("a.png"));
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_NE(png.err.find("3 frames: png takes frame 0"), std::string::npos) << png.err;
    tirvale::CursorImage image;
    std::string error;
    ASSERT_TRUE(tirvale::ReadPngFile(P("a.png").c_str(), &image, &error)) << error;
    const tirvale::CursorImage first = tirvale::PicturesOf(decoded).front();
    EXPECT_EQ(image.width, 40u);
    EXPECT_EQ(image.height, 36u);
    EXPECT_EQ(image.rgba, first.rgba) << "the whole first frame, uncut";
}

// The content says which kind a file is, not its name, and a file that is
// neither says so.
TEST_F(WholeShape, TheContentTellsTheKind) {
    Write("shape.tcr", Animated());
    const Run info = Tool("info " + Q("shape.tcr"));
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("frames: 3 of 3 steps\n"), std::string::npos) << info.out;
    const Run png = Tool("png " + Q("shape.tcr") + " " + Q("s.png"));
    EXPECT_EQ(png.status, 0) << png.err;

    Write("notes.txt", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'c', 'u', 'r', 's', 'o', 'r', 's', '!',
                                            '!', '!', '!', '!', '!', '!', '!', '!', '!', '\n'});
    const Run neither = Tool("info " + Q("notes.txt"));
    EXPECT_EQ(neither.status, 1);
    EXPECT_NE(neither.out.find("found: neither a cursor record nor a whole shape\n"), std::string::npos) << neither.out;
    EXPECT_NE(neither.err.find("not a whole shape either"), std::string::npos) << neither.err;
    const Run convert = Tool("cur " + Q("notes.txt") + " " + Q("n.cur"));
    EXPECT_EQ(convert.status, 1);
    EXPECT_NE(convert.err.find("neither a whole shape (its first bytes are not 'TVS1') nor a cursor record"),
              std::string::npos)
        << convert.err;
}

// Every frame has a cell; a folder where the watch wrote NNN.tcr and NNN.tcs
// is shown from the whole shape.
TEST_F(WholeShape, SheetShowsEveryFrame) {
    fs::create_directories(P("out"));
    Write("out/000.tcs", Animated());
    Write("out/000.tcr", std::vector<uint8_t>{0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Write("out/001.tcr", std::vector<uint8_t>{0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const Run run = Tool("sheet " + Q("out") + " " + Q("s.png"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("1 000.tcs: 40x36, hot spot 3,4, 3 frames\n2 001.tcr: hidden pointer\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("000.tcr"), std::string::npos) << "the record beside the whole shape is left out";
    EXPECT_NE(run.out.find(", 4 cursors"), std::string::npos) << "three frames and the hidden pointer: " << run.out;
}

}  // namespace
