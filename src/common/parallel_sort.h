// parallel_sort: an unstable sort of a random-access range on the process's task pool (the same
// workers that parse the MFT and run the scans, so a rebuild beside searches adds no threads).
// The range is cut into runs that are sorted in parallel, then merged pairwise in rounds; every
// merge is cut into independent pieces at the same rank of both runs (a "merge path" split), so
// the last rounds keep all workers busy too. Below min_parallel elements it is std::sort.
// Cost: O(n log n) comparisons, n / workers per worker; memory: one buffer of n elements.
// An exception from less or from the buffer's allocation (std::bad_alloc) reaches the caller
// after every worker has let go of the range; the range is then in some permutation of itself.
// Thread-safe as far as the range is the caller's alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "common/task_pool.h"

namespace nimbalo {

namespace parallel_sort_detail {

// Where the first k elements of merge(a, b) divide between a and b: the count taken from a.
template <class It, class Less>
size_t split_at_rank(It a, size_t na, It b, size_t nb, size_t k, const Less& less) {
    size_t lo = k > nb ? k - nb : 0, hi = std::min(k, na);
    while (lo < hi) {
        const size_t i = lo + (hi - lo) / 2;  // i from a, k - i from b
        if (less(*(b + ptrdiff_t(k - i - 1)), *(a + ptrdiff_t(i)))) hi = i;
        else lo = i + 1;
    }
    return lo;
}

}  // namespace parallel_sort_detail

template <class It, class Less>
void parallel_sort(It first, It last, const Less& less, size_t min_parallel = 65536, TaskPool& pool = TaskPool::shared()) {
    using T = typename std::iterator_traits<It>::value_type;
    const size_t n = size_t(last - first);
    size_t runs = 1;
    while (runs < pool.size() + 1) runs *= 2;
    if (n < min_parallel || n < runs * 2) {
        std::sort(first, last, less);
        return;
    }
    std::vector<T> buffer(n);
    auto bound = [&](size_t r) { return n * r / runs; };
    pool.parallel_for(int64_t(runs), [&](int64_t r) {
        std::sort(first + ptrdiff_t(bound(size_t(r))), first + ptrdiff_t(bound(size_t(r) + 1)), less);
    });

    // Each round merges runs 2j and 2j+1 of width w from src into dst, in `pieces` pieces each.
    T* const buf = buffer.data();
    T* const data = &*first;
    bool in_buffer = false;
    for (size_t width = 1; width < runs; width *= 2) {
        const T* src = in_buffer ? buf : data;
        T* dst = in_buffer ? data : buf;
        const size_t merges = runs / (2 * width);
        const size_t pieces = std::max<size_t>(1, (pool.size() + 1 + merges - 1) / merges);
        pool.parallel_for(int64_t(merges * pieces), [&](int64_t item) {
            const size_t m = size_t(item) / pieces, p = size_t(item) % pieces;
            const size_t a0 = bound(2 * m * width), b0 = bound((2 * m + 1) * width), e = bound((2 * m + 2) * width);
            const size_t na = b0 - a0, nb = e - b0, total = na + nb;
            const size_t k0 = total * p / pieces, k1 = total * (p + 1) / pieces;
            const size_t i0 = parallel_sort_detail::split_at_rank(src + a0, na, src + b0, nb, k0, less);
            const size_t i1 = parallel_sort_detail::split_at_rank(src + a0, na, src + b0, nb, k1, less);
            std::merge(src + a0 + i0, src + a0 + i1, src + b0 + (k0 - i0), src + b0 + (k1 - i1), dst + a0 + k0, less);
        });
        in_buffer = !in_buffer;
    }
    if (in_buffer) {
        pool.parallel_for(int64_t(runs), [&](int64_t r) {
            std::copy(buf + bound(size_t(r)), buf + bound(size_t(r) + 1), data + bound(size_t(r)));
        });
    }
}

}  // namespace nimbalo
