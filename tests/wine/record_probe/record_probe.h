// What record_probe's modes share: the failure count each check adds to, the
// records read from files or made up, and memory that faults past its end.
#pragma once

#include "test_util.h"

#include <tirvale/tirvale.h>

namespace record_probe {

extern int g_failures;
extern bool g_quiet;  // while trying a record against several cursors

// Counts a failed check, and says what failed unless quiet.
void Check(bool ok, const char *format, ...);
// A record or a cursor dump from a file; ends the program if it is shorter
// than a record header.
std::vector<uint8_t> Load(const char *path);
size_t FirstDifference(const uint8_t *a, const uint8_t *b, size_t n);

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
    uint16_t cxColor, cyColor, bitsColor;
    size_t colorBytes;
};

// A record with the given sizes, bits of a fixed pattern, cbRecord counting
// what is there.
std::vector<uint8_t> MakeRecord(const RecordShape &s);

// The modes, each 0 when every check held and 1 when one failed.
int Match(const char *refPath, const char *recPath);
int Classify(const std::vector<const char *> &refs, const std::vector<const char *> &recs);
int RoundTrip(const char *recPath);
int Bad();
int SetDIBitsProbe();
int GdiTable();
int Depth16();

}  // namespace record_probe
