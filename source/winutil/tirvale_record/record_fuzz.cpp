#include "record_fuzz.h"

#include "contact_sheet.h"
#include "cur_file.h"
#include "record_decode.h"

#include <cstdlib>

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int tirvale_record_fuzz_one(const uint8_t *data, size_t size) {
    using namespace tirvale;
    CursorImage image;
    RecordCheck check;
    const bool decoded = DecodeRecord(data, size, &image, &check);
    Require(decoded == check.valid);
    Require(check.valid || !check.messages.empty());
    Require(image.rgba.size() == static_cast<size_t>(image.width) * image.height * 4);
    if (decoded && !image.empty()) {
        const std::vector<uint8_t> cur = EncodeCur(image);
        CursorImage back;
        Require(DecodeCur(cur.data(), cur.size(), &back, nullptr));
        Require(back == image);
        // Scale 1 keeps each run cheap; the layout and clipping are the same.
        const CursorImage sheet = RenderContactSheet({{&image, 1}, {nullptr, 2}}, {1, 0});
        Require(!sheet.empty());
    }
    CursorImage fromCur;
    DecodeCur(data, size, &fromCur, nullptr);
    return 0;
}
