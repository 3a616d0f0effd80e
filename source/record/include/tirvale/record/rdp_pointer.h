// Pointer updates for RDP: the pointer attribute structures a server sends
// in a slow-path Pointer Update PDU (after messageType and two bytes of
// padding) or in a fast-path update (after its update header and size).
// Both paths carry the same structure; the caller adds the framing with the
// message type or update code given here.
//
// All fields are little-endian. Masks go bottom row first, each row padded
// to a whole 2 bytes: the XOR mask at its depth, then the 1-bpp AND mask
// (most significant bit leftmost). A trailing pad byte is optional and not
// written.
//
//   colour pointer     cacheIndex, hotSpot x and y, width, height (16 bits
//                      each), lengthAndMask, lengthXorMask (16 bits), the
//                      24-bpp XOR mask (blue, green, red), the AND mask.
//                      At most 32 x 32, or 96 x 96 when the client's Large
//                      Pointer Capability Set has LARGE_POINTER_FLAG_96x96.
//                      A masked cursor keeps its AND/XOR meaning exactly,
//                      inversion included. An alpha cursor becomes AND 0
//                      over its colour where alpha is 128 or more, and
//                      AND 1 over black (transparent) elsewhere.
//   new pointer        xorBpp (16 bits, here 32), then a colour pointer
//                      whose XOR mask is 32 bpp (blue, green, red, alpha).
//                      Same size limits. Drawn from the picture (PictureOf):
//                      straight alpha, AND 1 where alpha is 0. Clients
//                      blend by the alpha and ignore the AND mask once any
//                      alpha is there, so an inverting pixel is sent as the
//                      picture draws it, black with a white outline; send
//                      the colour pointer to keep inversion exact.
//   large pointer      xorBpp, cacheIndex, hotSpot, width, height (16 bits
//                      each), lengthAndMask, lengthXorMask (32 bits), then
//                      the masks as in the new pointer at 32 bpp. At most
//                      384 x 384, for a client with LARGE_POINTER_FLAG_384x384.
//   system pointer     systemPointerType (32 bits): SYSPTR_NULL hides the
//                      pointer, SYSPTR_DEFAULT shows the client's own.
//
// For a server built on FreeRDP, RdpPointerParts holds the fields of its
// pointer updates (POINTER_COLOR_UPDATE, POINTER_NEW_UPDATE and
// POINTER_LARGE_UPDATE), masks as above, for its update code to send.
//
// A hidden pointer is sent as the system pointer SYSPTR_NULL whatever
// format is asked for: a 4-byte systemPointerType on the slow path, and on
// the fast path the update code FASTPATH_UPDATETYPE_PTR_NULL with no body. A cursor above the format's limit is refused, with
// the limit in the reason (nothing is scaled or cut); so is a hot spot
// outside the image, which the protocol cannot carry. The capture's cut
// rows are transparent.
#pragma once

#include <tirvale/record/cursor_masks.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tirvale {

// Slow-path messageType values (TS_POINTER_PDU).
constexpr uint16_t kRdpPtrMsgTypeSystem = 0x0001;
constexpr uint16_t kRdpPtrMsgTypeColor = 0x0006;
constexpr uint16_t kRdpPtrMsgTypePointer = 0x0008;
constexpr uint16_t kRdpPtrMsgTypeLarge = 0x0009;
// Fast-path updateCode values; a hidden pointer has its own, with no data.
constexpr uint8_t kRdpFastPathPtrNull = 5;
constexpr uint8_t kRdpFastPathPtrDefault = 6;
constexpr uint8_t kRdpFastPathColor = 9;
constexpr uint8_t kRdpFastPathPointer = 11;
constexpr uint8_t kRdpFastPathLargePointer = 12;

constexpr uint32_t kRdpSysPtrNull = 0x00000000;
constexpr uint32_t kRdpSysPtrDefault = 0x00007F00;

enum class RdpPointerKind { kColor, kNew32, kLarge };

// The largest side each kind may have; large96 is the client's
// LARGE_POINTER_FLAG_96x96.
uint32_t RdpPointerLimit(RdpPointerKind kind, bool large96);

struct RdpPointerUpdate {
    uint16_t messageType = 0;        // slow path
    uint8_t fastPathUpdateCode = 0;  // fast path
    std::vector<uint8_t> data;       // the attribute structure: the slow path's body
    // The fast path's body: data, except for the system pointers, whose
    // update codes (5 and 6) carry no body.
    const std::vector<uint8_t> &fastPathData() const;
};

// The fields of FreeRDP's pointer updates, with their names. xorBpp is 24
// for the colour pointer (POINTER_COLOR_UPDATE, which has no xorBpp field)
// and 32 for the new and large pointers; lengthXorMask and lengthAndMask
// are the masks' sizes. A hidden pointer gives empty parts (width 0): send
// the system pointer SYSPTR_NULL instead.
struct RdpPointerParts {
    uint16_t xorBpp = 0;
    uint16_t cacheIndex = 0;
    uint16_t hotSpotX = 0, hotSpotY = 0;
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> xorMaskData;  // bottom row first, rows padded to 2 bytes
    std::vector<uint8_t> andMaskData;  // likewise, 1 bpp
    uint32_t lengthXorMask() const { return static_cast<uint32_t>(xorMaskData.size()); }
    uint32_t lengthAndMask() const { return static_cast<uint32_t>(andMaskData.size()); }
    bool hidden() const { return width == 0; }
};

// Whether the kind can carry the cursor (a hidden pointer always goes, as
// SYSPTR_NULL): false, with the reason in *error (when not null), for
// inconsistent masks, a side above RdpPointerLimit or a hot spot outside.
// What MakeRdpPointerParts and EncodeRdpPointer refuse, without encoding.
bool RdpPointerCarries(const CursorMasks &masks, RdpPointerKind kind, bool large96, std::string *error);

// Fails, with the reason in *error (when not null) and *parts emptied, for
// a cursor the kind cannot carry, as EncodeRdpPointer does.
bool MakeRdpPointerParts(const CursorMasks &masks, RdpPointerKind kind, uint16_t cacheIndex, bool large96,
                         RdpPointerParts *parts, std::string *error);

// Encodes a cursor (or a hidden pointer, as SYSPTR_NULL) into *update. On
// failure returns false with the reason in *error (when not null) and
// update->data emptied.
bool EncodeRdpPointer(const CursorMasks &masks, RdpPointerKind kind, uint16_t cacheIndex, bool large96,
                      RdpPointerUpdate *update, std::string *error);

// The system pointer update for a SYSPTR_ value.
RdpPointerUpdate RdpSystemPointer(uint32_t systemPointerType);

}  // namespace tirvale
