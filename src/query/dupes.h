// dupe:: of a query's matches, keep those whose name (folded as in name order: ASCII A-Z only)
// another match shares. The matches are read once in index order (their entries and names
// fetched a little ahead, as they lie far apart) and counted in an open-addressing table keyed
// by the folded name's hash; equal hashes are confirmed against a folded copy of the first such
// name. A second pass over the same list keeps the entries whose name was counted twice or more.
// Cost: O(matches); memory about 20 bytes per match plus the distinct names, kept per thread for
// the next search (fresh pages cost more than the counting) up to 4M table slots.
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
