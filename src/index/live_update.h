// Live updates: keeping a built Index current from change-journal records, without reading the
// MFT again. Only the name, parent and record number of a change are used; the parent's path
// comes from `dirs`.
//  - A change with a remove bit (delete 0x200, old name 0x1000) drops every entry of its record
//    (all hard links) and the record's `dirs` value; entries below a removed directory keep
//    their entries and old paths (the directory becomes a ghost folder, index.h). Removed names
//    stay in the name text until compact_arena.
//  - Otherwise a change with an add bit (create 0x100, new name 0x2000) adds the name below its
//    parent (a parent link) when the parent is in `dirs`, with size 0 and the change's time as `modified`;
//    a directory also gets a `dirs` value. Nothing is added when the record already has an
//    entry with exactly that path (a file is logged with the create bit again while its handle
//    stays open), for an empty, "." or ".." name, or when the name text or entry count is full.
//  - Every other reason changes nothing (sizes and times are not updated).
// apply_changes applies a batch with ONE compaction of `entries` and ONE update of `sorted`
// (the old order minus the removed entries, with the new ones sorted and spliced in; a full
// sort when `sorted` was not in step with `entries`), and gives the same index and the same
// per-change results as apply_change one by one (up to the order of equal names, which is
// undefined anyway).
// Threads: the caller owns the index exclusively; only the name sort fans out.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "index/index.h"
#include "mft/usn.h"

namespace nimbalo {

// The reason groups (kReasonRemove, kReasonAdd) are those of mft/usn.h.

// Applies one change; true when the index changed. Never fails. Cost: a removal compacts all
// entries and every change that alters the index re-sorts all of them (use apply_changes for
// more than one change).
bool apply_change(Index& index, const UsnChange& change);

// Applies changes in order; on_change(change, changed) is called for each, in order, with what
// apply_change would have returned for it. Returns how many changes altered the index.
// Cost: O(entries + batch * log(entries)) name comparisons when anything changed.
size_t apply_changes(Index& index, std::span<const UsnChange> changes,
                     const std::function<void(const UsnChange&, bool)>& on_change = {});

}  // namespace nimbalo
