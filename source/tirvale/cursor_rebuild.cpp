// Turning a CursorRecord, the shared one or a copy from anywhere, back into a
// cursor of the local desktop.
//
// Records travel between machines, so every size in one is untrusted. The
// record's own rules (TIRVALE_LocateRecord) are checked before any platform
// call: they tie every size to the bytes present and bound the cursor to
// CURSOR_MAX_EDGE a side, so a forged record can neither make the platform
// read beyond cbRecord nor make it allocate a huge bitmap. cbRecord is read
// before anything else, so a short record that ends right after its data is
// safe too.
#include "platform/gdi_handles.h"
#include "platform/win_ops.h"

#include <tirvale/tirvale.h>

#include <cstring>

namespace {

// BITMAPINFO with room for the largest colour table SetDIBits may read.
struct ColorBitmapInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};

void Describe(ColorBitmapInfo *bmi, uint16_t cx, uint16_t cy, uint16_t bitsPixel) {
    std::memset(bmi, 0, sizeof *bmi);
    bmi->header.biSize = sizeof(BITMAPINFOHEADER);
    bmi->header.biWidth = cx;
    bmi->header.biHeight = -static_cast<LONG>(cy);  // top-down: the record's first row is the top row
    bmi->header.biPlanes = 1;
    bmi->header.biBitCount = bitsPixel;
    bmi->header.biCompression = BI_RGB;
}

