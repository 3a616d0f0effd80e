// Animated cursors of any number of frames, for the capture benchmark, as
// applications load them: an .ani file (a RIFF "ACON" with an "anih" header
// and one .cur file per frame) written to the temp folder and loaded with
// LoadCursorFromFileA. Frame f is an opaque square of its own colour,
// shifted by f pixels, on a transparent ground, with its alpha deciding (the
// AND masks are all zero); every step lasts rate jiffies.
#pragma once

#include "test_util.h"

namespace ani_file {

inline void Put32(std::vector<uint8_t> *out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutTag(std::vector<uint8_t> *out, const char *tag) { out->insert(out->end(), tag, tag + 4); }

// size: 1 to 255 pixels a side (a .cur directory entry says 0 for 256).
inline std::vector<uint8_t> Bytes(int size, int frames, uint32_t rate) {
    std::vector<uint8_t> list;
    const uint32_t side = static_cast<uint32_t>(size);
    const uint32_t maskRow = 4 * ((side + 31) / 32);
    for (int f = 0; f < frames; ++f) {
        const uint32_t color = 0xFF000000u | (0x00D02020u + 0x00101830u * static_cast<uint32_t>(f));
        std::vector<uint8_t> cur = {0, 0, 2, 0, 1, 0};  // a cursor directory of one image
        const uint32_t pixels = side * side * 4, andBytes = maskRow * side;
        cur.insert(cur.end(), {static_cast<uint8_t>(side), static_cast<uint8_t>(side), 0, 0, 1, 0, 1, 0});  // hot spot 1,1
        Put32(&cur, 40 + pixels + andBytes);
        Put32(&cur, 22);
        Put32(&cur, 40);
        Put32(&cur, side);
        Put32(&cur, 2 * side);  // colour over mask
        cur.insert(cur.end(), {1, 0, 32, 0});
        for (int i = 0; i < 6; ++i) Put32(&cur, 0);
        const int lo = size / 8 + f % (size / 4 + 1), hi = lo + size / 2;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) Put32(&cur, x >= lo && x < hi && y >= size / 8 && y < size / 8 + size / 2 ? color : 0);
        cur.insert(cur.end(), andBytes, 0);
        PutTag(&list, "icon");
        Put32(&list, static_cast<uint32_t>(cur.size()));
        list.insert(list.end(), cur.begin(), cur.end());
        if (cur.size() % 2) list.push_back(0);
    }
    std::vector<uint8_t> body;
    PutTag(&body, "ACON");
    PutTag(&body, "anih");
    Put32(&body, 36);
    const uint32_t n = static_cast<uint32_t>(frames);
    for (uint32_t v : {36u, n, n, 0u, 0u, 0u, 0u, rate, 1u}) Put32(&body, v);
    PutTag(&body, "LIST");
    Put32(&body, static_cast<uint32_t>(4 + list.size()));
    PutTag(&body, "fram");
    body.insert(body.end(), list.begin(), list.end());
    std::vector<uint8_t> file;
    PutTag(&file, "RIFF");
    Put32(&file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The loaded cursor, or null.
inline HCURSOR Load(int size, int frames, uint32_t rate) {
    char dir[MAX_PATH];
    if (!GetTempPathA(sizeof dir, dir)) return nullptr;
    static unsigned n = 0;
    const std::string path = std::string(dir) + "tirvale-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(++n) + ".ani";
    const std::vector<uint8_t> bytes = Bytes(size, frames, rate);
    if (!WriteFileBytes(path, bytes.data(), bytes.size())) return nullptr;
    HCURSOR cursor = LoadCursorFromFileA(path.c_str());
    DeleteFileA(path.c_str());
    return cursor;
}

}  // namespace ani_file
