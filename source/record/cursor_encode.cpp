/*
 * Turns per-pixel cursor masks into two little-endian layouts, a single record and a shape of many
 * frames, and builds such masks from BGRA or RGBA pictures. Both encoders begin with a zeroed
 * header, pass the masks through Usable, let Monochrome choose the form, take pixel bytes from
 * MaskBits and ColorBits, and fill header fields by offset with PutAt. Usable has to come first,
 * because the pixel helpers index the arrays without checking their sizes. A failure goes through
 * Fail, which leaves the output empty.
 */
#include <tirvale/record/cursor_encode.h>

#include "byte_writer.h"

#include <tirvale/record.h>

#include <algorithm>
#include <cstddef>

namespace tirvale {

namespace {

// Clears the output so that a caller never finds a half-built header in it, and returns false so
// that callers can return the call itself. error may be null; out may not.
bool Fail(std::string *error, std::vector<uint8_t> *out, const std::string &why) {
    out->clear();
    if (error) *error = why;
    return false;
}

// Overwrites bytes that already exist, so the vector must reach at + bytes beforehand. The low
// byte goes first on any host, and bits above the field are dropped: 0x0120 in two bytes becomes
// 20 01.
void PutAt(std::vector<uint8_t> &out, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Black or white everywhere, and no alpha: a monochrome cursor's colours.
bool Monochrome(const CursorMasks &m) {
    if (m.alpha) return false;
    // One grey or coloured pixel is enough to need the colour form, even where the AND bit is set.
    for (size_t i = 0; i < m.andMask.size(); ++i) {
        const uint8_t *c = &m.rgba[i * 4];
        const bool black = !(c[0] | c[1] | c[2]), white = c[0] == 255 && c[1] == 255 && c[2] == 255;
        if (!black && !white) return false;
    }
    return true;
}

// Checked for every form: a frame or a record may have no larger side.
bool Usable(const CursorMasks &m, std::string *why) {
    // The comma sets the message and then yields false as the result.
    if (!m.consistent()) return *why = "the cursor's masks do not match its size", false;
    if (m.width > CURSOR_MAX_EDGE || m.height > CURSOR_MAX_EDGE)
        return *why = "the cursor is " + std::to_string(m.width) + "x" + std::to_string(m.height) +
                      ", above the largest a record or shape carries (" + std::to_string(CURSOR_MAX_EDGE) + " a side)",
               false;
    return true;
}

// 1-bpp rows in whole 16-bit words, most significant bit leftmost: rows
// of the AND mask, then (monochrome) as many of the XOR mask.
std::vector<uint8_t> MaskBits(const CursorMasks &m, bool withXor) {
    // Rows round up to whole words: 17 pixels need 17 bits, so 4 bytes.
    const size_t rowBytes = static_cast<size_t>(TIRVALE_DeviceRowBytes(m.width, 1));
    const uint32_t rows = withXor ? 2u * m.height : m.height;
    std::vector<uint8_t> bits(rowBytes * rows, 0);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < m.width; ++x) {
            // From row m.height on, the XOR half is read. Testing red alone suffices there, as
            // Monochrome has found all three channels equal.
            const bool bit = y < m.height ? m.andBit(x, y) : m.color(x, y - m.height)[0] != 0;
            // Pixel x = 10 lands in byte 1 with bit 0x80 >> 2, which is 0x20.
            if (bit) bits[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        }
    return bits;
}

// 32-bpp B, G, R, A rows: an alpha cursor's straight colour, 0 where it is
// transparent; a masked cursor's colour with alpha 0, so that readers go
// by its AND mask.
std::vector<uint8_t> ColorBits(const CursorMasks &m) {
    std::vector<uint8_t> bits;
    bits.reserve(m.andMask.size() * 4);
    for (size_t i = 0; i < m.andMask.size(); ++i) {
        const uint8_t *c = &m.rgba[i * 4];
        const bool clear = m.alpha && c[3] == 0;
        bits.push_back(clear ? 0 : c[2]);
        bits.push_back(clear ? 0 : c[1]);
        bits.push_back(clear ? 0 : c[0]);
        // DecodeColorBits takes any nonzero alpha as the sign of an alpha cursor, so a masked
        // cursor's opaque 255 must not be written out.
        bits.push_back(m.alpha ? c[3] : 0);
    }
    return bits;
}

}  // namespace

CursorMasks MasksFromBgra(const uint8_t *bgra, uint32_t width, uint32_t height, size_t stride, uint16_t xHotspot,
                          uint16_t yHotspot, BgraAlpha alpha) {
    CursorMasks m;
    // A refused picture gives default masks. The stride test comes last, when width is known to be
    // at most 0xFFFF and the product fits 32 bits.
    if (!bgra || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || stride < width * 4u) return m;
    m = TransparentMasks(width, height, true);
    m.xHotspot = xHotspot;
    m.yHotspot = yHotspot;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t *p = bgra + y * stride + x * 4u;
            const uint8_t a = p[3];
            if (a == 0) continue;  // AND 1 over zeros, as TransparentMasks made it
            uint8_t *c = &m.rgba[m.index(x, y) * 4];
            for (int k = 0; k < 3; ++k) {
                const unsigned v = p[2 - k];
                // Premultiplied colour is divided by alpha, rounded to nearest: v = 64 with a =
                // 128 gives (16320 + 64) / 128 = 128. A value at or above alpha is held at 255,
                // since the quotient could otherwise overflow the byte. The divisor is never 0, as
                // such pixels were skipped above.
                c[k] = static_cast<uint8_t>(alpha == BgraAlpha::kStraight ? v
                                            : v >= a                     ? 255
                                                                         : (v * 255u + a / 2u) / a);
            }
            c[3] = a;
            m.andMask[m.index(x, y)] = 0;
        }
    return m;
}

CursorMasks MasksFromPicture(const CursorImage &picture) {
    if (picture.empty() || picture.rgba.size() != static_cast<size_t>(picture.width) * picture.height * 4)
        return CursorMasks();
    // RGBA is BGRA with red and blue swapped: turn it round once.
    std::vector<uint8_t> bgra(picture.rgba);
    for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    return MasksFromBgra(bgra.data(), picture.width, picture.height, picture.width * 4u, picture.xHotspot,
                         picture.yHotspot, BgraAlpha::kStraight);
}

bool EncodeRecord(const CursorMasks &masks, std::vector<uint8_t> *record, std::string *error) {
    record->assign(CURSOR_HEADER_BYTES, 0);
    // An empty cursor is a success, not an error: a bare header whose only field set is its own
    // length.
    if (masks.empty()) {
        PutAt(*record, offsetof(CursorRecord, cbRecord), CURSOR_HEADER_BYTES, 2);
        return true;
    }
    std::string why;
    if (!Usable(masks, &why)) return Fail(error, record, why);
    const bool mono = Monochrome(masks);
    const std::vector<uint8_t> mask = MaskBits(masks, mono);
    std::vector<uint8_t> color = mono ? std::vector<uint8_t>() : ColorBits(masks);
    // At 32 bpp a device row is a DIB row: the colour goes in as it is, up
    // to what the capture would copy.
    const uint32_t room = TIRVALE_ColorCutBytes(static_cast<uint32_t>(mask.size()));
    // Rows are stored top first, so the cut takes the bottom of the picture. cyColor below still
    // states the full height; the shortening shows only in cbRecord.
    if (color.size() > room) color.resize(room);
    PutAt(*record, offsetof(CursorRecord, cbRecord), static_cast<uint32_t>(CURSOR_HEADER_BYTES + mask.size() + color.size()), 2);
    PutAt(*record, offsetof(CursorRecord, wFlags), mono ? CRF_MASK : CRF_MASK | CRF_COLOR, 2);
    PutAt(*record, offsetof(CursorRecord, xHotspot), masks.xHotspot, 2);
    PutAt(*record, offsetof(CursorRecord, yHotspot), masks.yHotspot, 2);
    PutAt(*record, offsetof(CursorRecord, cxMask), masks.width, 2);
    // A monochrome mask counts its AND and XOR rows together: a 32-pixel-high cursor has cyMask
    // 64.
    PutAt(*record, offsetof(CursorRecord, cyMask), mono ? 2u * masks.height : masks.height, 2);
    PutAt(*record, offsetof(CursorRecord, cBitsMask), 1, 2);
    if (!mono) {
        PutAt(*record, offsetof(CursorRecord, cxColor), masks.width, 2);
        PutAt(*record, offsetof(CursorRecord, cyColor), masks.height, 2);
        PutAt(*record, offsetof(CursorRecord, cBitsColor), 32, 2);
    }
    PutAt(*record, offsetof(CursorRecord, cbMask), static_cast<uint32_t>(mask.size()), 2);
    record->insert(record->end(), mask.begin(), mask.end());
    record->insert(record->end(), color.begin(), color.end());
    return true;
}

// Works in two passes: the first checks every frame and adds up the size, the second writes, so no
// error can arise once frames are being appended. A shape without frames becomes a header alone.
bool EncodeShape(const DecodedShape &shape, std::vector<uint8_t> *bytes, std::string *error) {
    bytes->assign(CURSOR_SHAPE_HEADER_BYTES, 0);
    if (shape.frames.size() > CURSOR_SHAPE_MAX_FRAMES)
        return Fail(error, bytes, std::to_string(shape.frames.size()) + " frames, above the " +
                                      std::to_string(CURSOR_SHAPE_MAX_FRAMES) + " a shape carries");
    // Summed in 64 bits so that the total can be compared with the limit before it is narrowed.
    uint64_t total = CURSOR_SHAPE_HEADER_BYTES;
    std::string why;
    for (size_t i = 0; i < shape.frames.size(); ++i) {
        const CursorMasks &m = shape.frames[i].masks;
        if (m.empty()) return Fail(error, bytes, "frame " + std::to_string(i) + " is empty: a frame needs a picture");
        if (!Usable(m, &why)) return Fail(error, bytes, "frame " + std::to_string(i) + ": " + why);
        total += TIRVALE_FrameBytes(m.width, m.height, !Monochrome(m));
    }
    if (total > CURSOR_SHAPE_MAX_BYTES)
        return Fail(error, bytes, std::to_string(total) + " bytes, above the " + std::to_string(CURSOR_SHAPE_MAX_BYTES) +
                                      " a shape may have");
    bytes->reserve(static_cast<size_t>(total));
    for (const ShapeFrame &f : shape.frames) {
        const CursorMasks &m = f.masks;
        const bool color = !Monochrome(m);
        // Kept as an offset because the vector grows before this frame's header is filled in.
        const size_t at = bytes->size();
        bytes->resize(at + CURSOR_FRAME_HEADER_BYTES, 0);
        std::vector<uint8_t> mask = MaskBits(m, !color);
        // Pads the mask to a multiple of four bytes, with the colour following: 16 x 3 pixels make
        // 6 bytes, stored as 8.
        mask.resize((mask.size() + 3) / 4 * 4, 0);
        bytes->insert(bytes->end(), mask.begin(), mask.end());
        if (color) {
            // Unlike in a record, the colour is never cut here; a shape that is too large was
            // refused above.
            const std::vector<uint8_t> bits = ColorBits(m);
            bytes->insert(bytes->end(), bits.begin(), bits.end());
        }
        PutAt(*bytes, at + offsetof(CursorFrameHeader, cbFrame), TIRVALE_FrameBytes(m.width, m.height, color), 4);
        PutAt(*bytes, at + offsetof(CursorFrameHeader, wFlags), color ? CRF_MASK | CRF_COLOR : CRF_MASK, 2);
        PutAt(*bytes, at + offsetof(CursorFrameHeader, wRate), f.rate, 2);
        PutAt(*bytes, at + offsetof(CursorFrameHeader, xHotspot), m.xHotspot, 2);
        PutAt(*bytes, at + offsetof(CursorFrameHeader, yHotspot), m.yHotspot, 2);
        PutAt(*bytes, at + offsetof(CursorFrameHeader, cx), m.width, 2);
        PutAt(*bytes, at + offsetof(CursorFrameHeader, cy), m.height, 2);
        PutAt(*bytes, at + offsetof(CursorFrameHeader, cbMask), TIRVALE_FrameMaskBytes(m.width, m.height, color), 4);
        PutAt(*bytes, at + offsetof(CursorFrameHeader, cbColor), TIRVALE_FrameColorBytes(m.width, m.height, color), 4);
    }
    const size_t frames = shape.frames.size();
    PutAt(*bytes, offsetof(CursorShapeHeader, dwMagic), CURSOR_SHAPE_MAGIC, 4);
    // Written after the last frame, when the vector has its final length.
    PutAt(*bytes, offsetof(CursorShapeHeader, cbShape), static_cast<uint32_t>(bytes->size()), 4);
    PutAt(*bytes, offsetof(CursorShapeHeader, wFlags),
          (shape.animated ? CSF_ANIMATED : 0u) | (shape.framesCut ? CSF_FRAMES_CUT : 0u), 2);
    PutAt(*bytes, offsetof(CursorShapeHeader, cFrames), static_cast<uint32_t>(frames), 2);
    // The step count is never below the frame count: 3 frames with steps 0 give 3, while 8 frames
    // with steps 12 keep 12.
    PutAt(*bytes, offsetof(CursorShapeHeader, cSteps), std::max<uint32_t>(shape.steps, static_cast<uint32_t>(frames)), 2);
    return true;
}

}  // namespace tirvale
