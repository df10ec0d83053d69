// dupe:: of a query's matches, keep those whose name (folded as in name order: ASCII A-Z only)
// another match shares. One pass over the index's name order, looking only at matched entries,
// so equal names lie next to each other; an index without a complete name order (never the
// case after a build or a load) sorts the matches instead.
// Cost: O(entries) bit tests plus O(matches) name comparisons; memory 2 bits per entry.
// Pure over a read-only index; thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "index/index.h"

namespace nimbalo {

// matches: entry indices in ascending order. Returns the first `limit` of them whose name
// occurs at least twice among them, in ascending order.
std::vector<uint32_t> keep_duplicates(const Index& index, const std::vector<uint32_t>& matches, uint64_t limit);

}  // namespace nimbalo
