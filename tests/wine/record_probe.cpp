// record_probe: checks on records and on TIRVALE_CursorCreate, run under Wine
// by the harness. Each mode prints what it found and exits 0 when every check
// held, 1 when one failed.
//
//   record_probe match REF REC...  REC (a record the controller copied)
//                                  against REF (cursor_window --dump of the
//                                  cursor), for each pair
//   record_probe classify REF... -- REC...
//                                  each REC matches one of the REFs, and no
//                                  two records in a row match the same one
//   record_probe roundtrip REC...  TIRVALE_CursorCreate on a copy of each REC
//                                  gives the same bits and hot spot, and
//                                  leaves the copy as it was
//   record_probe bad             malformed records ending at an inaccessible
//                                page give null or a cursor, never a fault
//   record_probe setdibits       what the rebuild makes of a record cut
//                                short, and of 24-bpp rows of odd width
//   record_probe gdi             the table of graphics cases that the host
//                                tests run on the fake (gdi_cases.h)
//   record_probe depth16         on a 16-bit screen: the layout GetBitmapBits
//                                gives 16-bpp bitmaps, and whether a rebuilt
//                                alpha cursor keeps its alpha
//   record_probe uninstall       TIRVALE_Uninstall in a process that never
//                                installed
//
// What other processes may do to the shared block is block_probe's.
#include "test_util.h"

#include <psapi.h>

#include "alpha_cursor_pixels.h"
#include "gdi_cases.h"
#include <tirvale/tirvale.h>

namespace {

int g_failures = 0;
bool g_quiet = false;  // while trying a record against several cursors

void Check(bool ok, const char *format, ...) {
    if (ok) return;
    ++g_failures;
    if (g_quiet) return;
    va_list args;
    va_start(args, format);
    std::fputs("FAIL ", stdout);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::vector<uint8_t> Load(const char *path) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, &bytes)) Fail("cannot read %s (error %lu)", path, GetLastError());
    if (bytes.size() < CURSOR_HEADER_BYTES) Fail("%s is shorter than a record header", path);
    return bytes;
}

size_t FirstDifference(const uint8_t *a, const uint8_t *b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return i;
    return n;
}

// The capture keeps the first COLOR_READ_LIMIT colour bytes, and no more than
// the bits area has room for after the mask.
constexpr size_t kColourReadLimit = 24000;

