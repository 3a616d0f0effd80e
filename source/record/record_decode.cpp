#include <tirvale/record/record_decode.h>

#include "frame_bits.h"

namespace tirvale {

bool DecodeRecordMasks(const uint8_t *data, size_t size, CursorMasks *masks, RecordCheck *checkOut) {
    *masks = CursorMasks();
    RecordCheck check = ValidateRecord(data, size);
    const bool ok = check.valid;
    if (ok && check.kind != RecordKind::kHidden) {
        const TirvaleRecordLayout &l = check.layout;
        const bool mono = check.kind == RecordKind::kMonochrome;
        *masks = TransparentMasks(mono ? l.cxMask : l.cxColor, mono ? l.cyMask / 2u : l.cyColor, false);
        if (mono)
            DecodeMonochromeBits(data + l.maskOffset, l.maskRowBytes, *masks);
        else
            DecodeColorBits(data + l.maskOffset, l.maskRowBytes,
                            {data + l.colorOffset, l.colorRowBytes, l.colorRowsPresent, l.cBitsColor}, *masks);
    }
    if (ok) {
        masks->xHotspot = check.layout.xHotspot;
        masks->yHotspot = check.layout.yHotspot;
    }
    if (checkOut) *checkOut = std::move(check);
    return ok;
}

bool DecodeRecord(const uint8_t *data, size_t size, CursorImage *image, RecordCheck *check) {
    CursorMasks masks;
    const bool ok = DecodeRecordMasks(data, size, &masks, check);
    *image = ok ? PictureOf(masks) : CursorImage();
    return ok;
}

}  // namespace tirvale
