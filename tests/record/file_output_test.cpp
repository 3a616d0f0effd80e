// WriteFileSafely on the cases where replacing a file could lose something:
// its mode, a long name, a chain of links, a file it may not write.
#include <tirvale/record/file_output.h>
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace tirvale;
namespace fs = std::filesystem;

namespace {

class SafeWrite : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    std::string P(const std::string &name) const { return (dir_ / name).string(); }
    static std::string Slurp(const std::string &path) { return record_test::Slurp(path); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        return names;
    }
    record_test::TempFolder folder_;
    const fs::path &dir_ = folder_.path();
};

// Replacing a file must not widen who may read it: a 0600 file the user
// kept private, or 0640, keeps its mode after the rename.
TEST_F(SafeWrite, ReplacedFileKeepsItsPermissions) {
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string path = P("private.png");
        std::ofstream(path) << "old";
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        std::string error;
        ASSERT_TRUE(WriteFileSafely(path, {1, 2, 3}, &error)) << error;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(Slurp(path), std::string("\x01\x02\x03"));
    }
}

// Any name the folder can hold can be written: the temporary file's name
// must not be what makes it too long.
TEST_F(SafeWrite, LongestNamesCanBeWritten) {
    const std::string name = std::string(240, 'n') + ".png";  // 244 bytes, under NAME_MAX
    std::ofstream(P(name)) << "old";
    ASSERT_TRUE(fs::exists(P(name))) << "the folder takes the name";
    std::string error;
    EXPECT_TRUE(WriteFileSafely(P(name), {1, 2, 3}, &error)) << error;
    EXPECT_EQ(Slurp(P(name)), std::string("\x01\x02\x03"));
    EXPECT_EQ(Names().size(), 1u) << "no temporary file left";
}

// A link to a link that names nothing yet: the links stay links and the
// bytes land at the end of the chain.
TEST_F(SafeWrite, DanglingChainOfLinksStaysLinks) {
    fs::create_symlink("second", P("first"));
    fs::create_symlink("final.png", P("second"));
    std::string error;
    ASSERT_TRUE(WriteFileSafely(P("first"), {7}, &error)) << error;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(P("first"))));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(P("second")))) << "the inner link was replaced by a file";
    EXPECT_EQ(Slurp(P("final.png")), std::string("\x07"));
}

// What cannot be replaced is refused and left as it was: a loop of links,
// and a file the user may not write (root may write any).
TEST_F(SafeWrite, RefusesWhatItMayNotReplace) {
    fs::create_symlink("loop-b", P("loop-a"));
    fs::create_symlink("loop-a", P("loop-b"));
    std::string error;
    EXPECT_FALSE(WriteFileSafely(P("loop-a"), {1}, &error));
    EXPECT_NE(error.find("too many levels of links"), std::string::npos) << error;

    const std::string path = P("kept.png");
    std::ofstream(path) << "old";
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    if (geteuid() != 0) {
        EXPECT_FALSE(WriteFileSafely(path, {1}, &error));
        EXPECT_NE(error.find("read-only"), std::string::npos) << error;
        EXPECT_EQ(Slurp(path), "old");
    }
    EXPECT_EQ(Names().size(), 3u) << "no temporary file left";
}

}  // namespace
