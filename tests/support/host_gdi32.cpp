// The fake desktop's gdi32 operations: bitmaps, DIBs and device contexts.
// Every call that takes bits from the caller reads exactly the bytes its
// arguments describe, in one block, so that AddressSanitizer sees any short
// buffer.
#include "host_state.h"

#include <algorithm>
#include <cstring>

namespace hostdesk {
namespace {

// Reads a 32-bit-padded DIB row pixel by pixel into B, G, R, A.
struct DibReader {
    const uint8_t *row;
    int bitsPixel;
    const RGBQUAD *table;
    size_t entries;

    void Pixel(int x, uint8_t *out) const {
        const size_t ux = static_cast<size_t>(x);
        switch (bitsPixel) {
            case 32:
                std::memcpy(out, row + 4 * ux, 4);
                return;
            case 24:
                out[0] = row[3 * ux];
                out[1] = row[3 * ux + 1];
                out[2] = row[3 * ux + 2];
                out[3] = 0;
                return;
            case 16: {
                // 5-5-5, top bit unused; each field widened so 31 becomes 255.
                const unsigned v = static_cast<unsigned>(row[2 * ux]) | (static_cast<unsigned>(row[2 * ux + 1]) << 8);
                const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                out[0] = static_cast<uint8_t>((b << 3) | (b >> 2));
                out[1] = static_cast<uint8_t>((g << 3) | (g >> 2));
                out[2] = static_cast<uint8_t>((r << 3) | (r >> 2));
                out[3] = 0;
                return;
            }
            default: {
                // Palette depths: pixels packed from the high bit of each byte.
                const size_t bit = ux * static_cast<size_t>(bitsPixel);
                const unsigned shift = static_cast<unsigned>(8 - bitsPixel - static_cast<int>(bit % 8));
                const size_t index = (row[bit / 8] >> shift) & ((1u << bitsPixel) - 1);
                if (index < entries) {
                    out[0] = table[index].rgbBlue;
                    out[1] = table[index].rgbGreen;
                    out[2] = table[index].rgbRed;
                } else {
                    out[0] = out[1] = out[2] = 0;
                }
                out[3] = 0;
                return;
            }
        }
    }
};

}  // namespace
}  // namespace hostdesk

using hostdesk::Desk;
using hostdesk::Enter;
using hostdesk::Op;

// As on 64-bit Windows (and Wine x86_64): a size below sizeof(BITMAP) fails
// and fills nothing. A null buffer asks for the size.
int GetObjectA(HGDIOBJ h, int c, LPVOID pv) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetObjectA)) return 0;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    const hostdesk::Bitmap *bm = hostdesk::FindBitmap(desk, h);
    if (!bm) return 0;
    if (!pv) return static_cast<int>(sizeof(BITMAP));
    if (c < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP out;
    out.bmType = 0;
    out.bmWidth = bm->width;
    out.bmHeight = bm->height;
    out.bmWidthBytes = static_cast<LONG>(hostdesk::BitmapRowBytes(bm->width, bm->bitsPixel));
    out.bmPlanes = 1;
    out.bmBitsPixel = static_cast<WORD>(bm->bitsPixel);
    out.bmBits = nullptr;
    std::memcpy(pv, &out, sizeof out);
    return static_cast<int>(sizeof(BITMAP));
}

LONG GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetBitmapBits) || cb <= 0 || !lpvBits) return 0;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    const hostdesk::Bitmap *bm = hostdesk::FindBitmap(desk, hbit);
    if (!bm) return 0;
    const size_t n = std::min(bm->bits.size(), static_cast<size_t>(cb));
    std::memcpy(lpvBits, bm->bits.data(), n);
    return static_cast<LONG>(n);
}

HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void *lpBits) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::CreateBitmap) || nPlanes != 1 || nBitCount > 32) return nullptr;
    uint64_t bytes = 0;
    if (!hostdesk::BitmapFits(nWidth, nHeight, static_cast<int>(nBitCount), &bytes)) return nullptr;
    hostdesk::Bitmap bm{nWidth, nHeight, static_cast<int>(nBitCount), std::vector<uint8_t>(static_cast<size_t>(bytes), 0)};
    if (lpBits) std::memcpy(bm.bits.data(), lpBits, bm.bits.size());
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return hostdesk::AddBitmap(desk, std::move(bm));
}

