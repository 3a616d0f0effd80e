// tirvale-record run as a user runs it, on what users' files hold: any
// byte in a name, files that cannot be read, cursors of mixed sizes on one
// sheet, names a style sheet must quote, two inputs of one name.
#include "record_builder.h"
#include "temp_folder.h"
#include "tool_run.h"
#include "watch_json.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cctype>


#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

using record_test::Build;
using record_test::RecordSpec;
namespace fs = std::filesystem;

namespace {

class ToolOutput : public tool_test::ToolTest {};

// A monochrome record side x side, all black, its picture differing by n.
std::vector<uint8_t> Mono(uint16_t side, unsigned n = 0) {
    RecordSpec s;
    s.flags = 1;
    s.cxMask = side;
    s.cyMask = static_cast<uint16_t>(2 * side);
    const size_t row = 2 * ((side + 15u) / 16u);
    s.mask.assign(row * 2 * side, 0);
    s.mask[row * side] = static_cast<uint8_t>(n);  // an XOR bit or two on the first row
    return Build(s);
}

bool ValidUtf8(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!len || i + len > text.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2) return false;
        i += len;
    }
    return true;
}

// Control bytes other than the line ends the tool writes itself.
bool HasControl(const std::string &text) {
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
    }
    return false;
}

// File names are the user's, and any byte but '/' and NUL may be in one.
// JSON must stay JSON (UTF-8, RFC 8259) and a terminal must not take a
// name's escape sequences as commands (set its title, move the cursor...).
TEST_F(ToolOutput, FileNamesCannotBreakTheOutput) {
    const std::string latin1 = "caf\xE9.tcr";                // a name in a legacy encoding
    const std::string escape = "a\x1B]0;owned\x07\x1B[2J.tcr";  // set the title, clear the screen
    Write(latin1, Mono(2));
    Write(escape, Mono(2));

    const Run json = Tool("info --json " + Q(latin1));
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(ValidUtf8(json.out)) << "info --json wrote bytes no JSON parser takes: " << json.out;

    for (const std::string &command : {std::string("info "), std::string("sheet ")}) {
        SCOPED_TRACE(command);
        const Run text = Tool(command + Q(escape) + (command == "sheet " ? " " + Q("s.png") : std::string()));
        EXPECT_EQ(text.status, 0) << text.err;
        EXPECT_FALSE(HasControl(text.out)) << "stdout carries the name's escape sequences";
    }
    const Run missing = Tool("png " + Q("gone\x1B[2J.tcr") + " " + Q("x.png"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(HasControl(missing.err)) << "stderr carries the name's escape sequences";
}

// "one JSON object a line per file": a file that cannot be read has no line,
// so a reader pairing lines with the files it named is misled.
TEST_F(ToolOutput, InfoJsonHasALineForEveryFile) {
    Write("a.tcr", Mono(2));
    Write("c.tcr", Mono(2, 1));
    const Run run = Tool("info --json " + Q("a.tcr") + " " + Q("missing.tcr") + " " + Q("c.tcr"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;
}

// One schema for both tools: the record's fields in info --json are the
// watch's, a file cut inside its header has an error of its own and no
// colour verdict, and every number is a number.
TEST_F(ToolOutput, InfoJsonSharesTheWatchSchema) {
    const std::vector<uint8_t> mono = Mono(2, 1);
    Write("a.tcr", mono);
    Write("short.tcr", std::vector<uint8_t>(mono.begin(), mono.begin() + 10));
    const Run run = Tool("info --json " + Q("a.tcr") + " " + Q("short.tcr"));
    EXPECT_EQ(run.status, 1);
    std::istringstream lines(run.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const nlohmann::json record = nlohmann::json::parse(line);
    const nlohmann::json change = nlohmann::json::parse(ChangeJson(7, mono.data(), mono.size(), L"a.tcr"));
    for (const char *key : {"cbRecord", "wFlags", "flags", "hotspot", "mask", "colour", "checksum"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(record.contains(key));
        EXPECT_EQ(record[key], change[key]);
    }
    EXPECT_TRUE(record["checksum"].is_number());
    EXPECT_EQ(record["mask"]["cx"], 2);
    EXPECT_EQ(record["hotspot"], nlohmann::json({{"x", 0}, {"y", 0}}));
    EXPECT_EQ(record["truncated"], false);

    ASSERT_TRUE(std::getline(lines, line));
    const nlohmann::json cut = nlohmann::json::parse(line);
    EXPECT_EQ(cut["valid"], false);
    EXPECT_EQ(cut["bytes"], 10);
    EXPECT_NE(cut["error"].get<std::string>().find("shorter than its 22-byte header"), std::string::npos) << line;
    EXPECT_FALSE(cut.contains("truncated")) << "a colour cut is no verdict on a file without a header";
    EXPECT_FALSE(cut.contains("mask"));
}

// Pages are sized by the first page; a later page of larger cursors does
// not fit, and the tool gives up saying even one cursor a page is too large
// (one 256 x 256 cursor at scale 16 is a 4112 x 4128 page, well inside).
TEST_F(ToolOutput, SheetPagesFitTheirOwnCursors) {
    std::string files;
    for (unsigned i = 0; i < 4; ++i) {
        Write("s" + std::to_string(i) + ".tcr", Mono(2, i));
        files += Q("s" + std::to_string(i) + ".tcr") + " ";
    }
    for (unsigned i = 0; i < 2; ++i) {
        Write("l" + std::to_string(i) + ".tcr", Mono(256, i));
        files += Q("l" + std::to_string(i) + ".tcr") + " ";
    }
    const Run run = Tool("sheet --scale 16 " + files + Q("sheet.png"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("too large"), std::string::npos) << run.err;
    size_t drawn = 0;
    for (size_t at = run.out.find("wrote "); at != std::string::npos; at = run.out.find("wrote ", at + 1)) {
        const size_t comma = run.out.find(", ", run.out.find("pixels", at));
        drawn += std::stoul(run.out.substr(comma + 2));
    }
    EXPECT_EQ(drawn, 6u) << run.out;
}

// The declaration is for pasting into a style sheet or a style attribute:
// an unquoted url() may hold no blank, parenthesis or quote, so a name with
// one must be quoted or escaped (a hex escape ends at one blank of its own;
// css_browser_test has a browser parse them).
TEST_F(ToolOutput, CssDeclarationIsValidForAnyName) {
    Write("a.tcr", Mono(8));
    for (const std::string name : {"my cursor.png", "a(1).png", "it's.png"}) {
        SCOPED_TRACE(name);
        const Run run = Tool("convert --format css " + Q("a.tcr") + " '" + (dir_ / "").string() +
                             (name.find('\'') == std::string::npos ? name : "it'\\''s.png") + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        const size_t url = run.out.find("url(");
        ASSERT_NE(url, std::string::npos) << run.out;
        const char first = run.out[url + 4];
        if (first != '"' && first != '\'') {
            std::string token;
            for (size_t i = url + 4; i < run.out.size() && run.out[i] != ')'; ++i) {
                if (run.out[i] != '\\') {
                    token += run.out[i];
                    continue;
                }
                while (i + 1 < run.out.size() && std::isxdigit(static_cast<unsigned char>(run.out[i + 1]))) ++i;
                if (i + 1 < run.out.size() && run.out[i + 1] == ' ') ++i;
            }
            EXPECT_EQ(token.find_first_of(" \t()'\""), std::string::npos)
                << "unquoted url(" << token << ") is not CSS: " << run.out;
        }
    }
}

// Several files into one folder: two inputs with one name would write one
// output, the second silently replacing the first, and exit 0.
TEST_F(ToolOutput, OutDirNeverOverwritesAnOutputOfTheSameRun) {
    fs::create_directories(P("a"));
    fs::create_directories(P("b"));
    fs::create_directories(P("out"));
    Write("a/x.tcr", Mono(2, 0x80));
    Write("b/x.tcr", Mono(2, 0x40));
    const Run run = Tool("png --out-dir " + Q("out") + " " + Q("a/x.tcr") + " " + Q("b/x.tcr"));
    const size_t outputs = static_cast<size_t>(std::distance(fs::directory_iterator(P("out")), fs::directory_iterator()));
    EXPECT_TRUE(run.status != 0 || outputs == 2) << "exit " << run.status << ", " << outputs
                                                 << " output for two inputs, one lost without a word";
}

}  // namespace

// No command writes a record, so an output named as one is a slip (a glob
// such as *.tcr without OUT makes the last record the output): refused
// before anything is written, and the record kept.
TEST_F(ToolOutput, AnOutputNeverReplacesARecord) {
    const std::vector<uint8_t> kept = Mono(2, 0x40);
    for (const std::string command : {"sheet", "png", "cur", "convert --format rfb-cursor", "convert --format css"}) {
        for (const std::string target : {"b.tcr", "b.TCR", "b.tcs"}) {
            SCOPED_TRACE(command + " a.tcr " + target);
            Write("a.tcr", Mono(2, 0x80));
            Write(target, kept);
            const Run run = Tool(command + " " + Q("a.tcr") + " " + Q(target));
            EXPECT_EQ(run.status, 2) << run.out << run.err;
            const std::string now = Slurp(P(target));
            EXPECT_EQ(std::vector<uint8_t>(now.begin(), now.end()), kept) << "the record was replaced";
            fs::remove(P(target));
        }
    }
}
