// Whether a copied record is the complete picture of one known cursor: what
// the concurrency and stress tests check at every notification.
#pragma once

#include "fixture.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tirtest {

struct Known {
    HCURSOR handle;
    bool color;
    std::vector<uint8_t> mask, colorBits;
    DWORD xHot, yHot;
    int width, height;  // of the colour bitmap
};

// A cursor of the fake desktop with the bits it holds, read back from it.
inline Known KnownCursor(HCURSOR cursor, bool color, DWORD xHot, DWORD yHot, int size) {
    Known k{cursor, color, {}, {}, xHot, yHot, size, size};
    const std::optional<hostdesk::Cursor> got = hostdesk::ReadCursor(cursor);
    if (got && got->mask) k.mask = got->mask->bits;
    if (got && got->color) k.colorBits = got->color->bits;
    return k;
}

// Empty when the copy is the complete record of one known cursor (or of the
// hidden pointer) and lastChecksum is its mask's, else what is wrong with it.
inline std::string RecordInconsistency(const std::vector<uint8_t> &copy, uint16_t lastChecksum,
                                       const std::vector<Known> &known) {
    if (copy.size() < 22) return "cbRecord " + std::to_string(copy.size());
    CursorRecord rec;
    std::memset(&rec, 0, sizeof rec);
    std::memcpy(&rec, copy.data(), copy.size());
    std::ostringstream why;
    if (rec.wFlags == 0) {
        if (rec.cbRecord != 22 || rec.cbMask != 0 || rec.xHotspot != 0 || rec.yHotspot != 0)
            why << "hidden pointer record of " << rec.cbRecord << " bytes; ";
        if (lastChecksum != kEmptyMaskChecksum) why << "hidden pointer with checksum " << lastChecksum;
        return why.str();
    }
    if (22u + rec.cbMask > copy.size()) return "cbMask " + std::to_string(rec.cbMask) + " beyond cbRecord";
    const std::vector<uint8_t> mask(copy.begin() + 22, copy.begin() + 22 + rec.cbMask);
    if (ReferenceChecksum(mask) != lastChecksum) why << "mask checksum is not wLastChecksum; ";
    for (const Known &k : known) {
        if (k.mask != mask) continue;
        const size_t colorBytes = k.color ? std::min<size_t>(k.colorBits.size(), COLOR_READ_LIMIT) : 0;
        if (rec.cbRecord != 22 + rec.cbMask + colorBytes)
            why << "cbRecord " << rec.cbRecord << " is not 22 + " << rec.cbMask << " + " << colorBytes << "; ";
        if (rec.wFlags != (k.color ? CRF_MASK | CRF_COLOR : CRF_MASK)) why << "wFlags " << rec.wFlags << "; ";
        if (rec.xHotspot != k.xHot || rec.yHotspot != k.yHot) why << "hot spot of another cursor; ";
        if (k.color) {
            if (rec.cxColor != k.width || rec.cyColor != k.height || rec.cBitsColor != 32) why << "colour sizes; ";
            if (copy.size() == rec.cbRecord &&
                !std::equal(copy.begin() + 22 + rec.cbMask, copy.end(), k.colorBits.begin()))
                why << "colour bits of another cursor; ";
        }
        return why.str();
    }
    return why.str() + "mask bits of no cursor (" + std::to_string(rec.cbMask) + " bytes)";
}

// Empty when a copied whole shape is of the same cursor as the copied record
// beside it (one still frame with its hot spot, mask and colour, or no
// frames for the hidden pointer), else what is wrong with it.
inline std::string ShapeInconsistency(const std::vector<uint8_t> &shape, const std::vector<uint8_t> &record) {
    static thread_local TirvaleShapeLayout layout;  // 5 KB of frame slots
    if (TIRVALE_LocateShape(shape.data(), shape.size(), &layout) != TIRVALE_SHAPE_OK) return "whole shape refused";
    CursorRecord rec;
    std::memset(&rec, 0, sizeof rec);
    std::memcpy(&rec, record.data(), std::min(record.size(), sizeof rec));
    if (rec.wFlags == 0) return layout.cFrames == 0 ? "" : "frames beside a hidden pointer record";
    if (layout.cFrames != 1) return "whole shape of " + std::to_string(layout.cFrames) + " frames";
    const TirvaleFrameLayout &f = layout.frames[0];
    std::ostringstream why;
    if (f.xHotspot != rec.xHotspot || f.yHotspot != rec.yHotspot) why << "whole shape's hot spot; ";
    const auto at = [&](size_t offset) { return shape.begin() + static_cast<long>(offset); };
    if (f.maskBytes != rec.cbMask || !std::equal(at(f.maskOffset), at(f.maskOffset + f.maskBytes), record.begin() + 22))
        why << "whole shape's mask is not the record's; ";
    const size_t color = record.size() - 22 - rec.cbMask;
    if (color > f.colorBytes ||
        !std::equal(at(f.colorOffset), at(f.colorOffset + color), record.begin() + 22 + static_cast<long>(rec.cbMask)))
        why << "whole shape's colour is not the record's; ";
    return why.str();
}

}  // namespace tirtest
