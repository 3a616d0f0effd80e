#include <tirvale/record/shape_cache.h>

#include <algorithm>
#include <cstring>

namespace tirvale {

namespace {

// FNV-1a: a quick first test before the bytes are compared.
uint64_t Hash(const uint8_t *bytes, size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
    return h;
}

}  // namespace

ShapeCache::ShapeCache(uint16_t capacity) : capacity_(capacity ? capacity : 1) {}

void ShapeCache::Clear() {
    entries_.clear();
    clock_ = 0;
}

ShapeCacheSlot ShapeCache::Use(const uint8_t *content, size_t size) {
    static const uint8_t kNothing = 0;
    if (!content) content = &kNothing, size = 0;
    const uint64_t hash = Hash(content, size);
    ++clock_;
    for (Entry &e : entries_)
        if (e.hash == hash && e.bytes.size() == size && (size == 0 || std::memcmp(e.bytes.data(), content, size) == 0)) {
            e.lastUse = clock_;
            return {e.index, true};
        }
    Entry *slot;
    if (entries_.size() < capacity_) {
        // Indices are handed out in order while the cache fills.
        entries_.push_back(Entry{0, 0, static_cast<uint16_t>(entries_.size()), {}});
        slot = &entries_.back();
    } else {
        slot = &*std::min_element(entries_.begin(), entries_.end(),
                                  [](const Entry &a, const Entry &b) { return a.lastUse < b.lastUse; });
    }
    slot->hash = hash;
    slot->lastUse = clock_;
    slot->bytes.assign(content, content + size);
    return {slot->index, false};
}

}  // namespace tirvale
