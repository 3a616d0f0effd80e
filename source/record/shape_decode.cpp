#include <tirvale/record/shape_decode.h>

#include "frame_bits.h"

#include <memory>

namespace tirvale {

namespace {

std::string N(uint64_t value) { return std::to_string(value); }

std::string Describe(TirvaleShapeStatus status, const TirvaleShapeLayout &l, size_t size, size_t frame) {
    const std::string at = "frame " + N(frame) + ": ";
    switch (status) {
        case TIRVALE_SHAPE_OK: return "";
        case TIRVALE_SHAPE_SHORT_HEADER:
            return "shape is " + N(size) + " bytes, shorter than its " + N(CURSOR_SHAPE_HEADER_BYTES) + "-byte header";
        case TIRVALE_SHAPE_NOT_A_SHAPE: return "not a whole shape: its first four bytes are not 'TVS1'";
        case TIRVALE_SHAPE_TOO_LONG:
            return "cbShape " + N(l.cbShape) + " is above the " + N(CURSOR_SHAPE_MAX_BYTES) + " bytes a shape may have";
        case TIRVALE_SHAPE_BEYOND_DATA:
            return "cbShape " + N(l.cbShape) + " is outside the header and the " + N(size) + " bytes given";
        case TIRVALE_SHAPE_BAD_FLAGS: return "a shape or frame flag bit that is not defined is set";
        case TIRVALE_SHAPE_TOO_MANY_FRAMES:
            return N(l.cFrames) + " frames, above " + N(CURSOR_SHAPE_MAX_FRAMES) + " or the " + N(l.cSteps) +
                   " steps it claims";
        case TIRVALE_SHAPE_FRAME_BEYOND_SHAPE: return "a frame runs past cbShape " + N(l.cbShape);
        case TIRVALE_SHAPE_FRAME_WITHOUT_MASK: return at + "colour without a mask: no cursor can be made from it";
        case TIRVALE_SHAPE_FRAME_BAD_SIZE:
            return at + N(l.frames[frame].cx) + "x" + N(l.frames[frame].cy) + " pixels, not 1 to " +
                   N(CURSOR_MAX_EDGE) + " a side";
        case TIRVALE_SHAPE_FRAME_BYTES_DIFFER: return at + "cbMask, cbColor or cbFrame is not what its size makes";
        case TIRVALE_SHAPE_TRAILING_BYTES: return "the frames do not fill cbShape " + N(l.cbShape) + " exactly";
    }
    return "unknown fault";
}

}  // namespace

bool DecodeShape(const uint8_t *data, size_t size, DecodedShape *shape, ShapeCheck *checkOut) {
    *shape = DecodedShape();
    // The layout holds 64 frames' places: too much for some threads' stacks.
    const auto layout = std::make_unique<TirvaleShapeLayout>();
    ShapeCheck check;
    check.status = TIRVALE_LocateShape(data, size, layout.get());
    check.valid = check.status == TIRVALE_SHAPE_OK;
    if (!check.valid) {
        // A frame's own rules break once its place is known: the last placed.
        size_t placed = 0;
        while (placed < CURSOR_SHAPE_MAX_FRAMES && layout->frames[placed].offset != 0) ++placed;
        const size_t frame = placed ? placed - 1 : 0;
        check.message = Describe(check.status, *layout, size, frame);
        if (checkOut) *checkOut = std::move(check);
        return false;
    }
    shape->animated = (layout->wFlags & CSF_ANIMATED) != 0;
    shape->framesCut = (layout->wFlags & CSF_FRAMES_CUT) != 0;
    shape->steps = layout->cSteps;
    shape->frames.resize(layout->cFrames);
    for (size_t i = 0; i < layout->cFrames; ++i) {
        const TirvaleFrameLayout &f = layout->frames[i];
        ShapeFrame &out = shape->frames[i];
        out.rate = f.wRate;
        out.masks = TransparentMasks(f.cx, f.cy, false);
        out.masks.xHotspot = f.xHotspot;
        out.masks.yHotspot = f.yHotspot;
        if (f.wFlags & CRF_COLOR)
            DecodeColorBits(data + f.maskOffset, f.maskRowBytes, {data + f.colorOffset, f.cx * 4u, f.cy, 32},
                            out.masks);
        else
            DecodeMonochromeBits(data + f.maskOffset, f.maskRowBytes, out.masks);
    }
    if (checkOut) *checkOut = std::move(check);
    return true;
}

std::vector<CursorImage> PicturesOf(const DecodedShape &shape) {
    std::vector<CursorImage> pictures;
    pictures.reserve(shape.frames.size());
    for (const ShapeFrame &f : shape.frames) pictures.push_back(PictureOf(f.masks));
    return pictures;
}

}  // namespace tirvale
