// Holders for the GDI objects that capture and rebuild obtain: each frees
// its object when it goes out of scope, on every path. No exceptions are
// involved (the DLL is built without them); the holders only make sure that
// an early return cannot leave a bitmap or a device context behind.
#pragma once

#include "win_ops.h"

// The two bitmaps of an ICONINFO, from GetIconInfo or made for
// CreateIconIndirect. Freed mask first, then colour; the cursor made from
// them holds copies of its own.
class IconBitmaps {
  public:
    IconBitmaps() = default;
    explicit IconBitmaps(const ICONINFO &info) : mask_(info.hbmMask), color_(info.hbmColor) {}
    IconBitmaps(const IconBitmaps &) = delete;
    IconBitmaps &operator=(const IconBitmaps &) = delete;
    ~IconBitmaps() {
        if (mask_) DeleteObject(mask_);
        if (color_) DeleteObject(color_);
    }

    HBITMAP mask() const { return mask_; }
    HBITMAP color() const { return color_; }
    void set_mask(HBITMAP hbm) { Replace(mask_, hbm); }
    void set_color(HBITMAP hbm) { Replace(color_, hbm); }

  private:
    static void Replace(HBITMAP &slot, HBITMAP hbm) {
        if (slot && slot != hbm) DeleteObject(slot);
        slot = hbm;
    }
    HBITMAP mask_ = nullptr;
    HBITMAP color_ = nullptr;
};

// One bitmap, deleted unless handed on with release().
class OwnedBitmap {
  public:
    explicit OwnedBitmap(HBITMAP hbm = nullptr) : hbm_(hbm) {}
    OwnedBitmap(const OwnedBitmap &) = delete;
    OwnedBitmap &operator=(const OwnedBitmap &) = delete;
    ~OwnedBitmap() {
        if (hbm_) DeleteObject(hbm_);
    }
    HBITMAP get() const { return hbm_; }
    HBITMAP release() {
        HBITMAP hbm = hbm_;
        hbm_ = nullptr;
        return hbm;
    }

  private:
    HBITMAP hbm_;
};

// A device context for the screen, released where it was taken.
class ScreenDC {
  public:
    ScreenDC() : hdc_(GetDC(nullptr)) {}
    ScreenDC(const ScreenDC &) = delete;
    ScreenDC &operator=(const ScreenDC &) = delete;
    ~ScreenDC() {
        if (hdc_) ReleaseDC(nullptr, hdc_);
    }
    HDC get() const { return hdc_; }

  private:
    HDC hdc_;
};

// A device context for the screen, taken at the first get() and released
// where it was taken; get() gives null when it cannot be had.
class LazyScreenDC {
  public:
    LazyScreenDC() = default;
    LazyScreenDC(const LazyScreenDC &) = delete;
    LazyScreenDC &operator=(const LazyScreenDC &) = delete;
    ~LazyScreenDC() {
        if (hdc_) ReleaseDC(nullptr, hdc_);
    }
    HDC get() {
        if (!hdc_) hdc_ = GetDC(nullptr);
        return hdc_;
    }

  private:
    HDC hdc_ = nullptr;
};
