// FreeRDP's pointer updates in one call, for a server built on FreeRDP 2.
//
// Header-only, and only for a program that has FreeRDP: include
// <freerdp/freerdp.h> before it. It links nothing beyond tirvale::record
// and FreeRDP itself.
//
//   // cache: as many entries as the client's PointerCacheSize
//   const tirvale::ShapeCacheSlot slot = cache.Use(record, recordBytes);
//   tirvale::SendFreerdpPointer(context, masks, tirvale::RdpPointerKind::kNew32, slot, large96, &error);
//
// Ownership: FreerdpPointerUpdate owns the masks its update points at;
// keep it while the update is in use (it can be neither copied nor moved,
// so the pointers stay good). FreeRDP's update handlers send or copy the
// masks before they return, so SendFreerdpPointer keeps nothing after it.
// A hidden pointer is the system pointer SYSPTR_NULL, whatever kind is
// asked for; see MakeRdpPointerParts (rdp_pointer.h) for each kind's
// limits and what it does with inverting pixels.
#pragma once

#ifndef FREERDP_H
#error "tirvale/record/freerdp_pointer.h fills FreeRDP's pointer updates: include <freerdp/freerdp.h> before it"
#endif

#include <tirvale/record/cursor_masks.h>
#include <tirvale/record/rdp_pointer.h>
#include <tirvale/record/shape_cache.h>

#include <string>

namespace tirvale {

// One of FreeRDP's pointer updates, filled: the one for its kind, or the
// system pointer for a hidden pointer.
class FreerdpPointerUpdate {
public:
    FreerdpPointerUpdate() = default;
    FreerdpPointerUpdate(const FreerdpPointerUpdate &) = delete;
    FreerdpPointerUpdate &operator=(const FreerdpPointerUpdate &) = delete;

    // Fills the update of the kind for the masks, at the cache index. On
    // failure returns false with the reason in *error (when not null),
    // e.g. a cursor above the kind's limit, and the update empty.
    bool Fill(const CursorMasks &masks, RdpPointerKind kind, uint16_t cacheIndex, bool large96, std::string *error) {
        filled_ = false;
        if (!MakeRdpPointerParts(masks, kind, cacheIndex, large96, &parts_, error)) return false;
        kind_ = kind;
        system_ = POINTER_SYSTEM_UPDATE{};
        system_.type = SYSPTR_NULL;
        color_ = POINTER_COLOR_UPDATE{};
        color_.cacheIndex = parts_.cacheIndex;
        color_.xPos = parts_.hotSpotX, color_.yPos = parts_.hotSpotY;
        color_.width = parts_.width, color_.height = parts_.height;
        color_.lengthXorMask = parts_.lengthXorMask(), color_.lengthAndMask = parts_.lengthAndMask();
        color_.xorMaskData = parts_.xorMaskData.data();
        color_.andMaskData = parts_.andMaskData.data();
        new_ = POINTER_NEW_UPDATE{};
        new_.xorBpp = parts_.xorBpp;
        new_.colorPtrAttr = color_;
        large_ = POINTER_LARGE_UPDATE{};
        large_.xorBpp = parts_.xorBpp, large_.cacheIndex = parts_.cacheIndex;
        large_.hotSpotX = parts_.hotSpotX, large_.hotSpotY = parts_.hotSpotY;
        large_.width = parts_.width, large_.height = parts_.height;
        large_.lengthXorMask = parts_.lengthXorMask(), large_.lengthAndMask = parts_.lengthAndMask();
        large_.xorMaskData = color_.xorMaskData, large_.andMaskData = color_.andMaskData;
        filled_ = true;
        return true;
    }

    // Hands the update to the context's pointer update handler for it
    // (PointerSystem, PointerColor, PointerNew or PointerLarge), and gives
    // that handler's answer; FALSE when nothing is filled or the handler is
    // missing.
    BOOL Send(rdpContext *context) const {
        rdpPointerUpdate *p = context && context->update ? context->update->pointer : nullptr;
        if (!filled_ || !p) return FALSE;
        if (hidden()) return p->PointerSystem ? p->PointerSystem(context, &system_) : FALSE;
        switch (kind_) {
            case RdpPointerKind::kColor: return p->PointerColor ? p->PointerColor(context, &color_) : FALSE;
            case RdpPointerKind::kNew32: return p->PointerNew ? p->PointerNew(context, &new_) : FALSE;
            case RdpPointerKind::kLarge: return p->PointerLarge ? p->PointerLarge(context, &large_) : FALSE;
        }
        return FALSE;
    }

    bool hidden() const { return parts_.hidden(); }
    RdpPointerKind kind() const { return kind_; }
    // The update for the kind; its masks point into this object.
    const POINTER_SYSTEM_UPDATE &system() const { return system_; }
    const POINTER_COLOR_UPDATE &color() const { return color_; }
    const POINTER_NEW_UPDATE &pointerNew() const { return new_; }
    const POINTER_LARGE_UPDATE &large() const { return large_; }

private:
    bool filled_ = false;
    RdpPointerKind kind_ = RdpPointerKind::kNew32;
    RdpPointerParts parts_;
    POINTER_SYSTEM_UPDATE system_{};
    POINTER_COLOR_UPDATE color_{};
    POINTER_NEW_UPDATE new_{};
    POINTER_LARGE_UPDATE large_{};
};

// Sends the masks as the kind's update at the cache index, or SYSPTR_NULL
// for a hidden pointer. FALSE, with the reason in *error (when not null),
// for a cursor the kind cannot carry or a handler that refuses it.
inline BOOL SendFreerdpPointer(rdpContext *context, const CursorMasks &masks, RdpPointerKind kind,
                               uint16_t cacheIndex, bool large96, std::string *error) {
    FreerdpPointerUpdate update;
    if (!update.Fill(masks, kind, cacheIndex, large96, error)) return FALSE;
    if (update.Send(context)) return TRUE;
    if (error) *error = "FreeRDP's pointer update handler refused the pointer";
    return FALSE;
}

// With the client's pointer cache kept by content (ShapeCache, keyed on
// the record's or the whole shape's bytes): a shape the client holds goes
// as a cached-pointer update (PointerCached), a new one as the kind's
// update at the index the cache gave it. Hidden: SYSPTR_NULL, uncached.
// The cache takes a shape as known from its first use, sent or not: a
// cursor the kind cannot carry is refused at every use, so its slot never
// shows the pointer that held the index before. When a handler refuses
// (FALSE for a cursor the kind carries), the client may lack that shape:
// Clear() the cache, as for a new connection.
inline BOOL SendFreerdpPointer(rdpContext *context, const CursorMasks &masks, RdpPointerKind kind, ShapeCacheSlot slot,
                               bool large96, std::string *error) {
    if (!RdpPointerCarries(masks, kind, large96, error)) return FALSE;
    if (!masks.empty() && slot.known) {
        rdpPointerUpdate *p = context && context->update ? context->update->pointer : nullptr;
        POINTER_CACHED_UPDATE cached{};
        cached.cacheIndex = slot.index;
        if (p && p->PointerCached && p->PointerCached(context, &cached)) return TRUE;
        if (error) *error = "FreeRDP's cached-pointer handler refused index " + std::to_string(slot.index);
        return FALSE;
    }
    return SendFreerdpPointer(context, masks, kind, slot.index, large96, error);
}

}  // namespace tirvale
