// Turning a CursorRecord, the shared one or a copy from anywhere, back into a
// cursor of the local desktop.
//
// Records travel between machines, so every size in one is untrusted: the
// platform calls below read exactly the bytes that the sizes declare, and the
// sizes are checked against the record's own length first. Nothing is read
// beyond cbRecord, and cbRecord is read before anything else, so a short
// record that ends right after its data is safe too.
#include "shared_block.h"

#include <cstring>

namespace {

uint16_t Word(const uint8_t *record, size_t offset) {
    return static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8));
}

// Rows as GetBitmapBits gives them, and as the record stores both blocks:
// whole 16-bit words. CreateBitmap takes mask rows back in the same form.
uint64_t DeviceRowBytes(uint64_t cx, uint64_t bitsPixel) { return 2 * ((cx * bitsPixel + 15) / 16); }

// Device-independent rows, which SetDIBits reads: whole 32-bit words.
uint64_t DibRowBytes(uint64_t cx, uint64_t bitsPixel) { return 4 * ((cx * bitsPixel + 31) / 32); }

bool IsDibDepth(uint16_t bitsPixel) {
    switch (bitsPixel) {
        case 1: case 4: case 8: case 16: case 24: case 32: return true;
        default: return false;
    }
}

// BITMAPINFO with room for the largest colour table SetDIBits may read.
struct ColourBitmapInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

// The record carries no colour table. For the palette depths a fixed one
// stands in: black and white at 1 bpp, the 16 classic VGA colours at 4 bpp,
// and 3-3-2 bits of red, green and blue at 8 bpp. Deeper rows need none.
void FillColourTable(RGBQUAD *table, uint16_t bitsPixel) {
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

// A bitmap of the screen's own format holding the colour block. A block cut
// short by the capture's read limit gives the whole rows it has, top first;
// the rows below stay zero. Null when the rows cannot be described or the
// platform makes no bitmap.
// Hands rows [first, first + count) of the colour block to SetDIBits. Scan
// lines count from the bottom of the bitmap, a top-down DIB's too: the rows
// given fill lines start to start + count - 1, top row first, so rows that
// begin at the top row `first` start at cy - first - count.
bool SetRows(HDC screen, HBITMAP hbm, ColourBitmapInfo *bmi, UINT cy, UINT first, UINT count, const uint8_t *rows,
             uint64_t dibRowBytes) {
    bmi->header.biSizeImage = static_cast<DWORD>(count * dibRowBytes);
    return SetDIBits(screen, hbm, cy - first - count, count, rows, reinterpret_cast<const BITMAPINFO *>(bmi),
                     DIB_RGB_COLORS) > 0;
}

// A bitmap of the screen's own format holding the colour block. A block cut
// short by the capture's read limit gives the whole rows it has, top first;
// the rows below stay zero. Null when the rows cannot be described or the
// platform makes no bitmap.
HBITMAP MakeColourBitmap(const uint8_t *bits, size_t bytes, uint16_t cx, uint16_t cy, uint16_t bitsPixel) {
    if (cx == 0 || cy == 0 || !IsDibDepth(bitsPixel)) return nullptr;
    // The record holds device rows, padded to 16 bits as GetBitmapBits gives
    // them; SetDIBits reads rows padded to 32 bits. They differ when a row
    // ends on a half word (24 bpp at widths not a multiple of 4, 16 bpp or
    // less at odd widths): such rows are re-padded on the way.
    const uint64_t recordRowBytes = DeviceRowBytes(cx, bitsPixel);
    const uint64_t dibRowBytes = DibRowBytes(cx, bitsPixel);
    const uint64_t wholeRows = bytes / recordRowBytes;
    const UINT rows = static_cast<UINT>(wholeRows < cy ? wholeRows : cy);

    HDC screen = GetDC(nullptr);
    if (!screen) return nullptr;
    HBITMAP hbm = CreateCompatibleBitmap(screen, cx, cy);
    if (hbm && rows > 0) {
        ColourBitmapInfo bmi;
        std::memset(&bmi, 0, sizeof bmi);
        bmi.header.biSize = sizeof(BITMAPINFOHEADER);
        bmi.header.biWidth = cx;
        bmi.header.biHeight = -static_cast<LONG>(cy);  // top-down: the record's first row is the top row
        bmi.header.biPlanes = 1;
        bmi.header.biBitCount = bitsPixel;
        bmi.header.biCompression = BI_RGB;
        FillColourTable(bmi.colours, bitsPixel);
        bool ok = true;
        if (recordRowBytes == dibRowBytes) {
            ok = SetRows(screen, hbm, &bmi, cy, 0, rows, bits, dibRowBytes);
        } else {
            // A row of the block is at most the block, so one always fits.
            uint8_t padded[CURSOR_BITS_BYTES + 4];
            const UINT perChunk = static_cast<UINT>(sizeof padded / dibRowBytes);
            for (UINT first = 0; ok && first < rows; first += perChunk) {
                const UINT count = rows - first < perChunk ? rows - first : perChunk;
                std::memset(padded, 0, static_cast<size_t>(count * dibRowBytes));
                for (UINT i = 0; i < count; ++i)
                    std::memcpy(padded + i * dibRowBytes, bits + (first + i) * recordRowBytes,
                                static_cast<size_t>(recordRowBytes));
                ok = SetRows(screen, hbm, &bmi, cy, first, count, padded, dibRowBytes);
            }
        }
        if (!ok) {
            DeleteObject(hbm);
            hbm = nullptr;
        }
    }
    ReleaseDC(nullptr, screen);
    return hbm;
}

}  // namespace

