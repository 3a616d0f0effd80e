#include <tirvale/record/ani_file.h>

#include "byte_writer.h"

#include <tirvale/record/cur_file.h>
#include <tirvale/record/file_output.h>

#include <algorithm>

namespace tirvale {

namespace {

constexpr uint32_t kAnihBytes = 36;
constexpr uint32_t kAfIcon = 1, kAfSequence = 2;

bool SameFrame(const CursorMasks &a, const CursorMasks &b) {
    return a.width == b.width && a.height == b.height && a.xHotspot == b.xHotspot && a.yHotspot == b.yHotspot &&
           a.alpha == b.alpha && a.andMask == b.andMask && a.rgba == b.rgba;
}

void PutTag(std::vector<uint8_t> &out, const char *tag) { out.insert(out.end(), tag, tag + 4); }

// A chunk: its tag, its size, the bytes and a pad byte to an even length.
void PutChunk(std::vector<uint8_t> &out, const char *tag, const std::vector<uint8_t> &body) {
    PutTag(out, tag);
    PutLe32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
}

}  // namespace

std::vector<uint8_t> EncodeAni(const DecodedShape &shape) {
    if (shape.hidden()) return {};
    std::vector<size_t> distinct;  // the step of each frame's first showing
    std::vector<uint32_t> sequence;
    for (size_t step = 0; step < shape.frames.size(); ++step) {
        const CursorMasks &m = shape.frames[step].masks;
        const auto known = std::find_if(distinct.begin(), distinct.end(),
                                        [&](size_t first) { return SameFrame(shape.frames[first].masks, m); });
        sequence.push_back(static_cast<uint32_t>(known - distinct.begin()));
        if (known == distinct.end()) distinct.push_back(step);
    }

    std::vector<uint8_t> frames;
    PutTag(frames, "fram");
    for (const size_t step : distinct) {
        const std::vector<uint8_t> cur = EncodeCur(shape.frames[step].masks);
        if (cur.empty()) return {};
        PutChunk(frames, "icon", cur);
    }

    const uint32_t steps = static_cast<uint32_t>(shape.frames.size());
    std::vector<uint8_t> anih, rates, seq;
    PutLe32(anih, kAnihBytes);
    PutLe32(anih, static_cast<uint32_t>(distinct.size()));
    PutLe32(anih, steps);
    for (int i = 0; i < 4; ++i) PutLe32(anih, 0);  // width, height, bit count, planes: in each frame
    PutLe32(anih, std::max<uint32_t>(shape.frames[0].rate, 1));
    PutLe32(anih, kAfIcon | kAfSequence);
    for (uint32_t step = 0; step < steps; ++step) {
        PutLe32(rates, std::max<uint32_t>(shape.frames[step].rate, 1));
        PutLe32(seq, sequence[step]);
    }

    std::vector<uint8_t> body;
    PutTag(body, "ACON");
    PutChunk(body, "anih", anih);
    PutChunk(body, "rate", rates);
    PutChunk(body, "seq ", seq);
    PutChunk(body, "LIST", frames);
    std::vector<uint8_t> out;
    PutChunk(out, "RIFF", body);
    return out;
}

bool WriteAniFile(const FilePath &path, const DecodedShape &shape, std::string *error) {
    const std::vector<uint8_t> bytes = EncodeAni(shape);
    if (bytes.empty()) {
        if (error)
            *error = "cannot write " + path.utf8() + ": " +
                     (shape.hidden() ? "the pointer is hidden" : "a frame cannot be written as a cursor");
        return false;
    }
    return WriteFileSafely(path, bytes, error);
}

}  // namespace tirvale
