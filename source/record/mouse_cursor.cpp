/*
 * Draws the masks through PictureOf and repacks its straight RGBA as premultiplied BGRA rows
 * without padding; an empty picture leaves only the hot spot set.
 */
#include <tirvale/record/mouse_cursor.h>

namespace tirvale {

MouseCursorImage MakeMouseCursorImage(const CursorMasks &masks) {
    MouseCursorImage out;
    out.xHotspot = masks.xHotspot;
    out.yHotspot = masks.yHotspot;
    const CursorImage picture = PictureOf(masks);
    if (picture.empty()) return out;
    out.width = picture.width;
    out.height = picture.height;
    out.stride = picture.width * 4;
    out.bgra.resize(static_cast<size_t>(out.stride) * out.height);
    for (size_t i = 0; i < out.bgra.size(); i += 4) {
        const uint8_t *p = &picture.rgba[i];
        // Source byte 2 is blue and byte 0 red, so they swap places; alpha is copied unscaled.
        out.bgra[i] = Premultiplied(p[2], p[3]);
        out.bgra[i + 1] = Premultiplied(p[1], p[3]);
        out.bgra[i + 2] = Premultiplied(p[0], p[3]);
        out.bgra[i + 3] = p[3];
    }
    return out;
}

}  // namespace tirvale
