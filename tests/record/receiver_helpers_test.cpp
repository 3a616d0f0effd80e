// What a receiver takes from the library besides the decoder: reading the
// watch's files, and a cache of shapes by content for an RDP pointer cache.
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
