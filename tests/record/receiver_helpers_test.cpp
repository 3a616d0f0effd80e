// What a receiver takes from the library besides the decoder: reading and
// writing the watch's files, and a cache of shapes by content for an RDP
// pointer cache.
#include "record_builder.h"
#include "shape_builder.h"
#include "temp_folder.h"

#include <tirvale/record.h>
#include <tirvale/record/record_file.h>
#include <tirvale/record/shape_cache.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace tirvale;
using record_test::TempFolder;

namespace {

void WriteBytes(const std::filesystem::path &path, size_t size) {
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7));
}

TEST(RecordFile, ReadsUpToARecordAndSaysWhyNot) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const auto at = [&](const char *name) { return folder.path() / name; };
    WriteBytes(at("empty.tcr"), 0);
    WriteBytes(at("hidden.tcr"), CURSOR_HEADER_BYTES);
    WriteBytes(at("full.tcr"), CURSOR_RECORD_BYTES);
    WriteBytes(at("long.tcr"), CURSOR_RECORD_BYTES + 1);
    std::filesystem::create_directory(at("dir.tcr"));
    const struct {
        const char *name;
        bool ok;
        size_t size;
        const char *error;  // a part of the message
    } cases[] = {
        {"empty.tcr", true, 0, ""},
        {"hidden.tcr", true, CURSOR_HEADER_BYTES, ""},
        {"full.tcr", true, CURSOR_RECORD_BYTES, ""},
        {"long.tcr", false, 0, "more than 32768 bytes, longer than any record"},
        {"dir.tcr", false, 0, "is a folder, not a record file"},
        {"missing.tcr", false, 0, "cannot open"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(3, 0xAA);
        std::string error;
        EXPECT_EQ(ReadRecordFile(at(c.name), &bytes, &error), c.ok);
        EXPECT_EQ(bytes.size(), c.size);
        if (c.ok) {
            const std::string file = record_test::Slurp(at(c.name));
            EXPECT_EQ(bytes, std::vector<uint8_t>(file.begin(), file.end()));
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_NE(error.find(c.name), std::string::npos) << "the message names the file: " << error;
        }
    }
}

void WriteBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Mono4x2() {
    record_test::RecordSpec s;
    s.flags = CRF_MASK;
    s.xHotspot = 1;
    s.cxMask = 4;
    s.cyMask = 4;
    s.mask = record_test::Bits({"0011", "0110", "1000", "0001"});
    return record_test::Build(s);
}

std::vector<uint8_t> TwoFrames() {
    record_test::ShapeSpec s;
    s.flags = CSF_ANIMATED;
    for (uint16_t i = 0; i < 2; ++i) {
        record_test::FrameSpec f = record_test::ColorFrame(3, 2, [&](uint32_t x, uint32_t) { return 0xFF000000u | (x + i); });
        f.rate = 10;
        f.xHotspot = i;
        s.frames.push_back(f);
    }
    return record_test::BuildShape(s);
}