// The record carries no colour table. For the palette depths a fixed one
// stands in: black and white at 1 bpp, the 16 classic VGA colours at 4 bpp,
// and 3-3-2 bits of red, green and blue at 8 bpp. Deeper rows need none.
void FillColorTable(RGBQUAD *table, uint16_t bitsPixel) {
    static const uint8_t kVga[16][3] = {
        {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
        {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
        {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    if (bitsPixel == 1) {
        table[0] = {0, 0, 0, 0};
        table[1] = {255, 255, 255, 0};
    } else if (bitsPixel == 4) {
        for (int i = 0; i < 16; ++i)
            table[i] = {kVga[i][2], kVga[i][1], kVga[i][0], 0};
    } else if (bitsPixel == 8) {
        for (int i = 0; i < 256; ++i) {
            const int r = (i >> 5) & 7, g = (i >> 2) & 7, b = i & 3;
            table[i] = {static_cast<BYTE>(b * 255 / 3), static_cast<BYTE>(g * 255 / 7), static_cast<BYTE>(r * 255 / 7),
                        0};
        }
    }
}

// Hands rows [first, first + count) of the colour block to SetDIBits. Scan
// lines count from the bottom of the bitmap, a top-down DIB's too: the rows
// given fill lines start to start + count - 1, top row first, so rows that
// begin at the top row `first` start at cy - first - count.
bool SetRows(HDC screen, HBITMAP hbm, ColorBitmapInfo *bmi, UINT cy, UINT first, UINT count, const uint8_t *rows,
             uint64_t dibRowBytes) {
    bmi->header.biSizeImage = static_cast<DWORD>(count * dibRowBytes);
    return SetDIBits(screen, hbm, cy - first - count, count, rows, reinterpret_cast<const BITMAPINFO *>(bmi),
                     DIB_RGB_COLORS) > 0;
}

// Converts the rows of a colour block below 32 bpp into the 32-bpp bitmap.
// The record holds device rows, padded to 16 bits as GetBitmapBits gives
// them; SetDIBits reads rows padded to 32 bits. They differ when a row ends
// on a half word (24 bpp at widths not a multiple of 4, 16 bpp or less at
// odd widths): such rows are re-padded on the way.
bool ConvertRows(HBITMAP hbm, const uint8_t *bits, const TirvaleRecordLayout &l) {
    const ScreenDC screen;
    if (!screen.get()) return false;
    ColorBitmapInfo bmi;
    Describe(&bmi, l.cxColor, l.cyColor, l.cBitsColor);
    FillColorTable(bmi.colors, l.cBitsColor);
    const uint64_t recordRowBytes = l.colorRowBytes;
    const uint64_t dibRowBytes = TIRVALE_DibRowBytes(l.cxColor, l.cBitsColor);
    const UINT rows = l.colorRowsPresent;
    if (recordRowBytes == dibRowBytes) return SetRows(screen.get(), hbm, &bmi, l.cyColor, 0, rows, bits, dibRowBytes);
    // A row of the block is at most the block, so one always fits.
    uint8_t padded[CURSOR_BITS_BYTES + 4];
    const UINT perChunk = static_cast<UINT>(sizeof padded / dibRowBytes);
    for (UINT first = 0; first < rows; first += perChunk) {
        const UINT count = rows - first < perChunk ? rows - first : perChunk;
        std::memset(padded, 0, static_cast<size_t>(count * dibRowBytes));
        for (UINT i = 0; i < count; ++i)
            std::memcpy(padded + i * dibRowBytes, bits + (first + i) * recordRowBytes,
                        static_cast<size_t>(recordRowBytes));
        if (!SetRows(screen.get(), hbm, &bmi, l.cyColor, first, count, padded, dibRowBytes)) return false;
    }
    return true;
}

// The colour bitmap: a 32-bpp top-down DIB section, whatever the screen's
// depth. A bitmap compatible with a 16-bit screen would drop the alpha of a
// 32-bpp cursor, and most alpha cursors have an all-zero mask, so they would
// turn into opaque squares. The rows present are copied in (at 32 bpp the
// record's rows are the section's rows) or converted; rows the capture cut
// stay zero, which is transparent. Null when the platform makes no bitmap.
HBITMAP MakeColorBitmap(const uint8_t *bits, const TirvaleRecordLayout &l) {
    ColorBitmapInfo bmi;
    Describe(&bmi, l.cxColor, l.cyColor, 32);
    void *pixels = nullptr;
    OwnedBitmap hbm(CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO *>(&bmi), DIB_RGB_COLORS, &pixels,
                                     nullptr, 0));
    if (!hbm.get() || !pixels) return nullptr;
    if (l.colorRowsPresent == 0) return hbm.release();
    if (l.cBitsColor == 32) {
        std::memcpy(pixels, bits, static_cast<size_t>(l.colorRowsPresent) * l.colorRowBytes);
        return hbm.release();
    }
    return ConvertRows(hbm.get(), bits, l) ? hbm.release() : nullptr;
}

HCURSOR Invalid() {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
}

}  // namespace

extern "C" HCURSOR TIRVALE_CALL TIRVALE_CursorCreate(const CursorRecord *record) {
    if (!record) return Invalid();
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(record);
    // cbRecord first: the record may end where it says, even inside the
    // header, so nothing else is read before it is known to be long enough.
    const size_t cbRecord = static_cast<size_t>(bytes[0] | (bytes[1] << 8));
    if (cbRecord < CURSOR_HEADER_BYTES) return Invalid();
    TirvaleRecordLayout l;
    if (TIRVALE_LocateRecord(bytes, cbRecord, &l) != TIRVALE_RECORD_OK) return Invalid();

    ICONINFO info;
    info.fIcon = FALSE;  // a cursor, with the record's hot spot
    info.xHotspot = l.xHotspot;
    info.yHotspot = l.yHotspot;
    info.hbmMask = nullptr;
    info.hbmColor = nullptr;
    IconBitmaps made;

    if (l.wFlags & CRF_MASK) {
        // cBitsMask is not read: the mask is always rebuilt at 1 bpp, from
        // rows that the checks above placed inside the mask block.
        made.set_mask(CreateBitmap(l.cxMask, l.cyMask, 1, 1, bytes + l.maskOffset));
    }
    if (l.wFlags & CRF_COLOR) {
        made.set_color(MakeColorBitmap(bytes + l.colorOffset, l));
        // Without its colour bitmap the mask alone would be read as a
        // double-height monochrome cursor: a wrong shape, not a cursor.
        if (!made.color()) return nullptr;
    }
    info.hbmMask = made.mask();
    info.hbmColor = made.color();
    // Without a mask the platform makes no cursor; it decides that itself.
    return CreateIconIndirect(&info);
}