// The screen's own format: 32 bits per pixel, all zero.
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::CreateCompatibleBitmap)) return nullptr;
    uint64_t bytes = 0;
    if (!hostdesk::BitmapFits(cx, cy, 32, &bytes)) return nullptr;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    if (!desk.dcs.count(hostdesk::Key(hdc))) return nullptr;
    return hostdesk::AddBitmap(desk, hostdesk::Bitmap{cx, cy, 32, std::vector<uint8_t>(static_cast<size_t>(bytes), 0)});
}

// A DIB section whose memory the caller writes. Only the form the library
// asks for is modelled: 32 bpp, BI_RGB, top-down, so that its memory is the
// bitmap's rows as GetBitmapBits gives them. The memory lives as long as the
// bitmap.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO *pbmi, UINT usage, void **ppvBits, HANDLE hSection, DWORD offset) {
    const hostdesk::InsideGuard inside;
    if (ppvBits) *ppvBits = nullptr;
    if (Enter(Op::CreateDIBSection) || !pbmi || usage != DIB_RGB_COLORS || hSection || offset) return nullptr;
    const BITMAPINFOHEADER &header = pbmi->bmiHeader;
    if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biCompression != BI_RGB ||
        header.biBitCount != 32 || header.biHeight >= 0 || header.biHeight == INT32_MIN)
        return nullptr;
    const int width = header.biWidth, height = -header.biHeight;
    uint64_t bytes = 0;
    if (!hostdesk::BitmapFits(width, height, 32, &bytes)) return nullptr;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    if (hdc && !desk.dcs.count(hostdesk::Key(hdc))) return nullptr;
    HBITMAP hbm = hostdesk::AddBitmap(desk, hostdesk::Bitmap{width, height, 32, std::vector<uint8_t>(static_cast<size_t>(bytes), 0)});
    if (ppvBits) *ppvBits = desk.bitmaps.find(hostdesk::Key(hbm))->second.bits.data();
    return hbm;
}

// Uncompressed DIB rows at 1, 4, 8, 16 (5-5-5), 24 and 32 bpp into a 32-bpp
// bitmap. Scan lines count from the bottom of the image whichever way the DIB
// runs, and the bits hold lines start .. start+lines-1 in the DIB's own
// order: bottom-up, bits row i is line start+i; top-down, bits row i lies
// above the next, so the block fills the image from row H-start-lines down.
// With start 0 and fewer lines than the image, a top-down block lands at the
// bottom. Pixels and rows beyond the bitmap are dropped. A first line at or
// past the DIB's height gives 0 here; Wine 8 answers such calls differently
// for each direction, and the library never makes them.
int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void *lpBits, const BITMAPINFO *lpbmi,
              UINT ColorUse) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::SetDIBits) || !lpBits || !lpbmi || ColorUse != DIB_RGB_COLORS) return 0;
    const BITMAPINFOHEADER header = lpbmi->bmiHeader;
    if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biCompression != BI_RGB) return 0;
    const int bitsPixel = header.biBitCount;
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN) return 0;
    if (!hostdesk::IsBitmapDepth(static_cast<uint64_t>(bitsPixel))) return 0;

    // The colour table follows the header: biClrUsed entries, or all that the
    // depth can index when it is 0.
    std::vector<RGBQUAD> table;
    if (bitsPixel <= 8) {
        const size_t full = size_t{1} << bitsPixel;
        const size_t entries = header.biClrUsed ? std::min<size_t>(header.biClrUsed, full) : full;
        table.resize(entries);
        std::memcpy(table.data(), reinterpret_cast<const uint8_t *>(lpbmi) + header.biSize, entries * sizeof(RGBQUAD));
    }

    const bool topDown = header.biHeight < 0;
    const uint64_t dibRows = topDown ? static_cast<uint64_t>(-static_cast<int64_t>(header.biHeight))
                                     : static_cast<uint64_t>(header.biHeight);
    if (start >= dibRows || cLines == 0) return 0;
    const uint64_t lines = std::min<uint64_t>(cLines, dibRows - start);
    const uint64_t stride = hostdesk::RowBytes32(static_cast<uint64_t>(header.biWidth), static_cast<uint64_t>(bitsPixel));
    if (stride * lines > hostdesk::kMaxBitmapBytes) return 0;
    std::vector<uint8_t> src(static_cast<size_t>(stride * lines));
    std::memcpy(src.data(), lpBits, src.size());

    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    if (hdc && !desk.dcs.count(hostdesk::Key(hdc))) return 0;
    auto it = desk.bitmaps.find(hostdesk::Key(hbm));
    if (it == desk.bitmaps.end() || it->second.bitsPixel != 32) return 0;
    hostdesk::Bitmap &bm = it->second;
    const size_t dstStride = hostdesk::BitmapRowBytes(bm.width, 32);
    const int pixels = std::min(header.biWidth, bm.width);
    for (uint64_t i = 0; i < lines; ++i) {
        const uint64_t row = topDown ? dibRows - start - lines + i : dibRows - 1 - (start + i);
        if (row >= static_cast<uint64_t>(bm.height)) continue;
        const hostdesk::DibReader reader{src.data() + i * stride, bitsPixel, table.data(), table.size()};
        uint8_t *dst = bm.bits.data() + static_cast<size_t>(row) * dstStride;
        for (int x = 0; x < pixels; ++x) reader.Pixel(x, dst + 4 * static_cast<size_t>(x));
    }
    return static_cast<int>(lines);
}