// The kind comes from the content, never the name: the README's receiver,
// handed a .tcs, once read the shape's magic "TV" as a record's length.
TEST(CursorFile, TellsTheKindByContentAndSaysWhatItFound) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    std::vector<uint8_t> shortRecord = Mono4x2();
    shortRecord.resize(27);  // of 30
    std::vector<uint8_t> brokenShape = TwoFrames();
    brokenShape[14] = 9;  // nine frames claimed
    std::vector<uint8_t> deep = Mono4x2();
    deep[18] = 8, deep[2] = 3;  // a colour flag at 8 bpp
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        CursorFileKind kind;
        bool ok;
        size_t frames;
        const char *error;  // a part of the message
    } cases[] = {
        {"a.tcr", Mono4x2(), CursorFileKind::kRecord, true, 1, ""},
        {"record-named.tcs", Mono4x2(), CursorFileKind::kRecord, true, 1, ""},
        {"shape-named.tcr", TwoFrames(), CursorFileKind::kShape, true, 2, ""},
        {"shape.png", TwoFrames(), CursorFileKind::kShape, true, 2, ""},
        {"hidden.tcr", record_test::Build({}), CursorFileKind::kRecord, true, 0, ""},
        {"hidden.tcs", record_test::BuildShape({}), CursorFileKind::kShape, true, 0, ""},
        {"cut.tcr", shortRecord, CursorFileKind::kNeither, false, 0,
         "neither a whole shape (its first bytes are not 'TVS1') nor a cursor record (cbRecord 30 goes beyond the 27 bytes given)"},
        {"picture.png", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, CursorFileKind::kNeither, false, 0,
         "nor a cursor record (record is 8 bytes, shorter than its 22-byte header)"},
        {"broken.tcs", brokenShape, CursorFileKind::kShape, false, 0, "a whole shape (.tcs) that does not decode: 9 frames"},
        {"deep.tcr", deep, CursorFileKind::kRecord, false, 0, "a cursor record (.tcr) that does not decode: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(folder.path() / c.name, c.bytes);
        EXPECT_EQ(CursorFileKindOf(c.bytes.data(), c.bytes.size()), c.kind);
        CursorFile file;
        std::string error;
        ASSERT_EQ(LoadCursorFile(folder.path() / c.name, &file, &error), c.ok) << error;
        EXPECT_EQ(file.kind, c.kind);
        EXPECT_EQ(file.shape.frames.size(), c.frames);
        if (c.ok) {
            EXPECT_EQ(file.hidden(), c.frames == 0);
            EXPECT_EQ(file.masks().empty(), c.frames == 0);
        } else {
            EXPECT_EQ(error.rfind((folder.path() / c.name).string() + ": ", 0), 0u) << "names the file: " << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    // What a receiver sends on: the first frame, with its hot spot.
    CursorFile shape;
    ASSERT_TRUE(DecodeCursorFile(TwoFrames().data(), TwoFrames().size(), &shape, nullptr));
    EXPECT_EQ(shape.masks().width, 3u);
    EXPECT_EQ(shape.masks().xHotspot, 0);
    EXPECT_EQ(shape.shape.frames[1].masks.xHotspot, 1);
    EXPECT_TRUE(shape.shape.animated);
}

// A .tcr holds exactly cbRecord bytes and a .tcs exactly cbShape, whatever
// the buffer they came in; bytes that cannot be either are refused and
// nothing is written.
TEST(CursorFile, WritersKeepExactlyTheContent) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::vector<uint8_t> record = Mono4x2(), shape = TwoFrames();
    std::vector<uint8_t> roomy = record, roomyShape = shape;
    roomy.resize(CURSOR_RECORD_BYTES, 0xEE);  // the whole buffer a watch copies into
    roomyShape.resize(shape.size() + 100, 0xEE);
    std::string error;
    ASSERT_TRUE(WriteRecordFile(folder.path() / "r.tcr", roomy.data(), roomy.size(), &error)) << error;
    ASSERT_TRUE(WriteShapeFile(folder.path() / "s.tcs", roomyShape.data(), roomyShape.size(), &error)) << error;
    EXPECT_EQ(record_test::Slurp(folder.path() / "r.tcr"), std::string(record.begin(), record.end()));
    EXPECT_EQ(record_test::Slurp(folder.path() / "s.tcs"), std::string(shape.begin(), shape.end()));

    const struct {
        const char *name;
        bool shapeFile;
        std::vector<uint8_t> bytes;
        const char *error;
    } refused[] = {
        {"short.tcr", false, std::vector<uint8_t>(record.begin(), record.begin() + 10), "shorter than its 22-byte header"},
        {"beyond.tcr", false, std::vector<uint8_t>(record.begin(), record.end() - 1), "goes beyond the"},
        {"record.tcs", true, record, "not a whole shape"},
        {"beyond.tcs", true, std::vector<uint8_t>(shape.begin(), shape.end() - 4), "outside the header and the"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = folder.path() / c.name;
        const bool ok = c.shapeFile ? WriteShapeFile(path, c.bytes.data(), c.bytes.size(), &error)
                                    : WriteRecordFile(path, c.bytes.data(), c.bytes.size(), &error);
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// cbRecord is a word any process can write: a record that gives one below
// its own 22-byte header still reaches its file with the header, as the
// watch copies it (TIRVALE_RecordCopyBytes), so that the file says what was
// received and the reader names the fault, instead of an empty or headless
// file.
TEST(CursorFile, ARecordFileAlwaysKeepsItsHeader) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    for (const int cbRecord : {0, 5, 21}) {
        SCOPED_TRACE(cbRecord);
        std::vector<uint8_t> record = Mono4x2();
        record_test::PutWord(record, 0, static_cast<unsigned>(cbRecord));
        const std::filesystem::path path = folder.path() / ("low-" + std::to_string(cbRecord) + ".tcr");
        std::string error;
        ASSERT_TRUE(WriteRecordFile(path, record.data(), record.size(), &error)) << error;
        EXPECT_EQ(record_test::Slurp(path), std::string(record.begin(), record.begin() + CURSOR_HEADER_BYTES));
        CursorFile file;
        EXPECT_FALSE(LoadCursorFile(path, &file, &error));
        EXPECT_NE(error.find("cbRecord " + std::to_string(cbRecord)), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(WriteRecordFile(folder.path() / "null.tcr", nullptr, 0, &error));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "null.tcr"));
}

// A char path is UTF-8 everywhere (on Windows the ANSI code page only for
// one that is no UTF-8; the Wine scenario file_paths shows both): a name
// beyond ASCII reaches the file, and the messages show it as UTF-8.
TEST(CursorFile, Utf8PathsReachTheFile) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string name = (folder.path() / "curseur-\xC3\xA9t\xC3\xA9-\xF0\x9F\x96\xB1.tcr").string();
    const std::vector<uint8_t> record = Mono4x2();
    std::string error;
    ASSERT_TRUE(WriteRecordFile(name.c_str(), record.data(), record.size(), &error)) << error;
    EXPECT_EQ(record_test::Slurp(name), std::string(record.begin(), record.end()));
    CursorFile file;
    ASSERT_TRUE(LoadCursorFile(name, &file, &error)) << error;
    EXPECT_EQ(file.masks().width, 4u);
    EXPECT_FALSE(LoadCursorFile(name + ".missing", &file, &error));
    EXPECT_NE(error.find("curseur-\xC3\xA9t\xC3\xA9-\xF0\x9F\x96\xB1.tcr.missing"), std::string::npos) << error;
    // Bytes that are no UTF-8 still name their file; the message is UTF-8.
    const std::string latin1 = (folder.path() / "caf\xE9.tcr").string();
    ASSERT_TRUE(WriteRecordFile(latin1, record.data(), record.size(), &error)) << error;
    ASSERT_TRUE(LoadCursorFile(latin1, &file, &error)) << error;
    EXPECT_EQ(FilePath(latin1).utf8(), (folder.path() / "caf\xC3\xA9.tcr").string());
}

std::vector<uint8_t> Shape(char letter, size_t size = 40) { return std::vector<uint8_t>(size, static_cast<uint8_t>(letter)); }

// Each step uses a shape and expects its slot: the index stays with a shape
// while it is cached, and a new shape takes the least recently used one's.
TEST(ShapeCache, KeepsIndicesAndEvictsTheLeastRecentlyUsed) {
    struct Step {
        std::vector<uint8_t> shape;
        uint16_t index;
        bool known;
    };
    std::vector<uint8_t> aOneByteOff = Shape('a');
    aOneByteOff[39] = 'b';
    const struct {
        const char *name;
        uint16_t capacity;
        std::vector<Step> steps;
    } cases[] = {
        {"fills in order", 3, {{Shape('a'), 0, false}, {Shape('b'), 1, false}, {Shape('c'), 2, false}}},
        {"a known shape keeps its index", 3,
         {{Shape('a'), 0, false}, {Shape('b'), 1, false}, {Shape('a'), 0, true}, {Shape('b'), 1, true}}},
        {"the least recently used goes", 3,
         {{Shape('a'), 0, false}, {Shape('b'), 1, false}, {Shape('c'), 2, false}, {Shape('a'), 0, true},
          {Shape('d'), 1, false}, {Shape('b'), 2, false}, {Shape('a'), 0, true}, {Shape('c'), 1, false}}},
        {"one byte makes another shape", 2, {{Shape('a'), 0, false}, {aOneByteOff, 1, false}, {Shape('a'), 0, true}}},
        {"a longer shape is another shape", 2, {{Shape('a'), 0, false}, {Shape('a', 41), 1, false}}},
        {"the hidden pointer's empty content", 2, {{{}, 0, false}, {Shape('a'), 1, false}, {{}, 0, true}}},
        {"capacity 0 holds one", 0, {{Shape('a'), 0, false}, {Shape('b'), 0, false}, {Shape('a'), 0, false}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ShapeCache cache(c.capacity);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const ShapeCacheSlot slot = cache.Use(c.steps[i].shape.data(), c.steps[i].shape.size());
            EXPECT_EQ(slot.index, c.steps[i].index);
            EXPECT_EQ(slot.known, c.steps[i].known);
            EXPECT_LE(cache.count(), cache.capacity());
        }
    }
}

TEST(ShapeCache, ClearStartsAfresh) {
    ShapeCache cache(25);
    const std::vector<uint8_t> a = Shape('a'), b = Shape('b');
    cache.Use(a.data(), a.size());
    cache.Use(b.data(), b.size());
    cache.Clear();
    EXPECT_EQ(cache.count(), 0u);
    const ShapeCacheSlot slot = cache.Use(b.data(), b.size());
    EXPECT_EQ(slot.index, 0);
    EXPECT_FALSE(slot.known);
}

}  // namespace
