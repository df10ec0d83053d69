#include "index/name_order.h"

#include <algorithm>
#include <cstring>

#include "common/parallel_sort.h"
#include "common/task_pool.h"
#include "common/text.h"
#include "platform/large_buffer.h"

namespace nimbalo {

namespace {


constexpr size_t kParallelSortMin = 65536;
// fn(i) for every i in [0, n), in blocks of `block` on the task pool when parallel, else on the
// caller.
template <class Fn>
void for_each_index(size_t n, bool parallel, size_t block, const Fn& fn) {
    if (!parallel) {
        for (size_t i = 0; i < n; ++i) fn(i);
        return;
    }
    TaskPool::shared().parallel_for(int64_t((n + block - 1) / block), [&](int64_t b) {
        const size_t first = size_t(b) * block, last = std::min(n, first + block);
        for (size_t i = first; i < last; ++i) fn(i);
    });
}

// Sorting works on cached keys, 8 name bytes at a time (a most-significant-digit string sort):
// `chunk` holds the folded bytes [8*level, 8*level + 8) of the name, big-endian and zero-padded,
// and `rest` the bytes left from 8*level on, clipped to 9. Ordering by (chunk, rest) is the
// name order for every pair that differs within those 8 bytes or ends within them (a name
// that ends inside the chunk is a prefix of any longer name with the same padded chunk).
// Only groups that agree on the chunk and all go on (rest == 9) need the next 8 bytes, so
// each name is read once per level instead of once per comparison, and the comparisons
// themselves touch only the keys.
struct NameKey {
    uint64_t chunk;
    uint32_t entry;
    uint32_t rest;
};

inline bool key_less(const NameKey& a, const NameKey& b) {
    return a.chunk != b.chunk ? a.chunk < b.chunk : a.rest < b.rest;
}
inline bool key_same(const NameKey& a, const NameKey& b) { return a.chunk == b.chunk && a.rest == b.rest; }

struct NameSource {
    std::string_view names;
    const IndexEntry* entries;

    NameKey key(uint32_t entry, size_t level) const {
        const IndexEntry& e = entries[entry];
        const size_t from = size_t(level) * 8;
        const size_t len = e.name_len > from ? e.name_len - from : 0;
        const char* p = names.data() + e.name_start + from;
        const size_t n = len < 8 ? len : 8;
        uint64_t k = 0;
        for (size_t i = 0; i < n; ++i) k |= uint64_t(fold_ascii(static_cast<unsigned char>(p[i]))) << (56 - 8 * i);
        return {k, entry, uint32_t(len < 9 ? len : 9)};
    }
};

// Sorts keys[b, e), which agree on every level below `level` and all continue past it.
void refine(std::vector<NameKey>& keys, size_t b, size_t e, size_t level, const NameSource& src) {
    for (size_t i = b; i < e; ++i) keys[i] = src.key(keys[i].entry, level);
    std::sort(keys.begin() + b, keys.begin() + e, key_less);
    for (size_t i = b; i < e;) {
        size_t j = i + 1;
        while (j < e && key_same(keys[i], keys[j])) ++j;
        if (j - i > 1 && keys[i].rest == 9) refine(keys, i, j, level + 1, src);
        i = j;
    }
}

}  // namespace

int compare_name_order(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = fold_ascii(static_cast<unsigned char>(a[i]));
        const unsigned char y = fold_ascii(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::vector<uint32_t> sort_by_name(const Index& index) {
    const size_t n = index.entries.size();
    const NameSource src{index.names, index.entries.data()};
    std::vector<NameKey> keys;
    platform::reserve_huge(keys, n);
    keys.resize(n);
    // Small indexes sort on the caller alone: waking the pool costs more than it saves.
    const bool parallel = n >= kParallelSortMin;
    for_each_index(n, parallel, 65536, [&](size_t i) { keys[i] = src.key(uint32_t(i), 0); });
    parallel_sort(keys.begin(), keys.end(), key_less, kParallelSortMin);

    // Groups equal on the first 8 bytes that go on are refined independently, in parallel.
    std::vector<std::pair<size_t, size_t>> groups;
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && key_same(keys[i], keys[j])) ++j;
        if (j - i > 1 && keys[i].rest == 9) groups.emplace_back(i, j);
        i = j;
    }
    for_each_index(groups.size(), parallel, 64, [&](size_t g) { refine(keys, groups[g].first, groups[g].second, 1, src); });

    std::vector<uint32_t> out;
    platform::reserve_huge(out, n);
    out.resize(n);
    for_each_index(n, parallel, 65536, [&](size_t i) { out[i] = keys[i].entry; });
    return out;
}

}  // namespace nimbalo