BOOL DeleteObject(HGDIOBJ ho) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::DeleteObject)) return FALSE;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    return desk.bitmaps.erase(hostdesk::Key(ho)) == 1 ? TRUE : FALSE;
}

// A bitmap's rows as a 32-bpp BI_RGB DIB, the one form the library asks
// for, top-down (negative height) or bottom-up, lines start .. start+lines-1
// counted from the bottom as SetDIBits counts them. From a 32-bpp bitmap the
// fourth byte is kept (an alpha cursor's alpha); from 24 and 16 bpp (5-5-5)
// it is 0, and a 1-bpp bitmap gives black and white as through a screen DC
// with its default colours. Other depths, or a DIB that is not the bitmap's
// size, give 0 here: the library never asks for them. Needs a live DC.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, BITMAPINFO *lpbmi, UINT usage) {
    const hostdesk::InsideGuard inside;
    if (Enter(Op::GetDIBits) || !lpvBits || !lpbmi || usage != DIB_RGB_COLORS) return 0;
    const BITMAPINFOHEADER header = lpbmi->bmiHeader;
    if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biCompression != BI_RGB ||
        header.biBitCount != 32 || header.biHeight == 0 || header.biHeight == INT32_MIN)
        return 0;
    auto &desk = Desk();
    std::lock_guard<std::mutex> lock(desk.mu);
    if (!desk.dcs.count(hostdesk::Key(hdc))) return 0;
    const hostdesk::Bitmap *bm = hostdesk::FindBitmap(desk, hbm);
    if (!bm) return 0;
    const bool topDown = header.biHeight < 0;
    const int rows = topDown ? -header.biHeight : header.biHeight;
    if (header.biWidth != bm->width || rows != bm->height) return 0;
    if (bm->bitsPixel != 32 && bm->bitsPixel != 24 && bm->bitsPixel != 16 && bm->bitsPixel != 1) return 0;
    if (start >= static_cast<UINT>(rows) || cLines == 0) return 0;
    const UINT lines = std::min<UINT>(cLines, static_cast<UINT>(rows) - start);
    const size_t srcStride = hostdesk::BitmapRowBytes(bm->width, bm->bitsPixel);
    const size_t dstStride = 4 * static_cast<size_t>(bm->width);
    uint8_t *out = static_cast<uint8_t *>(lpvBits);
    static const RGBQUAD kBlackWhite[2] = {{0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}};
    for (UINT i = 0; i < lines; ++i) {
        // Line start+i from the bottom; the bitmap's rows run from the top.
        const size_t fromBottom = start + i;
        const size_t row = static_cast<size_t>(rows) - 1 - fromBottom;
        const size_t dstRow = topDown ? lines - 1 - i : i;
        // A bitmap's rows differ from a DIB's only in their padding, so each
        // is read as a DIB row; a 1-bpp bitmap takes the DC's black and white.
        const hostdesk::DibReader reader{bm->bits.data() + row * srcStride, bm->bitsPixel, kBlackWhite, 2};
        uint8_t *dst = out + dstRow * dstStride;
        for (int x = 0; x < bm->width; ++x) reader.Pixel(x, dst + 4 * static_cast<size_t>(x));
    }
    return static_cast<int>(lines);
}