extern "C" HCURSOR TIRVALE_CALL TIRVALE_CursorCreate(const CursorRecord *record) {
    if (!record) return nullptr;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(record);

    const uint16_t cbRecord = Word(bytes, 0);
    if (cbRecord < CURSOR_HEADER_BYTES || cbRecord > CURSOR_RECORD_BYTES) return nullptr;
    // From here the whole header lies inside the record.
    const uint16_t flags = Word(bytes, 2);
    const uint16_t cxMask = Word(bytes, 8), cyMask = Word(bytes, 10);
    const uint16_t cbMask = Word(bytes, 20);
    if (static_cast<size_t>(CURSOR_HEADER_BYTES) + cbMask > cbRecord) return nullptr;
    const uint8_t *maskBits = bytes + CURSOR_HEADER_BYTES;
    const uint8_t *colourBits = maskBits + cbMask;
    const size_t colourBytes = cbRecord - CURSOR_HEADER_BYTES - cbMask;

    ICONINFO info;
    info.fIcon = FALSE;  // a cursor, with the record's hot spot
    info.xHotspot = Word(bytes, 4);
    info.yHotspot = Word(bytes, 6);
    info.hbmMask = nullptr;
    info.hbmColor = nullptr;

    if (flags & CRF_MASK) {
        // CreateBitmap reads cyMask whole rows; they must all be in the mask
        // block. A zero size would make the platform hand out a stock bitmap.
        if (cxMask == 0 || cyMask == 0) return nullptr;
        if (DeviceRowBytes(cxMask, 1) * cyMask > cbMask) return nullptr;
        // cBitsMask is not read: the mask is always rebuilt at 1 bpp.
        info.hbmMask = CreateBitmap(cxMask, cyMask, 1, 1, maskBits);
    }
    bool colourMissing = false;
    if (flags & CRF_COLOR) {
        info.hbmColor = MakeColourBitmap(colourBits, colourBytes, Word(bytes, 14), Word(bytes, 16), Word(bytes, 18));
        // Without its colour bitmap the mask alone would be read as a
        // double-height monochrome cursor: a wrong shape, not a cursor.
        colourMissing = info.hbmColor == nullptr;
    }

    // Without a mask the platform makes no cursor; it decides that itself.
    HCURSOR cursor = colourMissing ? nullptr : CreateIconIndirect(&info);
    // The cursor holds copies of its own.
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    return cursor;
}
