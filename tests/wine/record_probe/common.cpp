// The checks' failure count, and the records every mode reads or makes.
#include "record_probe.h"

namespace record_probe {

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

std::vector<uint8_t> MakeRecord(const RecordShape &s) {
    std::vector<uint8_t> r(CURSOR_HEADER_BYTES + s.cbMask + s.colorBytes);
    PutWord16(&r[0], static_cast<uint16_t>(std::min<size_t>(r.size(), 0xFFFF)));
    PutWord16(&r[2], s.flags);
    PutWord16(&r[4], 3);
    PutWord16(&r[6], 4);
    PutWord16(&r[8], s.cxMask);
    PutWord16(&r[10], s.cyMask);
    PutWord16(&r[12], 1);
    PutWord16(&r[14], s.cxColor);
    PutWord16(&r[16], s.cyColor);
    PutWord16(&r[18], s.bitsColor);
    PutWord16(&r[20], s.cbMask);
    for (size_t i = CURSOR_HEADER_BYTES; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
    return r;
}

}  // namespace record_probe
