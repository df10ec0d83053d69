#include "query/dupes.h"

#include <string>

namespace nimbalo {

namespace {

uint64_t folded_hash(std::string_view name) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the bytes with A-Z folded
    for (unsigned char c : name) {
        h ^= (c >= 'A' && c <= 'Z') ? c + 32u : c;
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

}  // namespace

std::vector<uint32_t> keep_duplicates(const Index& index, const std::vector<uint32_t>& matches, uint64_t limit) {
    size_t cap = 16;
    while (cap < matches.size() + matches.size() / 2) cap *= 2;
    struct Slot {
        uint32_t hash;
        uint32_t count;     // 0: empty
        uint32_t name_at;   // the folded name in `seen`
        uint32_t name_len;
    };
    // Scratch kept per thread between searches (fresh pages cost more than the counting itself).
    // Each distinct name is copied folded into `seen` once, so that telling equal names apart
    // reads that small text instead of a far entry's name.
    thread_local std::vector<Slot> slots;
    thread_local std::vector<uint32_t> slot_of;
    thread_local std::string seen;
    slots.assign(cap, Slot{0, 0, 0, 0});
    slot_of.resize(matches.size());
    seen.clear();
    auto same = [](std::string_view folded, std::string_view name) {
        if (folded.size() != name.size()) return false;
        for (size_t j = 0; j < name.size(); ++j) {
            const unsigned char c = static_cast<unsigned char>(name[j]);
            if (char((c >= 'A' && c <= 'Z') ? c + 32 : c) != folded[j]) return false;
        }
        return true;
    };
    const IndexEntry* entries = index.entries.data();
    for (size_t k = 0; k < matches.size(); ++k) {
        // The matches lie far apart: ask for the entries and names a little ahead.
        if (k + 16 < matches.size()) __builtin_prefetch(entries + matches[k + 16]);
        if (k + 8 < matches.size()) __builtin_prefetch(index.names.data() + entries[matches[k + 8]].name_start);
        const std::string_view name = index.name_of(entries[matches[k]]);
        const uint64_t h64 = folded_hash(name);
        const uint32_t h = uint32_t(h64 >> 32);
        size_t s = size_t(h64) & (cap - 1);
        for (;; s = (s + 1) & (cap - 1)) {
            Slot& slot = slots[s];
            if (slot.count == 0) {
                slot = Slot{h, 0, uint32_t(seen.size()), uint32_t(name.size())};
                for (unsigned char c : name) seen += char((c >= 'A' && c <= 'Z') ? c + 32 : c);
                break;
            }
            if (slot.hash == h && same(std::string_view(seen).substr(slot.name_at, slot.name_len), name)) break;
        }
        ++slots[s].count;
        slot_of[k] = uint32_t(s);
    }
    std::vector<uint32_t> out;
    for (size_t k = 0; k < matches.size() && out.size() < limit; ++k)
        if (slots[slot_of[k]].count >= 2) out.push_back(matches[k]);
    // A very large table is not kept for the next search.
    if (cap > (size_t(1) << 22)) {
        slots = {};
        slot_of = {};
        seen = {};
    }
    return out;
}

}  // namespace nimbalo
