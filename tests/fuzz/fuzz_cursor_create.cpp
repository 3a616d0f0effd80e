// TIRVALE_CursorCreate over the fake desktop, whose bitmap calls read exactly
// the bytes their arguments describe. The record is copied into a block that
// ends where its cbRecord says, so AddressSanitizer sees any read beyond it.
//
// Beyond not crashing, every input must leave no bitmap or device context
// behind and the record as it was, and a record that the record library
// finds valid (and not a hidden pointer) must give a cursor: a receiver that
// validates first must not be surprised by a null. The validator, the
// rebuild and the record's own rules must agree on every input.
#include "host_desktop.h"
#include <tirvale/record/record_validate.h>
#include <tirvale/tirvale.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Require(bool condition, const char *what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_cursor_create: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;  // not even a length: no record at all
    // The caller's side of the contract is a block of at least cbRecord
    // bytes; a length beyond the input is cut to what the input holds.
    size_t length = std::min<size_t>(size, CURSOR_RECORD_BYTES);
    const size_t declared = static_cast<size_t>(data[0] | (data[1] << 8));
    if (declared < length) length = std::max<size_t>(declared, 2);
    std::unique_ptr<uint8_t[]> record(new uint8_t[length]);
    std::memcpy(record.get(), data, length);
    record[0] = static_cast<uint8_t>(std::min(declared, length));
    record[1] = static_cast<uint8_t>(std::min(declared, length) >> 8);
    const std::unique_ptr<uint8_t[]> before(new uint8_t[length]);
    std::memcpy(before.get(), record.get(), length);

    hostdesk::Reset();
    HCURSOR cursor = TIRVALE_CursorCreate(reinterpret_cast<const CursorRecord *>(record.get()));
    Require(hostdesk::LiveBitmaps() == 0, "a bitmap was left behind");
    Require(hostdesk::LiveDCs() == 0, "a device context was left behind");
    Require(std::memcmp(before.get(), record.get(), length) == 0, "the record was written");
    Require(!cursor || hostdesk::ReadCursor(cursor).has_value(), "the result is not a cursor");

    const tirvale::RecordCheck check = tirvale::ValidateRecord(record.get(), length);
    if (check.valid && check.kind != tirvale::RecordKind::kHidden)
        Require(cursor != nullptr, "a valid record gave no cursor");
    TirvaleRecordLayout layout;
    const bool rules = TIRVALE_LocateRecord(record.get(), length, &layout) == TIRVALE_RECORD_OK;
    const bool decodable = !(layout.wFlags & CRF_COLOR) || layout.cBitsColor == 16 || layout.cBitsColor == 24 ||
                           layout.cBitsColor == 32;
    Require(check.valid == (rules && decodable), "the validator and the record's rules disagree");
    Require(!cursor || rules, "a cursor from a record that breaks the rules");
    if (rules && (layout.wFlags & CRF_MASK)) Require(cursor != nullptr, "a record within the rules gave no cursor");
    if (cursor) DestroyCursor(cursor);
    return 0;
}
