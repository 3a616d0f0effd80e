// Records for the cross-checks against other programs' decoders: each one
// a case that remote-desktop conversions get wrong.
#pragma once

#include "record_builder.h"
#include <tirvale/record/record_validate.h>

#include <string>
#include <vector>

namespace record_test {

struct PeerFixture {
    std::string name;
    std::vector<uint8_t> record;
};

inline std::vector<PeerFixture> PeerFixtures() {
    std::vector<PeerFixture> out;

    // Monochrome, 8 x 4, hot spot 1,2: every AND/XOR pair, inverting pixels
    // beside transparent ones.
    RecordSpec mono;
    mono.flags = 1;
    mono.xHotspot = 1;
    mono.yHotspot = 2;
    mono.cxMask = 8;
    mono.cyMask = 8;
    mono.mask = Bits({"00111100", "01100110", "11111111", "11000011",    // AND
                      "00011000", "00100100", "00011000", "01000010"});  // XOR
    out.push_back({"monochrome with inversion", Build(mono)});

    // 32 bpp with alpha, 4 x 3: opaque, half and faint pixels, and fully
    // transparent ones whose colour bits are not zero.
    RecordSpec alpha;
    alpha.flags = 3;
    alpha.xHotspot = 3;
    alpha.cxMask = alpha.cxColor = 4;
    alpha.cyMask = alpha.cyColor = 3;
    alpha.cBitsColor = 32;
    alpha.mask = Bits({"0000", "0000", "0000"});
    const uint8_t a[12] = {255, 128, 40, 0, 200, 255, 1, 0, 90, 160, 255, 0};
    for (int i = 0; i < 12; ++i) {
        const uint8_t px[4] = {static_cast<uint8_t>(20 * i), static_cast<uint8_t>(255 - 9 * i),
                               static_cast<uint8_t>(i * i), a[i]};  // blue, green, red, alpha
        alpha.color.insert(alpha.color.end(), px, px + 4);
    }
    out.push_back({"alpha", Build(alpha)});

    // 24 bpp, 5 x 3 (rows of 15 bytes padded to 16): opaque colours, and
    // under AND 1 black (transparent), white (inverts) and a colour (XORs).
    RecordSpec odd;
    odd.flags = 3;
    odd.xHotspot = 4;
    odd.yHotspot = 1;
    odd.cxMask = odd.cxColor = 5;
    odd.cyMask = odd.cyColor = 3;
    odd.cBitsColor = 24;
    odd.mask = Bits({"00011", "10001", "00111"});
    const uint32_t rgb[15] = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF,  //
                              0x000000, 0x123456, 0x000000, 0xFFFFFF, 0x808080,  //
                              0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0x405060};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const uint32_t c = rgb[y * 5 + x];
            odd.color.push_back(static_cast<uint8_t>(c));
            odd.color.push_back(static_cast<uint8_t>(c >> 8));
            odd.color.push_back(static_cast<uint8_t>(c >> 16));
        }
        odd.color.push_back(0);  // the row's padding to 16 bits
    }
    out.push_back({"24 bpp, odd width", Build(odd)});

    // 96 x 96 at 32 bpp with alpha, its colour block cut by the capture at
    // 24000 bytes: 62 whole rows and part of one; the rest is transparent.
    RecordSpec cut;
    cut.flags = 3;
    cut.xHotspot = 48;
    cut.yHotspot = 10;
    cut.cxMask = cut.cxColor = 96;
    cut.cyMask = cut.cyColor = 96;
    cut.cBitsColor = 32;
    cut.mask.assign(12 * 96, 0);
    cut.color.resize(COLOR_READ_LIMIT);
    for (size_t i = 0; i < cut.color.size(); i += 4) {
        const size_t px = i / 4, x = px % 96, y = px / 96;
        cut.color[i] = static_cast<uint8_t>(x * 2);
        cut.color[i + 1] = static_cast<uint8_t>(y * 4);
        cut.color[i + 2] = static_cast<uint8_t>(200);
        cut.color[i + 3] = static_cast<uint8_t>((x + y) % 3 == 0 ? 0 : 255);
    }
    out.push_back({"96 x 96 cut by the capture", Build(cut)});

    RecordSpec hidden;
    out.push_back({"hidden pointer", Build(hidden)});
    return out;
}

}  // namespace record_test
