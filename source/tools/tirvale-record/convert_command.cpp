#include "commands.h"
#include "record_input.h"
#include "terminal_text.h"

#include <tirvale/record/file_output.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;
using namespace tirvale;

namespace record_tool {

namespace {

int ConvertOne(const Format &format, const FormatOptions &options, const std::string &path, const std::string &out) {
    CursorFile input;
    if (!DecodeInput(path, &input)) return Error(path + ": malformed, nothing written"), kExitFailed;
    const DecodedShape &shape = input.shape;
    if (shape.hidden() && !format.hiddenOk)
        return Error(path + ": no image (a hidden pointer), nothing written"), kExitFailed;
    if (shape.frames.size() > 1 && !format.allFrames)
        Error(path + ": an animated cursor of " + std::to_string(shape.frames.size()) + " frames: " + format.name +
              " takes frame 0 (ani takes them all)");
    Encoded encoded;
    std::string error;
    if (!format.encode(shape, options, fs::path(out).filename().string(), &encoded, &error))
        return Error(path + ": " + format.name + ": " + error), kExitFailed;
    if (encoded.writeFile && !WriteFileSafely(out, encoded.bytes, &error)) return Error(error), kExitFailed;
    if (!encoded.summary.empty()) std::printf("%s: %s\n", Shown(out).c_str(), encoded.summary.c_str());
    if (!encoded.note.empty()) Error(out + ": " + encoded.note);
    return kExitOk;
}

}  // namespace

int Convert(const Format &format, const FormatOptions &options, const std::vector<std::string> &files,
            const std::string &out, const std::string &outDir) {
    if (outDir.empty()) return ConvertOne(format, options, files.at(0), out);
    std::error_code ec;
    if (!fs::is_directory(outDir, ec)) return Error(outDir + ": no such folder"), kExitFailed;
    // Two inputs of one name would write one output, the second over the
    // first: refuse before anything is written.
    std::vector<std::string> outs;
    for (size_t i = 0; i < files.size(); ++i) {
        outs.push_back((fs::path(outDir) / fs::path(files[i]).filename().replace_extension(format.extension)).string());
        const auto same = std::find(outs.begin(), outs.end() - 1, outs.back());
        if (same != outs.end() - 1) {
            Error(files[static_cast<size_t>(same - outs.begin())] + " and " + files[i] + " would both be written to " +
                  outs.back() + "; nothing written");
            return kExitUsage;
        }
    }
    int status = kExitOk;
    for (size_t i = 0; i < files.size(); ++i)
        if (ConvertOne(format, options, files[i], outs[i]) != kExitOk) status = kExitFailed;
    return status;
}

}  // namespace record_tool
