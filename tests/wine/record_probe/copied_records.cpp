// The records a controller copied: each against the cursor it should be
// (match), which of several cursors each is (classify), and what
// TIRVALE_CursorCreate makes of it (roundtrip).
#include "record_probe.h"

namespace record_probe {

// The capture keeps the first COLOR_READ_LIMIT colour bytes, and no more than
// the bits area has room for after the mask.
constexpr size_t kColorReadLimit = 24000;

int Match(const char *refPath, const char *recPath) {
    const int before = g_failures;
    const std::vector<uint8_t> ref = Load(refPath);
    const std::vector<uint8_t> rec = Load(recPath);
    const uint16_t refFlags = Word16(&ref[2]), recFlags = Word16(&rec[2]);
    const size_t refMask = Word16(&ref[20]);
    const size_t refColor = ref.size() - CURSOR_HEADER_BYTES - refMask;
    const size_t recMask = Word16(&rec[20]);

    Check(Word16(&rec[0]) == rec.size(), "cbRecord %u but %zu bytes were copied", Word16(&rec[0]), rec.size());
    Check(recFlags == refFlags, "wFlags %u, the cursor has %u", recFlags, refFlags);
    Check(Word16(&rec[4]) == Word16(&ref[4]) && Word16(&rec[6]) == Word16(&ref[6]), "hot spot %u,%u, expected %u,%u",
          Word16(&rec[4]), Word16(&rec[6]), Word16(&ref[4]), Word16(&ref[6]));

    size_t expectMask = 0;
    if (refFlags & CRF_MASK) {
        for (int offset : {8, 10, 12})
            Check(Word16(&rec[offset]) == Word16(&ref[offset]), "mask field at %d is %u, expected %u", offset,
                  Word16(&rec[offset]), Word16(&ref[offset]));
        expectMask = std::min<size_t>(refMask, CURSOR_BITS_BYTES);
    }
    Check(recMask == expectMask, "cbMask %zu, expected %zu", recMask, expectMask);

    size_t expectColor = 0;
    if (refFlags & CRF_COLOR) {
        for (int offset : {14, 16, 18})
            Check(Word16(&rec[offset]) == Word16(&ref[offset]), "colour field at %d is %u, expected %u", offset,
                  Word16(&rec[offset]), Word16(&ref[offset]));
        expectColor = std::min({refColor, kColorReadLimit, CURSOR_BITS_BYTES - expectMask});
    }
    const size_t expectCb = CURSOR_HEADER_BYTES + expectMask + expectColor;
    Check(rec.size() == expectCb, "cbRecord %zu, expected 22 + %zu + %zu = %zu", rec.size(), expectMask,
          expectColor, expectCb);
    if (rec.size() == expectCb && recMask == expectMask) {
        const uint8_t *refBits = &ref[CURSOR_HEADER_BYTES], *recBits = &rec[CURSOR_HEADER_BYTES];
        size_t at = FirstDifference(refBits, recBits, expectMask);
        Check(at == expectMask, "mask bits differ from byte %zu", at);
        at = FirstDifference(refBits + refMask, recBits + expectMask, expectColor);
        Check(at == expectColor, "colour bits differ from byte %zu", at);
    }
    if (!g_quiet)
        Line("MATCH %s flags=%u cb=%zu mask=%zu colour=%zu of %zu", g_failures > before ? "failed" : "ok", recFlags,
             rec.size(), recMask, expectColor, refColor);
    return g_failures > before ? 1 : 0;
}

// Which of the cursors each record is, by a full match. Notifications come
// only for a change, so two records in a row are never the same cursor.
int Classify(const std::vector<const char *> &refs, const std::vector<const char *> &recs) {
    const int before = g_failures;
    std::vector<int> tally(refs.size(), 0);
    int previous = -1;
    for (const char *rec : recs) {
        int found = -1;
        g_quiet = true;
        for (size_t r = 0; r < refs.size() && found < 0; ++r) {
            const int failures = g_failures;
            if (Match(refs[r], rec) == 0) found = static_cast<int>(r);
            g_failures = failures;
        }
        g_quiet = false;
        Line("CLASS %s %s", rec, found >= 0 ? refs[found] : "none");
        Check(found >= 0, "%s is none of the cursors", rec);
        Check(found < 0 || found != previous, "%s: %s reported twice in a row", rec, found >= 0 ? refs[found] : "");
        if (found >= 0) ++tally[found];
        previous = found;
    }
    std::string counts;
    for (size_t r = 0; r < refs.size(); ++r) counts += " " + std::string(refs[r]) + "=" + std::to_string(tally[r]);
    Line("CLASSIFY %s records=%zu%s", g_failures > before ? "failed" : "ok", recs.size(), counts.c_str());
    return g_failures > before ? 1 : 0;
}

int RoundTrip(const char *recPath) {
    const int before = g_failures;
    const std::vector<uint8_t> copy = Load(recPath);
    const std::vector<uint8_t> original = copy;
    const uint16_t flags = Word16(&copy[2]);
    const uint16_t cxMask = Word16(&copy[8]), cyMask = Word16(&copy[10]), cbMask = Word16(&copy[20]);
    const uint16_t cxColor = Word16(&copy[14]), cyColor = Word16(&copy[16]), bitsColor = Word16(&copy[18]);

    HCURSOR cursor = TIRVALE_CursorCreate(reinterpret_cast<const CursorRecord *>(copy.data()));
    Check(copy == original, "the record changed under TIRVALE_CursorCreate");
    if (!(flags & CRF_MASK)) {
        Check(cursor == nullptr, "a record without a mask gave a cursor");
        if (cursor) DestroyCursor(cursor);
        Line("ROUNDTRIP %s flags=%u no cursor", g_failures > before ? "failed" : "ok", flags);
        return g_failures > before ? 1 : 0;
    }
    if (!cursor) {
        Check(false, "TIRVALE_CursorCreate gave null");
        return 1;
    }
    ICONINFO info;
    if (!GetIconInfo(cursor, &info)) {
        Check(false, "GetIconInfo failed on the new cursor");
        DestroyCursor(cursor);
        return 1;
    }
    Check(!info.fIcon, "the result is an icon, not a cursor");
    Check(info.xHotspot == Word16(&copy[4]) && info.yHotspot == Word16(&copy[6]), "hot spot %lu,%lu, record %u,%u",
          info.xHotspot, info.yHotspot, Word16(&copy[4]), Word16(&copy[6]));

    const BitmapBits mask = ReadBitmap(info.hbmMask);
    Check(mask.ok && mask.width == cxMask && mask.height == cyMask, "mask %dx%d, record %ux%u", mask.width,
          mask.height, cxMask, cyMask);
    if (mask.ok) {
        Check(mask.bytes.size() == cbMask, "mask holds %zu bytes, record %u", mask.bytes.size(), cbMask);
        const size_t n = std::min<size_t>(mask.bytes.size(), cbMask);
        const size_t at = FirstDifference(mask.bytes.data(), &copy[CURSOR_HEADER_BYTES], n);
        Check(at == n, "mask bits differ from byte %zu", at);
    }

    size_t rows = 0;
    if (flags & CRF_COLOR) {
        const BitmapBits color = ReadBitmap(info.hbmColor);
        Check(color.ok && color.width == cxColor && color.height == cyColor, "colour %dx%d, record %ux%u",
              color.width, color.height, cxColor, cyColor);
        // At 32 bpp a GetBitmapBits row and a DIB row are the same bytes; a
        // record cut at the read limit gives back its whole rows, on top.
        Check(color.bitsPixel == 32 && bitsColor == 32, "colour at %d bpp (record %u): this check wants 32",
              color.bitsPixel, bitsColor);
        const size_t colorBytes = copy.size() - CURSOR_HEADER_BYTES - cbMask;
        const size_t rowBytes = static_cast<size_t>(cxColor) * 4;
        rows = std::min<size_t>(colorBytes / rowBytes, cyColor);
        const size_t n = rows * rowBytes;
        if (color.ok && color.bytes.size() >= n) {
            const size_t at = FirstDifference(color.bytes.data(), &copy[CURSOR_HEADER_BYTES + cbMask], n);
            Check(at == n, "colour bits differ from byte %zu (row %zu)", at, at / rowBytes);
        }
    } else {
        Check(info.hbmColor == nullptr, "a monochrome record gave a colour bitmap");
    }
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DestroyCursor(cursor);
    Line("ROUNDTRIP %s flags=%u hot=%lu,%lu mask=%dx%d colour_rows=%zu", g_failures > before ? "failed" : "ok", flags,
         info.xHotspot, info.yHotspot, mask.width, mask.height, rows);
    return g_failures > before ? 1 : 0;
}

}  // namespace record_probe
