// The record library's whole-shape decoder over arbitrary bytes, and what
// it hands on: every frame's masks, their .cur round trip, the RDP large
// pointer, CSS, .ani and a contact sheet. libFuzzer hands each input in a
// block of exactly its size, so any read beyond it is seen.
#include <tirvale/record/ani_file.h>
#include <tirvale/record/contact_sheet.h>
#include <tirvale/record/css_cursor.h>
#include <tirvale/record/cursor_encode.h>
#include <tirvale/record/cur_file.h>
#include <tirvale/record/rdp_pointer.h>
#include <tirvale/record/shape_decode.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Require(bool condition, const char *what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_shape: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace tirvale;
    DecodedShape shape;
    ShapeCheck check;
    const bool decoded = DecodeShape(data, size, &shape, &check);
    Require(decoded == check.valid, "the verdict and the result disagree");
    Require(decoded || (!check.message.empty() && shape.frames.empty()), "a refusal without its message, or with frames");
    if (!decoded) return 0;
    Require(shape.frames.size() <= CURSOR_SHAPE_MAX_FRAMES, "more frames than a shape may have");
    std::vector<SheetEntry> entries;
    const std::vector<CursorImage> pictures = PicturesOf(shape);
    for (size_t i = 0; i < shape.frames.size(); ++i) {
        const CursorMasks &m = shape.frames[i].masks;
        Require(m.consistent() && !m.empty() && m.width <= CURSOR_MAX_EDGE && m.height <= CURSOR_MAX_EDGE,
                "a frame outside the sizes a shape may have");
        entries.push_back({&pictures[i], 1, static_cast<int>(i)});
        std::string error;
        RdpPointerParts parts;
        const bool inside = m.xHotspot < m.width && m.yHotspot < m.height;
        Require(MakeRdpPointerParts(m, RdpPointerKind::kLarge, 0, true, &parts, &error) == inside,
                "the large pointer refused a frame within its limit");
        Require(MakeCssCursor(m).image.width <= kCssCursorMaxSide, "a CSS cursor above 128 pixels");
        if (i == 0) {
            const std::vector<uint8_t> cur = EncodeCur(m);
            CursorMasks back;
            Require(DecodeCurMasks(cur.data(), cur.size(), &back, nullptr) && back.andMask == m.andMask &&
                        back.rgba == m.rgba,
                    "a frame's .cur does not keep it");
        }
    }
    Require(EncodeAni(shape).empty() == shape.hidden(), "an .ani for a hidden pointer, or none for a cursor");
    // Encoded again, the shape decodes to the same frames.
    std::vector<uint8_t> again;
    std::string why;
    DecodedShape back;
    Require(EncodeShape(shape, &again, &why) && DecodeShape(again.data(), again.size(), &back), "no shape again");
    Require(back.animated == shape.animated && back.framesCut == shape.framesCut && back.steps == shape.steps &&
                back.frames.size() == shape.frames.size(),
            "the shape again has other flags or steps");
    for (size_t i = 0; i < shape.frames.size(); ++i) {
        const CursorMasks &a = shape.frames[i].masks, &b = back.frames[i].masks;
        Require(back.frames[i].rate == shape.frames[i].rate && a.width == b.width && a.height == b.height &&
                    a.xHotspot == b.xHotspot && a.yHotspot == b.yHotspot && a.alpha == b.alpha &&
                    a.andMask == b.andMask && a.rgba == b.rgba,
                "a frame encoded again decodes to other masks");
    }
    if (!entries.empty()) Require(!RenderContactSheet(entries, {1, 0}).empty(), "no contact sheet");
    return 0;
}
