// Stands in for libFuzzer where it is not available (GCC builds): runs the
// target over each file of the given files and folders, and over simple
// variations of each that reach the bounds checks: every header word set to
// 0, 1, one less, one more and 0xFFFF, and the input cut after every header
// word and at its middle (the headers: a record's, or a whole shape's with
// its first frame's).
#include <tirvale/record.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

void RunOne(const std::vector<uint8_t> &bytes) {
    // A block of exactly the input's size, as libFuzzer gives it.
    std::vector<uint8_t> exact(bytes);
    exact.shrink_to_fit();
    LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
}

// The words varied and the cuts made: a record's 22-byte header, and a whole
// shape's header with its first frame's.
constexpr size_t kHeaderBytes = CURSOR_SHAPE_HEADER_BYTES + CURSOR_FRAME_HEADER_BYTES;

size_t Replay(const std::vector<uint8_t> &input) {
    size_t runs = 0;
    RunOne(input);
    ++runs;
    for (size_t word = 0; word + 1 < input.size() && word < kHeaderBytes; word += 2) {
        const unsigned value = input[word] | (input[word + 1] << 8);
        for (unsigned v : {0u, 1u, value - 1, value + 1, 0xFFFFu}) {
            std::vector<uint8_t> changed(input);
            changed[word] = static_cast<uint8_t>(v);
            changed[word + 1] = static_cast<uint8_t>(v >> 8);
            RunOne(changed);
            ++runs;
        }
    }
    for (size_t cut = 0; cut <= kHeaderBytes && cut < input.size(); cut += 2) {
        RunOne(std::vector<uint8_t>(input.begin(), input.begin() + static_cast<long>(cut)));
        ++runs;
    }
    RunOne(std::vector<uint8_t>(input.begin(), input.begin() + static_cast<long>(input.size() / 2)));
    return runs + 1;
}

}  // namespace

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    size_t files = 0, runs = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> paths;
        if (fs::is_directory(argv[i])) {
            for (const auto &entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file()) paths.push_back(entry.path());
        } else {
            paths.push_back(argv[i]);
        }
        for (const fs::path &path : paths) {
            std::ifstream in(path, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
                return 2;
            }
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            runs += Replay(bytes);
            ++files;
        }
    }
    if (files == 0) {
        std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    std::printf("%zu files, %zu runs\n", files, runs);
    return 0;
}
