// A cache of cursor shapes keyed by their content, for protocols whose peer
// keeps shapes by index: an RDP pointer cache (the client's
// PointerCacheSize entries, numbered from 0), or any cache of that kind.
//
// Use() looks a shape up by its bytes. A shape seen before keeps its index,
// so the server sends a cached-pointer update (cacheIndex) instead of the
// shape; a new one gets a free index, or the index of the shape used least
// recently once all are taken, and is sent with that index. The cache mirrors
// what the peer holds, so it is cleared when the peer's cache starts empty
// (a new connection).
//
// Shapes are equal exactly when their bytes are, and only the bytes are
// compared. Key it on the bytes that carry the content and nothing else: a
// record's first cbRecord bytes (TIRVALE_RecordCopyBytes), or a whole
// shape's first cbShape (TIRVALE_ShapeCopyBytes), as the watch hands them
// over and as .tcr and .tcs files hold them; bytes after those would make
// one shape two. The DLL gives the same cursor the same bytes in both each
// time it is captured (tirvale/record.h: fields that carry no meaning are
// zero), so a cursor seen before is found again. Keep to one of the two
// forms per cache: a record and a whole shape of one cursor differ.
// The cache keeps a copy of each shape's bytes, so it holds at most its
// capacity times the largest shape given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tirvale {

struct ShapeCacheSlot {
    uint16_t index = 0;  // 0 to capacity - 1
    bool known = false;  // the shape was in the cache: the peer has it at index
};

class ShapeCache {
public:
    // capacity: how many shapes the peer keeps, 1 to 65535 (0 is taken as 1).
    explicit ShapeCache(uint16_t capacity);

    // The slot of the shape in [content, content + size), which becomes
    // the most recently used.
    ShapeCacheSlot Use(const uint8_t *content, size_t size);

    // Forgets every shape.
    void Clear();

    uint16_t capacity() const { return capacity_; }
    size_t count() const { return entries_.size(); }

private:
    struct Entry {
        uint64_t hash;
        uint64_t lastUse;
        uint16_t index;
        std::vector<uint8_t> bytes;
    };
    uint16_t capacity_;
    uint64_t clock_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace tirvale
