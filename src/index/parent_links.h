// Keeping parent links right when entries go or folders move, and making an index from full
// paths (an index file of the old layout, hand-made test indexes).
//  - drop_entries: removes the marked entries, keeping the order of the others (renumbered 0, 1,
//    ...). An entry that stays keeps its path even when its folder goes: the folder becomes a
//    ghost (index.h). Parent links, `by_ref` and `dirs` follow; ghosts nothing lies below any
//    more are dropped.
//  - reparent: everything directly in one folder moves into another (a folder that was renamed
//    or moved takes its contents along by this alone).
//  - index_from_paths: entries from full paths in index order; an entry's folder is the folder
//    entry with its path (the last such), else a ghost made for it. `sorted` and the maps stay
//    empty.
// Threads: the caller owns the index exclusively. Cost: O(entries + ghosts) each; index_from_paths
// O(total path bytes) with one hash map of folder paths.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "index/index.h"

namespace nimbalo {

// Returns old index -> new index, RefMap::kGone for the dropped ones.
std::vector<uint32_t> drop_entries(Index& index, const std::vector<bool>& dead);

// Moves the entries and ghosts whose folder is `from` into `to`; refuses (returns 0) when `to`
// lies below `from`. Returns how many moved.
size_t reparent(Index& index, uint32_t from, uint32_t to);

// Drops ghosts that no entry lies below.
void collect_ghosts(Index& index);

struct PathRow {
    std::string_view path;  // full path, beginning with the root ("C:\")
    bool is_dir = false;
    uint64_t size = 0;
    uint64_t modified = 0;
};

// Fails when a path does not begin with the index's root or ends in an empty name.
Result<Index> index_from_paths(char letter, std::span<const PathRow> rows);

}  // namespace nimbalo
