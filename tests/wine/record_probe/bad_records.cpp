// Malformed records ending at an inaccessible page: TIRVALE_CursorCreate
// gives null or a cursor, never a fault, and leaves the record alone.
#include "record_probe.h"

#include <psapi.h>

namespace record_probe {
namespace {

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

}  // namespace

int Bad() {
    const RecordShape mono = {CRF_MASK, 32, 64, 256, 0, 0, 0, 0};
    const RecordShape color = {CRF_MASK | CRF_COLOR, 32, 32, 128, 32, 32, 32, 4096};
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
        {"colour without mask", shaped(color, [](RecordShape &s) { s.flags = CRF_COLOR; }), Expect::kNull},
        {"colour", MakeRecord(color), Expect::kCursor},
        {"colour, no colour bytes", shaped(color, [](RecordShape &s) { s.colorBytes = 0; }), Expect::kEither},
        {"colour, part of a row", shaped(color, [](RecordShape &s) { s.colorBytes = 100; }), Expect::kEither},
        {"colour, 7 rows and a part", shaped(color, [](RecordShape &s) { s.colorBytes = 7 * 128 + 50; }),
         Expect::kEither},
        {"colour, last byte missing", shaped(color, [](RecordShape &s) { s.colorBytes = 4095; }), Expect::kEither},
        {"colour, 96x96 cut at 24000", MakeRecord(big), Expect::kEither},
        {"colour at 0 bpp", shaped(color, [](RecordShape &s) { s.bitsColor = 0; }), Expect::kNull},
        {"colour at 7 bpp", shaped(color, [](RecordShape &s) { s.bitsColor = 7; }), Expect::kNull},
        {"colour at 33 bpp", shaped(color, [](RecordShape &s) { s.bitsColor = 33; }), Expect::kNull},
        {"colour at 65535 bpp", shaped(color, [](RecordShape &s) { s.bitsColor = 0xFFFF; }), Expect::kNull},
        {"colour width 0", shaped(color, [](RecordShape &s) { s.cxColor = 0; }), Expect::kNull},
        {"colour height 0", shaped(color, [](RecordShape &s) { s.cyColor = 0; }), Expect::kNull},
        {"colour at 1 bpp", shaped(color, [](RecordShape &s) { s.bitsColor = 1; s.colorBytes = 128; }),
         Expect::kEither},
        {"colour at 4 bpp", shaped(color, [](RecordShape &s) { s.bitsColor = 4; s.colorBytes = 512; }),
         Expect::kEither},
        {"colour at 8 bpp", shaped(color, [](RecordShape &s) { s.bitsColor = 8; s.colorBytes = 1024; }),
         Expect::kEither},
        {"colour at 16 bpp", shaped(color, [](RecordShape &s) { s.bitsColor = 16; s.colorBytes = 2048; }),
         Expect::kEither},
        {"colour at 24 bpp, odd width",
         shaped(color, [](RecordShape &s) { s.cxColor = 33; s.bitsColor = 24; s.colorBytes = 150; }),
         Expect::kEither},
        {"colour 65535 wide, one row short",
         shaped(color, [](RecordShape &s) { s.cxColor = 0xFFFF; s.cyColor = 1; s.colorBytes = 8000; }),
         Expect::kEither},
        {"colour 1 wide, 65535 tall",
         shaped(color, [](RecordShape &s) { s.cxColor = 1; s.cyColor = 0xFFFF; s.colorBytes = 8000; }),
         Expect::kNull},
        {"colour not the mask's size", shaped(color, [](RecordShape &s) { s.cxColor = 16; s.colorBytes = 2048; }),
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
        {"colour 32x32", MakeRecord(color), 7},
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

}  // namespace record_probe
