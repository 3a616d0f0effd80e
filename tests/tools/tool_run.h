// Running tirvale-record as a user runs it, from a shell, its output caught
// in files of the test's own folder.
#pragma once

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tool_test {

struct ToolRun {
    int status;  // the exit status, -1 when the tool did not exit
    std::string out, err;
};

// ARGS as a shell reads them (quote names yourself); stdout and stderr go
// to DIR/stdout and DIR/stderr, and come back whole.
inline ToolRun RunRecordTool(const std::string &args, const std::filesystem::path &dir) {
    const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
    const std::string command = std::string("'") + TIRVALE_RECORD_CLI + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, record_test::Slurp(out), record_test::Slurp(err)};
}

// A test with a folder of its own: files by name in it (P, and Q quoted for
// the shell), written whole (Write), and the tool run there (Tool).
class ToolTest : public testing::Test {
protected:
    using Run = ToolRun;
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    std::string P(const std::string &name) const { return (dir_ / name).string(); }
    std::string Q(const std::string &name) const { return "'" + P(name) + "'"; }
    static std::string Slurp(const std::string &path) { return record_test::Slurp(path); }
    Run Tool(const std::string &args) const { return RunRecordTool(args, dir_); }
    void Write(const std::string &name, const std::vector<uint8_t> &bytes) const {
        std::ofstream(P(name), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    record_test::TempFolder folder_;
    const std::filesystem::path &dir_ = folder_.path();
};

}  // namespace tool_test
