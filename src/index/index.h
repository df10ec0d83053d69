// Index: every reachable file and folder of one volume, with names kept apart from paths.
//
// Storage model:
//  - `names`: each entry's own name, back to back in entry order, and nothing else (no paths,
//    no separators). A name scan searches this one contiguous text; it never touches a path.
//  - `entries`: fixed-size records in index order (the order results come in): where the name
//    lies in `names`, the parent link, is_dir, size and modified.
//  - Parent links: an entry's `parent` is the entry index of the folder holding it, kRootParent
//    for the root's children, or kGhostBit | g for ghost folder g (below). A full path is the
//    root ("C:\"), then the names along the parent chain joined by backslashes; it is assembled
//    only when asked for (a result, a path test, once per folder in a scan: see path_cursor.h).
//  - Ghost folders: folders that are no entries any more but still hold entries, which keep
//    their paths (a journal-only removal leaves what lay below a folder in place). Never searched
//    and never results; their names stay in `names`; dropped once nothing lies below them.
// Invariants: names lie in `names` in entry order (each starts at or after the previous one's
// end), are non-empty and hold no backslash; a parent link names a folder entry, a ghost or the
// root, and following links reaches the root (entries_in_arena_order checks all this, e.g. after
// a load). `sorted` holds every entry index once, in name order. `dirs` maps a folder's record to
// its entry (record 5, the root, to kRootParent), `by_ref` a record to its entries; both empty
// for an index loaded without its records.
// `names` only grows (removed names stay until compact_arena) and never exceeds 4 GiB.
// Memory: the names (about 15 bytes per entry) plus 32 bytes per entry, 4 for `sorted`, 12-21
// for `by_ref` and 12-18 per folder for `dirs`.
// Threads: read-only after publish, shared by reference; any change needs exclusive access.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index/record_map.h"
#include "index/ref_map.h"

namespace nimbalo {

inline constexpr uint32_t kRootParent = 0xFFFF'FFFFu;  // parent link: the root folder
inline constexpr uint32_t kGhostBit = 0x8000'0000u;    // parent link: a ghost folder
inline constexpr uint64_t kRootRecord = 5;              // the NTFS root folder's FILE record
inline constexpr uint32_t kMaxDepth = 65'536;           // parent chains longer than this are cut

struct IndexEntry {
    uint32_t name_start = 0;         // byte offset of the name in names
    uint32_t name_len = 0;           // bytes of the name
    uint32_t parent = kRootParent;   // folder link, see above
    bool is_dir = false;
    uint64_t size = 0;               // bytes
    uint64_t modified = 0;           // FILETIME, UTC
    bool operator==(const IndexEntry&) const = default;
};
static_assert(sizeof(IndexEntry) == 32);

// A folder that is no entry any more but still holds entries.
struct GhostFolder {
    uint32_t name_start = 0;
    uint32_t name_len = 0;
    uint32_t parent = kRootParent;
    bool operator==(const GhostFolder&) const = default;
};

// One result row. The path is assembled for it; the name is a view into the index, valid while
// the index is neither changed nor released.
struct SearchHit {
    std::string path;
    std::string_view name;
    uint64_t size = 0;
    uint64_t modified = 0;
    bool is_dir = false;
};

// record -> folder link (entry index; kRootParent for the root).
using DirMap = RecordMap<uint32_t>;

struct Index {
    char letter = 'C';
    std::string names;
    std::vector<IndexEntry> entries;
    std::vector<GhostFolder> ghosts;
    std::vector<uint32_t> sorted;  // entry indices in name order
    DirMap dirs;                   // record -> folder link (find/set/erase)
    RefMap by_ref;                 // record -> entries made from it (append/take/renumber)

    // "C:\": the letter upper-cased when it is a-z, a colon and a backslash.
    std::string root_path() const;
    std::string_view name_of(const IndexEntry& e) const { return std::string_view(names).substr(e.name_start, e.name_len); }
    // The name and parent of a folder link other than the root.
    std::string_view link_name(uint32_t link) const;
    uint32_t link_parent(uint32_t link) const;
    // Appends the folder's path with its trailing backslash ("C:\" for the root).
    void append_folder_path(std::string& out, uint32_t link) const;
    std::string folder_path(uint32_t link) const;
    std::string path_of(const IndexEntry& e) const;
    // Folders between the root and the entry (0 for the root's children).
    uint32_t depth_of(const IndexEntry& e) const;
};

// True when the storage invariants above hold: what a loaded index must satisfy before it is
// searched. O(entries + ghosts).
bool entries_in_arena_order(const Index& ix);

}  // namespace nimbalo