int Match(const char *refPath, const char *recPath) {
    const int before = g_failures;
    const std::vector<uint8_t> ref = Load(refPath);
    const std::vector<uint8_t> rec = Load(recPath);
    const uint16_t refFlags = Word16(&ref[2]), recFlags = Word16(&rec[2]);
    const size_t refMask = Word16(&ref[20]);
    const size_t refColour = ref.size() - CURSOR_HEADER_BYTES - refMask;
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

    size_t expectColour = 0;
    if (refFlags & CRF_COLOR) {
        for (int offset : {14, 16, 18})
            Check(Word16(&rec[offset]) == Word16(&ref[offset]), "colour field at %d is %u, expected %u", offset,
                  Word16(&rec[offset]), Word16(&ref[offset]));
        expectColour = std::min({refColour, kColourReadLimit, CURSOR_BITS_BYTES - expectMask});
    }
    const size_t expectCb = CURSOR_HEADER_BYTES + expectMask + expectColour;
    Check(rec.size() == expectCb, "cbRecord %zu, expected 22 + %zu + %zu = %zu", rec.size(), expectMask,
          expectColour, expectCb);
    if (rec.size() == expectCb && recMask == expectMask) {
        const uint8_t *refBits = &ref[CURSOR_HEADER_BYTES], *recBits = &rec[CURSOR_HEADER_BYTES];
        size_t at = FirstDifference(refBits, recBits, expectMask);
        Check(at == expectMask, "mask bits differ from byte %zu", at);
        at = FirstDifference(refBits + refMask, recBits + expectMask, expectColour);
        Check(at == expectColour, "colour bits differ from byte %zu", at);
    }
    if (!g_quiet)
        Line("MATCH %s flags=%u cb=%zu mask=%zu colour=%zu of %zu", g_failures > before ? "failed" : "ok", recFlags,
             rec.size(), recMask, expectColour, refColour);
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
    const uint16_t cxColour = Word16(&copy[14]), cyColour = Word16(&copy[16]), bitsColour = Word16(&copy[18]);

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
        const BitmapBits colour = ReadBitmap(info.hbmColor);
        Check(colour.ok && colour.width == cxColour && colour.height == cyColour, "colour %dx%d, record %ux%u",
              colour.width, colour.height, cxColour, cyColour);
        // At 32 bpp a GetBitmapBits row and a DIB row are the same bytes; a
        // record cut at the read limit gives back its whole rows, on top.
        Check(colour.bitsPixel == 32 && bitsColour == 32, "colour at %d bpp (record %u): this check wants 32",
              colour.bitsPixel, bitsColour);
        const size_t colourBytes = copy.size() - CURSOR_HEADER_BYTES - cbMask;
        const size_t rowBytes = static_cast<size_t>(cxColour) * 4;
        rows = std::min<size_t>(colourBytes / rowBytes, cyColour);
        const size_t n = rows * rowBytes;
        if (colour.ok && colour.bytes.size() >= n) {
            const size_t at = FirstDifference(colour.bytes.data(), &copy[CURSOR_HEADER_BYTES + cbMask], n);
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

// Memory whose last readable byte is followed by a page that faults on any
// access: a record placed to end there cannot be read beyond its end unnoticed.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t capacity) {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        page_ = si.dwPageSize;
        readable_ = (capacity + page_ - 1) / page_ * page_;
        base_ = static_cast<uint8_t *>(VirtualAlloc(nullptr, readable_ + page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (!base_) Fail("VirtualAlloc failed");
        DWORD old;
        if (!VirtualProtect(base_ + readable_, page_, PAGE_NOACCESS, &old)) Fail("VirtualProtect failed");
    }
    ~GuardedBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
    // Copies the bytes so that the last one is the last readable byte.
    const CursorRecord *Place(const std::vector<uint8_t> &bytes) {
        if (bytes.size() > readable_) Fail("record of %zu bytes does not fit", bytes.size());
        uint8_t *at = base_ + readable_ - bytes.size();
        std::memcpy(at, bytes.data(), bytes.size());
        return reinterpret_cast<const CursorRecord *>(at);
    }

private:
    size_t page_ = 0, readable_ = 0;
    uint8_t *base_ = nullptr;
};

struct RecordShape {
    uint16_t flags;
    uint16_t cxMask, cyMask, cbMask;
    uint16_t cxColour, cyColour, bitsColour;
    size_t colourBytes;
};

// A record with the given sizes, bits of a fixed pattern, cbRecord counting
// what is there.
std::vector<uint8_t> MakeRecord(const RecordShape &s) {
    std::vector<uint8_t> r(CURSOR_HEADER_BYTES + s.cbMask + s.colourBytes);
    PutWord16(&r[0], static_cast<uint16_t>(std::min<size_t>(r.size(), 0xFFFF)));
    PutWord16(&r[2], s.flags);
    PutWord16(&r[4], 3);
    PutWord16(&r[6], 4);
    PutWord16(&r[8], s.cxMask);
    PutWord16(&r[10], s.cyMask);
    PutWord16(&r[12], 1);
    PutWord16(&r[14], s.cxColour);
    PutWord16(&r[16], s.cyColour);
    PutWord16(&r[18], s.bitsColour);
    PutWord16(&r[20], s.cbMask);
    for (size_t i = CURSOR_HEADER_BYTES; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
    return r;
}

enum class Expect { kNull, kCursor, kEither };

struct BadCase {
    const char *name;
    std::vector<uint8_t> bytes;
    Expect expect;
};

std::vector<uint8_t> WithRecordLength(std::vector<uint8_t> r, uint16_t cbRecord) {
    PutWord16(&r[0], cbRecord);
    // Only the bytes that cbRecord counts are placed, and never less than the
    // length field itself.
    r.resize(std::max<size_t>(cbRecord, 2), 0);
    return r;
}

// How many cursors a run of calls made, and that none of them faulted (a
// fault would have ended the process before the summary line).
struct Tally {
    int cursors = 0, nulls = 0;
};

HCURSOR CreateAndCheckUnchanged(GuardedBuffer &buffer, const std::vector<uint8_t> &bytes, const char *name) {
    const CursorRecord *rec = buffer.Place(bytes);
    HCURSOR cursor = TIRVALE_CursorCreate(rec);
    Check(std::memcmp(rec, bytes.data(), bytes.size()) == 0, "%s: the record changed", name);
    return cursor;
}

int Bad() {
    const RecordShape mono = {CRF_MASK, 32, 64, 256, 0, 0, 0, 0};
    const RecordShape colour = {CRF_MASK | CRF_COLOR, 32, 32, 128, 32, 32, 32, 4096};
    const RecordShape big = {CRF_MASK | CRF_COLOR, 96, 96, 1152, 96, 96, 32, 24000};  // as captured: cut at 24,000
    auto shaped = [](RecordShape s, void (*edit)(RecordShape &)) {
        edit(s);
        return MakeRecord(s);
    };

    std::vector<BadCase> cases = {
        {"length 0", WithRecordLength(MakeRecord(mono), 0), Expect::kNull},
        {"length 1", WithRecordLength(MakeRecord(mono), 1), Expect::kNull},
        {"length 21", WithRecordLength(MakeRecord(mono), 21), Expect::kNull},
        {"length over 32768", WithRecordLength(MakeRecord(mono), 32769), Expect::kNull},
        {"length 65535", WithRecordLength(MakeRecord(mono), 0xFFFF), Expect::kNull},
        {"header only, no flags", MakeRecord({0, 32, 64, 0, 0, 0, 0, 0}), Expect::kNull},
        {"header only, mask flag", MakeRecord({CRF_MASK, 32, 64, 0, 0, 0, 0, 0}), Expect::kNull},
        {"cbMask past cbRecord", WithRecordLength(MakeRecord(mono), 22 + 100), Expect::kNull},
        {"mask one byte short", shaped(mono, [](RecordShape &s) { s.cbMask = 255; }), Expect::kNull},
        {"mask rows wider than given", shaped(mono, [](RecordShape &s) { s.cxMask = 33; }), Expect::kNull},
        {"mask 65535 square", shaped(mono, [](RecordShape &s) { s.cxMask = s.cyMask = 0xFFFF; }), Expect::kNull},
        {"mask width 0", shaped(mono, [](RecordShape &s) { s.cxMask = 0; }), Expect::kNull},
        {"mask height 0", shaped(mono, [](RecordShape &s) { s.cyMask = 0; }), Expect::kNull},
        {"monochrome", MakeRecord(mono), Expect::kCursor},
        {"monochrome, high flag bits", shaped(mono, [](RecordShape &s) { s.flags = 0xFFFD; }), Expect::kCursor},
        {"whole mask area", MakeRecord({CRF_MASK, 16, 16373, 32746, 0, 0, 0, 0}), Expect::kEither},
        {"colour without mask", shaped(colour, [](RecordShape &s) { s.flags = CRF_COLOR; }), Expect::kNull},
        {"colour", MakeRecord(colour), Expect::kCursor},
        {"colour, no colour bytes", shaped(colour, [](RecordShape &s) { s.colourBytes = 0; }), Expect::kEither},
        {"colour, part of a row", shaped(colour, [](RecordShape &s) { s.colourBytes = 100; }), Expect::kEither},
        {"colour, 7 rows and a part", shaped(colour, [](RecordShape &s) { s.colourBytes = 7 * 128 + 50; }),
         Expect::kEither},
        {"colour, last byte missing", shaped(colour, [](RecordShape &s) { s.colourBytes = 4095; }), Expect::kEither},
        {"colour, 96x96 cut at 24000", MakeRecord(big), Expect::kEither},
        {"colour at 0 bpp", shaped(colour, [](RecordShape &s) { s.bitsColour = 0; }), Expect::kNull},
        {"colour at 7 bpp", shaped(colour, [](RecordShape &s) { s.bitsColour = 7; }), Expect::kNull},
        {"colour at 33 bpp", shaped(colour, [](RecordShape &s) { s.bitsColour = 33; }), Expect::kNull},
        {"colour at 65535 bpp", shaped(colour, [](RecordShape &s) { s.bitsColour = 0xFFFF; }), Expect::kNull},
        {"colour width 0", shaped(colour, [](RecordShape &s) { s.cxColour = 0; }), Expect::kNull},
        {"colour height 0", shaped(colour, [](RecordShape &s) { s.cyColour = 0; }), Expect::kNull},
        {"colour at 1 bpp", shaped(colour, [](RecordShape &s) { s.bitsColour = 1; s.colourBytes = 128; }),
         Expect::kEither},
        {"colour at 4 bpp", shaped(colour, [](RecordShape &s) { s.bitsColour = 4; s.colourBytes = 512; }),
         Expect::kEither},
        {"colour at 8 bpp", shaped(colour, [](RecordShape &s) { s.bitsColour = 8; s.colourBytes = 1024; }),
         Expect::kEither},
        {"colour at 16 bpp", shaped(colour, [](RecordShape &s) { s.bitsColour = 16; s.colourBytes = 2048; }),
         Expect::kEither},
        {"colour at 24 bpp, odd width",
         shaped(colour, [](RecordShape &s) { s.cxColour = 33; s.bitsColour = 24; s.colourBytes = 150; }),
         Expect::kEither},
        {"colour 65535 wide, one row short",
         shaped(colour, [](RecordShape &s) { s.cxColour = 0xFFFF; s.cyColour = 1; s.colourBytes = 8000; }),
         Expect::kEither},
        {"colour 1 wide, 65535 tall",
         shaped(colour, [](RecordShape &s) { s.cxColour = 1; s.cyColour = 0xFFFF; s.colourBytes = 8000; }),
         Expect::kNull},
        {"colour not the mask's size", shaped(colour, [](RecordShape &s) { s.cxColour = 16; s.colourBytes = 2048; }),
         Expect::kNull},
        {"mono 256x256, the largest", MakeRecord({CRF_MASK, 256, 512, 16384, 0, 0, 0, 0}), Expect::kCursor},
        {"mono 257 wide", MakeRecord({CRF_MASK, 257, 512, 17408, 0, 0, 0, 0}), Expect::kNull},
    };

    GuardedBuffer buffer(0x10000);
    Tally tally;
    for (const BadCase &c : cases) {
        Line("CASE %s (%zu bytes)", c.name, c.bytes.size());
        HCURSOR cursor = CreateAndCheckUnchanged(buffer, c.bytes, c.name);
        if (c.expect == Expect::kNull) Check(cursor == nullptr, "%s: gave a cursor, expected null", c.name);
        if (c.expect == Expect::kCursor) Check(cursor != nullptr, "%s: gave null, expected a cursor", c.name);
        Line("RESULT %s: %s", c.name, cursor ? "cursor" : "null");
        if (cursor) {
            ++tally.cursors;
            DestroyCursor(cursor);
        } else {
            ++tally.nulls;
        }
    }

    // 26 bytes that once made a 65535 x 4096 cursor (2 GiB): a 16 x 1 mask
    // with colour declared that large and no colour bytes. It must be
    // refused at once, and the peak working set must not move.
    {
        const std::vector<uint8_t> forged = MakeRecord({CRF_MASK | CRF_COLOR, 16, 1, 2, 0xFFFF, 4096, 32, 2});
        PROCESS_MEMORY_COUNTERS before = {}, after = {};
        before.cb = after.cb = sizeof before;
        GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
        const ULONGLONG t0 = GetTickCount64();
        SetLastError(0);
        HCURSOR cursor = CreateAndCheckUnchanged(buffer, forged, "forged colour size");
        const DWORD error = GetLastError();
        const ULONGLONG ms = GetTickCount64() - t0;
        GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
        const double grewMb = static_cast<double>(after.PeakWorkingSetSize - before.PeakWorkingSetSize) / 1048576.0;
        Line("FORGED 26 bytes, colour 65535x4096: %s, error %lu, %llu ms, peak working set grew %.1f MB",
             cursor ? "cursor" : "null", error, ms, grewMb);
        Check(cursor == nullptr, "the forged record gave a cursor");
        Check(error == ERROR_INVALID_DATA, "the forged record left error %lu, not ERROR_INVALID_DATA", error);
        Check(grewMb < 16.0, "the forged record grew the peak working set by %.1f MB", grewMb);
        if (cursor) DestroyCursor(cursor);
    }

    // Every length a valid record can be cut to: the sizes stay, the bytes
    // end earlier. A cut inside the mask gives null; a cut inside the colour
    // block gives null or a cursor from the whole rows left.
    struct Sweep {
        const char *name;
        std::vector<uint8_t> full;
        size_t step;
    };
    const Sweep sweeps[] = {
        {"monochrome", MakeRecord(mono), 1},
        {"colour 32x32", MakeRecord(colour), 7},
        {"colour 96x96", MakeRecord(big), 61},
    };
    for (const Sweep &s : sweeps) {
        Tally t;
        const size_t cbMask = Word16(&s.full[20]);
        std::vector<size_t> lengths = {CURSOR_HEADER_BYTES - 1, CURSOR_HEADER_BYTES, CURSOR_HEADER_BYTES + cbMask - 1,
                                       CURSOR_HEADER_BYTES + cbMask, s.full.size() - 1, s.full.size()};
        for (size_t n = 2; n < s.full.size(); n += s.step) lengths.push_back(n);
        std::sort(lengths.begin(), lengths.end());
        lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
        for (size_t n : lengths) {
            const std::vector<uint8_t> cut = WithRecordLength(s.full, static_cast<uint16_t>(n));
            HCURSOR cursor = CreateAndCheckUnchanged(buffer, cut, s.name);
            if (n < CURSOR_HEADER_BYTES + cbMask) Check(cursor == nullptr, "%s cut to %zu: gave a cursor", s.name, n);
            if (cursor) {
                ++t.cursors;
                DestroyCursor(cursor);
            } else {
                ++t.nulls;
            }
        }
        Line("SWEEP %s: %d cursors, %d null", s.name, t.cursors, t.nulls);
    }
    Line("BAD %s: %d cases, %d cursors, %d null", g_failures ? "failed" : "ok", static_cast<int>(cases.size()),
         tally.cursors, tally.nulls);
    return g_failures ? 1 : 0;
}

int SetDIBitsProbe() {
    // What the rebuild does with a colour block the capture cut: 96 x 96 at
    // 24 bpp has 27,648 colour bytes, of which the capture keeps 24,000, that
    // is 83 rows of 288 bytes and a part. Those 83 rows go through SetDIBits,
    // which counts scan lines from the bottom: they must be the cursor's top
    // 83 rows.
    const int cutRows = COLOR_READ_LIMIT / 288;
    const RecordShape shape = {CRF_MASK | CRF_COLOR, 96, 96, 1152, 96, 96, 24, COLOR_READ_LIMIT};
    std::vector<uint8_t> rec = MakeRecord(shape);
    GuardedBuffer buffer(rec.size());
    HCURSOR cursor = TIRVALE_CursorCreate(buffer.Place(rec));
    Check(cursor != nullptr, "a 96x96 24-bpp record cut at %d bytes gave no cursor", COLOR_READ_LIMIT);
    if (cursor) {
        ICONINFO info;
        if (GetIconInfo(cursor, &info)) {
            const BitmapBits colour = ReadBitmap(info.hbmColor);
            // The record row found on each cursor row, or -1.
            const auto sameRow = [&](int y, int r) {
                const uint8_t *out = &colour.bytes[static_cast<size_t>(y) * colour.widthBytes];
                const uint8_t *in = &rec[CURSOR_HEADER_BYTES + 1152 + static_cast<size_t>(r) * 288];
                for (int x = 0; x < 96; ++x)
                    if (std::memcmp(out + x * (colour.bitsPixel / 8), in + x * 3, 3) != 0) return false;
                return true;
            };
            int misplaced = 0;
            for (int y = 0; y < cutRows && colour.ok; ++y)
                if (!sameRow(y, y)) ++misplaced;
            Line("REBUILD 96x96 at 24 bpp cut to %d rows: %d of them off their row", cutRows, misplaced);
            Check(colour.ok && misplaced == 0, "the rows of a cut record are not on top (%d misplaced)", misplaced);
            DeleteObject(info.hbmMask);
            if (info.hbmColor) DeleteObject(info.hbmColor);
        }
        DestroyCursor(cursor);
    }

    // A 24-bpp record 3 pixels wide: its rows are 10 bytes (16-bit padded,
    // as GetBitmapBits gives them), a DIB's are 12. Each pixel must come
    // back where it was.
    {
        const int cx = 3, cy = 3, rowBytes = 10;
        std::vector<uint8_t> rec24(CURSOR_HEADER_BYTES + 2 * cy + rowBytes * cy, 0);
        const uint16_t words[11] = {static_cast<uint16_t>(rec24.size()), CRF_MASK | CRF_COLOR, 1, 1, cx, cy, 1, cx, cy, 24,
                                    2 * cy};
        for (int i = 0; i < 11; ++i) PutWord16(&rec24[2 * i], words[i]);
        uint8_t *colour = &rec24[CURSOR_HEADER_BYTES + 2 * cy];
        for (int y = 0; y < cy; ++y) {
            for (int x = 0; x < cx; ++x)
                for (int c = 0; c < 3; ++c) colour[y * rowBytes + x * 3 + c] = static_cast<uint8_t>(0x10 * (y + 1) + 4 * x + c);
            colour[y * rowBytes + 9] = 0xEE;  // the padding byte: noise
        }
        GuardedBuffer guarded(rec24.size());
        HCURSOR made = TIRVALE_CursorCreate(guarded.Place(rec24));
        Check(made != nullptr, "a 3-pixel 24-bpp record gave no cursor");
        ICONINFO info;
        if (made && GetIconInfo(made, &info)) {
            const BitmapBits out = ReadBitmap(info.hbmColor);
            int wrong = 0;
            for (int y = 0; y < cy && out.ok; ++y)
                for (int x = 0; x < cx; ++x)
                    for (int c = 0; c < 3; ++c)
                        if (out.bytes[static_cast<size_t>(y) * out.widthBytes + x * (out.bitsPixel / 8) + c] !=
                            colour[y * rowBytes + x * 3 + c])
                            ++wrong;
            Line("REBUILD 24 bpp, 3 wide: %d of %d colour bytes differ", wrong, cx * cy * 3);
            Check(out.ok && wrong == 0, "24-bpp rows of 10 bytes came back shifted (%d bytes differ)", wrong);
            DeleteObject(info.hbmMask);
            if (info.hbmColor) DeleteObject(info.hbmColor);
        }
        if (made) DestroyCursor(made);
    }
    return g_failures ? 1 : 0;
}

// The graphics cases of the fake, on the real calls.
class GuardedRunner : public gdicases::Runner {
  public:
    const void *Place(const std::vector<uint8_t> &bytes) override { return buffer_.Place(bytes); }

  private:
    GuardedBuffer buffer_{0x10000};
};

int GdiTable() {
    int failed = 0;
    for (const gdicases::Case &c : gdicases::Cases()) {
        GuardedRunner runner;
        c.run(runner);
        for (const std::string &f : runner.failures) Line("FAIL %s: %s", c.id, f.c_str());
        Line("GDI %s %s: %s", runner.failures.empty() ? "ok" : "failed", c.id, c.name);
        if (!runner.failures.empty()) ++failed;
    }
    Line("GDI %s: %d of %d cases failed, sizeof(BITMAP) %d", failed ? "failed" : "ok", failed,
         static_cast<int>(gdicases::Cases().size()), static_cast<int>(sizeof(BITMAP)));
    return failed ? 1 : 0;
}

// A 32 x 32 record at 32 bpp from the alpha cursor's pixels, with an
// all-zero mask: alpha is all that makes it anything but an opaque square.
std::vector<uint8_t> AlphaRecord() {
    const int size = 32;
    const uint16_t cbMask = 4 * size, colourBytes = 4 * size * size;
    std::vector<uint8_t> r(CURSOR_HEADER_BYTES + cbMask + colourBytes, 0);
    const uint16_t words[11] = {static_cast<uint16_t>(r.size()), CRF_MASK | CRF_COLOR, 15, 15, size, size, 1, size,
                                size, 32, cbMask};
    for (int i = 0; i < 11; ++i) PutWord16(&r[2 * i], words[i]);
    uint8_t *colour = &r[CURSOR_HEADER_BYTES + cbMask];
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint32_t argb = alpha_cursor::Argb(size, x, y);
            for (int c = 0; c < 4; ++c) colour[(y * size + x) * 4 + c] = static_cast<uint8_t>(argb >> (8 * c));
        }
    return r;
}

// A bitmap's pixels as a 32-bpp top-down DIB: what a 16-bpp bitmap holds
// comes back widened, and what it never held comes back as 0.
std::vector<uint8_t> Pixels32(HBITMAP hbm, int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4, 0xCC);
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof bmi);
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    const int got = GetDIBits(screen, hbm, 0, static_cast<UINT>(height), out.data(), &bmi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (got != height) out.clear();
    return out;
}

int Depth16() {
    HDC screen = GetDC(nullptr);
    const int screenBits = GetDeviceCaps(screen, BITSPIXEL);
    Line("SCREEN %d bits per pixel", screenBits);
    Check(screenBits == 16, "the screen has %d bits per pixel, this probe wants 16", screenBits);

    // Pure green and pure red painted into a screen-compatible bitmap, read
    // back as a capture reads: green is 0x03E0 in 5-5-5 and 0x07E0 in 5-6-5.
    HBITMAP hbm = CreateCompatibleBitmap(screen, 4, 1);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, hbm);
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0)), red = CreateSolidBrush(RGB(255, 0, 0));
    RECT greenRect = {0, 0, 2, 1}, redRect = {2, 0, 4, 1};
    FillRect(dc, &greenRect, green);
    FillRect(dc, &redRect, red);
    SelectObject(dc, old);
    DeleteObject(green);
    DeleteObject(red);
    DeleteDC(dc);
    const BitmapBits bits = ReadBitmap(hbm);
    DeleteObject(hbm);
    ReleaseDC(nullptr, screen);
    const unsigned g = bits.ok && bits.bytes.size() >= 8 ? Word16(&bits.bytes[0]) : 0;
    const unsigned r = bits.ok && bits.bytes.size() >= 8 ? Word16(&bits.bytes[4]) : 0;
    const char *layout = g == 0x03E0 && r == 0x7C00 ? "5-5-5" : g == 0x07E0 && r == 0xF800 ? "5-6-5" : "unknown";
    Line("GETBITMAPBITS compatible bitmap at %d bpp, %d bytes a row: green 0x%04X, red 0x%04X: %s", bits.bitsPixel,
         bits.widthBytes, g, r, layout);
    Check(bits.ok && bits.bitsPixel == 16, "the compatible bitmap has %d bpp, not 16", bits.bitsPixel);
    Check(std::strcmp(layout, "5-5-5") == 0, "16-bpp bits are %s; record.h and the decoder say 5-5-5", layout);

    // Those captured rows, rebuilt: the rebuild must read them as the
    // capture wrote them and give back green and red.
    if (bits.ok && bits.bytes.size() >= 8) {
        std::vector<uint8_t> rec(CURSOR_HEADER_BYTES + 2 + 8, 0);
        const uint16_t words[11] = {static_cast<uint16_t>(rec.size()), CRF_MASK | CRF_COLOR, 0, 0, 4, 1, 1, 4, 1, 16, 2};
        for (int i = 0; i < 11; ++i) PutWord16(&rec[2 * i], words[i]);
        std::memcpy(&rec[CURSOR_HEADER_BYTES + 2], bits.bytes.data(), 8);
        GuardedBuffer guarded(rec.size());
        HCURSOR cursor = TIRVALE_CursorCreate(guarded.Place(rec));
        Check(cursor != nullptr, "the 16-bpp record gave no cursor");
        ICONINFO info;
        if (cursor && GetIconInfo(cursor, &info)) {
            const std::vector<uint8_t> px = Pixels32(info.hbmColor, 4, 1);
            const bool right = px.size() == 16 && px[0] == 0 && px[1] == 255 && px[2] == 0 && px[8] == 0 &&
                               px[9] == 0 && px[10] == 255;
            Line("REBUILD 16 bpp: first pixel B,G,R %d,%d,%d, third %d,%d,%d: %s", px.empty() ? -1 : px[0],
                 px.empty() ? -1 : px[1], px.empty() ? -1 : px[2], px.empty() ? -1 : px[8], px.empty() ? -1 : px[9],
                 px.empty() ? -1 : px[10], right ? "green and red" : "other colours");
            Check(right, "a rebuilt 16-bpp capture does not give back green and red");
            DeleteObject(info.hbmMask);
            if (info.hbmColor) DeleteObject(info.hbmColor);
        }
        if (cursor) DestroyCursor(cursor);
    }

    // An alpha cursor rebuilt on this screen. Wine keeps a cursor's alpha
    // apart from its colour bitmap, which it makes compatible with the
    // screen: GetIconInfo hands out that 16-bpp bitmap, alpha gone, whatever
    // the rebuild gave. What counts is the drawn cursor: over grey, each
    // pixel must be the blend of its colour and the grey by its alpha, and
    // the transparent ones must leave the grey alone (an opaque square would
    // paint them black).
    const std::vector<uint8_t> rec = AlphaRecord();
    GuardedBuffer guarded(rec.size());
    HCURSOR cursor = TIRVALE_CursorCreate(guarded.Place(rec));
    Check(cursor != nullptr, "the alpha record gave no cursor");
    const uint8_t *want = &rec[CURSOR_HEADER_BYTES + 128];
    ICONINFO info;
    if (cursor && GetIconInfo(cursor, &info)) {
        const BitmapBits colour = ReadBitmap(info.hbmColor);
        const std::vector<uint8_t> px = Pixels32(info.hbmColor, 32, 32);
        int alphaWrong = 0;
        for (size_t i = 0; i < px.size(); i += 4) alphaWrong += px[i + 3] != want[i + 3];
        Line("ICONINFO rebuilt 32x32 alpha cursor: GetIconInfo's colour bitmap at %d bpp; read at 32 bpp, %d of "
             "1024 alpha values differ from the record",
             colour.bitsPixel, px.empty() ? -1 : alphaWrong);
        DeleteObject(info.hbmMask);
        if (info.hbmColor) DeleteObject(info.hbmColor);
    }
    if (cursor) {
        void *memory = nullptr;
        BITMAPINFO bmi;
        std::memset(&bmi, 0, sizeof bmi);
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = 32;
        bmi.bmiHeader.biHeight = -32;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = 32;
        bmi.bmiHeader.biCompression = BI_RGB;
        HBITMAP canvas = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &memory, nullptr, 0);
        HDC canvasDc = CreateCompatibleDC(nullptr);
        int blendWrong = 0, clearWrong = 0, shape = 0;
        if (canvas && memory && canvasDc) {
            uint8_t *out = static_cast<uint8_t *>(memory);
            std::memset(out, 0x80, 32 * 32 * 4);
            HGDIOBJ previous = SelectObject(canvasDc, canvas);
            const BOOL drawn = DrawIconEx(canvasDc, 0, 0, cursor, 32, 32, 0, nullptr, DI_NORMAL);
            GdiFlush();
            Check(drawn != FALSE, "DrawIconEx failed");
            for (int i = 0; i < 32 * 32; ++i) {
                const unsigned a = want[4 * i + 3];
                if (a == 0) {
                    clearWrong += out[4 * i] != 0x80 || out[4 * i + 1] != 0x80 || out[4 * i + 2] != 0x80;
                    continue;
                }
                ++shape;
                for (int c = 0; c < 3; ++c) {
                    const int expected = static_cast<int>((want[4 * i + c] * a + 0x80 * (255 - a)) / 255);
                    if (std::abs(out[4 * i + c] - expected) > 3) {
                        ++blendWrong;
                        break;
                    }
                }
            }
            SelectObject(canvasDc, previous);
        } else {
            Check(false, "no 32-bpp canvas to draw on");
        }
        if (canvasDc) DeleteDC(canvasDc);
        if (canvas) DeleteObject(canvas);
        Line("ALPHA drawn over grey: %d of %d shape pixels off their blend, %d of %d transparent pixels not grey: "
             "alpha %s",
             blendWrong, shape, clearWrong, 1024 - shape, blendWrong == 0 && clearWrong == 0 ? "kept" : "lost");
        Check(blendWrong == 0 && clearWrong == 0, "the rebuilt cursor does not draw with its alpha");
        DestroyCursor(cursor);
    }
    return g_failures ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "match" && argc >= 4 && argc % 2 == 0) {
        int rc = 0;
        for (int i = 2; i < argc; i += 2) rc |= Match(argv[i], argv[i + 1]);
        return rc;
    }
    if (mode == "classify") {
        std::vector<const char *> refs, recs;
        bool afterSeparator = false;
        for (int i = 2; i < argc; ++i) {
            if (!afterSeparator && std::strcmp(argv[i], "--") == 0) afterSeparator = true;
            else (afterSeparator ? recs : refs).push_back(argv[i]);
        }
        if (afterSeparator && !refs.empty()) return Classify(refs, recs);
    }
    if (mode == "roundtrip" && argc >= 3) {
        int rc = 0;
        for (int i = 2; i < argc; ++i) rc |= RoundTrip(argv[i]);
        return rc;
    }
    if (mode == "bad") return Bad();
    if (mode == "setdibits") return SetDIBitsProbe();
    if (mode == "gdi") return GdiTable();
    if (mode == "depth16") return Depth16();
    if (mode == "uninstall") {
        const BOOL result = TIRVALE_Uninstall();
        Line("UNINSTALL result=%d", result);
        return result == TRUE ? 0 : 1;
    }
    std::fputs("usage: record_probe match REF REC... | classify REF... -- REC... | roundtrip REC... | bad | setdibits\n"
               "                    | gdi | depth16 | uninstall\n",
               stderr);
    return 2;
}
