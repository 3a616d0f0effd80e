#include <tirvale/record/rdp_pointer.h>

#include "byte_writer.h"

#include <tirvale/record.h>

namespace tirvale {

namespace {

bool Fail(std::string *error, const std::string &why) {
    if (error) *error = why;
    return false;
}

std::string Side(uint32_t w, uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

uint32_t RdpPointerLimit(RdpPointerKind kind, bool large96) {
    if (kind == RdpPointerKind::kLarge) return 384;
    return large96 ? 96 : 32;
}

const std::vector<uint8_t> &RdpPointerUpdate::fastPathData() const {
    static const std::vector<uint8_t> kNone;
    const bool bare = fastPathUpdateCode == kRdpFastPathPtrNull || fastPathUpdateCode == kRdpFastPathPtrDefault;
    return bare ? kNone : data;
}

RdpPointerUpdate RdpSystemPointer(uint32_t systemPointerType) {
    RdpPointerUpdate update;
    update.messageType = kRdpPtrMsgTypeSystem;
    update.fastPathUpdateCode = systemPointerType == kRdpSysPtrNull ? kRdpFastPathPtrNull : kRdpFastPathPtrDefault;
    PutLe32(update.data, systemPointerType);
    return update;
}

bool RdpPointerCarries(const CursorMasks &masks, RdpPointerKind kind, bool large96, std::string *error) {
    if (masks.empty()) return true;
    if (!masks.consistent()) return Fail(error, "the cursor's masks do not match its size");
    const uint32_t w = masks.width, h = masks.height, limit = RdpPointerLimit(kind, large96);
    if (w > limit || h > limit) {
        std::string hint = kind == RdpPointerKind::kLarge ? ""
                           : large96                       ? "; the large pointer takes up to 384x384"
                                                           : "; 96x96 needs the client's LARGE_POINTER_FLAG_96x96";
        return Fail(error, "the cursor is " + Side(w, h) + ", above this pointer's " + Side(limit, limit) + hint);
    }
    if (masks.xHotspot >= w || masks.yHotspot >= h)
        return Fail(error, "the hot spot " + std::to_string(masks.xHotspot) + "," + std::to_string(masks.yHotspot) +
                               " lies outside the " + Side(w, h) + " image");
    return true;
}

bool MakeRdpPointerParts(const CursorMasks &masks, RdpPointerKind kind, uint16_t cacheIndex, bool large96,
                         RdpPointerParts *parts, std::string *error) {
    *parts = RdpPointerParts();
    if (masks.empty()) return true;
    if (!RdpPointerCarries(masks, kind, large96, error)) return false;
    const uint32_t w = masks.width, h = masks.height;

    const bool bpp32 = kind != RdpPointerKind::kColor;
    // The record's device rows are these very rows: whole 16-bit words.
    const size_t xorRow = static_cast<size_t>(TIRVALE_DeviceRowBytes(w, bpp32 ? 32 : 24));
    const size_t andRow = static_cast<size_t>(TIRVALE_DeviceRowBytes(w, 1));
    std::vector<uint8_t> &xorMask = parts->xorMaskData, &andMask = parts->andMaskData;
    xorMask.assign(xorRow * h, 0);
    andMask.assign(andRow * h, 0);
    const CursorImage picture = bpp32 ? PictureOf(masks) : CursorImage();
    for (uint32_t y = 0; y < h; ++y) {
        const size_t wireRow = h - 1 - y;  // bottom row first
        uint8_t *xorDst = &xorMask[wireRow * xorRow];
        uint8_t *andDst = &andMask[wireRow * andRow];
        for (uint32_t x = 0; x < w; ++x) {
            bool andBit;
            uint8_t r, g, b, a = 0;
            if (bpp32) {
                const uint8_t *p = picture.pixel(x, y);
                r = p[0], g = p[1], b = p[2], a = p[3];
                andBit = a == 0;
            } else if (masks.alpha) {
                const uint8_t *c = masks.color(x, y);
                andBit = !ShownWithoutAlpha(c[3]);
                r = andBit ? 0 : c[0], g = andBit ? 0 : c[1], b = andBit ? 0 : c[2];
            } else {
                const uint8_t *c = masks.color(x, y);
                andBit = masks.andBit(x, y);
                r = c[0], g = c[1], b = c[2];
            }
            if (andBit) andDst[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
            uint8_t *px = xorDst + x * (bpp32 ? 4 : 3);
            px[0] = b;
            px[1] = g;
            px[2] = r;
            if (bpp32) px[3] = a;
        }
    }
    parts->xorBpp = bpp32 ? 32 : 24;
    parts->cacheIndex = cacheIndex;
    parts->hotSpotX = masks.xHotspot;
    parts->hotSpotY = masks.yHotspot;
    parts->width = static_cast<uint16_t>(w);
    parts->height = static_cast<uint16_t>(h);
    return true;
}

bool EncodeRdpPointer(const CursorMasks &masks, RdpPointerKind kind, uint16_t cacheIndex, bool large96,
                      RdpPointerUpdate *update, std::string *error) {
    *update = RdpPointerUpdate();
    if (masks.empty()) {
        *update = RdpSystemPointer(kRdpSysPtrNull);
        return true;
    }
    RdpPointerParts parts;
    if (!MakeRdpPointerParts(masks, kind, cacheIndex, large96, &parts, error)) return false;

    std::vector<uint8_t> &out = update->data;
    if (kind == RdpPointerKind::kLarge) {
        update->messageType = kRdpPtrMsgTypeLarge;
        update->fastPathUpdateCode = kRdpFastPathLargePointer;
        PutLe16(out, parts.xorBpp);
        PutLe16(out, parts.cacheIndex);
        PutLe16(out, parts.hotSpotX);
        PutLe16(out, parts.hotSpotY);
        PutLe16(out, parts.width);
        PutLe16(out, parts.height);
        PutLe32(out, parts.lengthAndMask());
        PutLe32(out, parts.lengthXorMask());
    } else {
        if (kind == RdpPointerKind::kNew32) {
            update->messageType = kRdpPtrMsgTypePointer;
            update->fastPathUpdateCode = kRdpFastPathPointer;
            PutLe16(out, parts.xorBpp);
        } else {
            update->messageType = kRdpPtrMsgTypeColor;
            update->fastPathUpdateCode = kRdpFastPathColor;
        }
        PutLe16(out, parts.cacheIndex);
        PutLe16(out, parts.hotSpotX);
        PutLe16(out, parts.hotSpotY);
        PutLe16(out, parts.width);
        PutLe16(out, parts.height);
        PutLe16(out, parts.lengthAndMask());  // at most 96 * 12 bytes
        PutLe16(out, parts.lengthXorMask());  // at most 96 * 384 bytes
    }
    out.insert(out.end(), parts.xorMaskData.begin(), parts.xorMaskData.end());
    out.insert(out.end(), parts.andMaskData.begin(), parts.andMaskData.end());
    return true;
}

}  // namespace tirvale
