/*
 * Removes entries, moves folder contents and builds an index from full paths, keeping every parent
 * link valid. A link is an entry index, kGhostBit joined with a position in `ghosts`, or
 * kRootParent. drop_entries relinks and compacts the survivors, rewrites `by_ref` and `dirs`, then
 * calls collect_ghosts to prune ghosts that no entry lies below. index_from_paths finds each row's
 * folder among the folder rows, or makes ghosts for folders no row names.
 */
#include "index/parent_links.h"

#include <string>
#include <unordered_map>

#include "index/build.h"

namespace nimbalo {

namespace {

// The root link is ruled out before the bit test, so it is never taken for a ghost.
bool is_ghost(uint32_t link) { return link != kRootParent && (link & kGhostBit); }

}  // namespace

std::vector<uint32_t> drop_entries(Index& ix, const std::vector<bool>& dead) {
    const size_t n = ix.entries.size();
    std::vector<uint32_t> old_to_new(n, RefMap::kGone);
    uint32_t kept = 0;
    // Entries past the end of `dead` are kept; with n = 4 and dead = {0, 1}, old_to_new is {0,
    // kGone, 1, 2}.
    for (size_t i = 0; i < n; ++i)
        if (i >= dead.size() || !dead[i]) old_to_new[i] = kept++;

    // A dropped folder that still holds a kept entry becomes a ghost, and so does each dropped
    // folder above it.
    std::unordered_map<uint32_t, uint32_t> ghost_of;
    const size_t old_ghosts = ix.ghosts.size();
    std::vector<uint32_t> chain;
    // Maps an old link to its new one. It walks up through dropped folders that have no ghost yet,
    // then makes their ghosts from the top down so each links to the one above. `ghost_of` makes a
    // dropped folder shared by many entries into a single ghost.
    auto link_after = [&](uint32_t link) -> uint32_t {
        if (link == kRootParent || is_ghost(link)) return link;
        if (old_to_new[link] != RefMap::kGone) return old_to_new[link];
        chain.clear();
        uint32_t l = link;
        while (l != kRootParent && !is_ghost(l) && old_to_new[l] == RefMap::kGone && !ghost_of.count(l)) {
            chain.push_back(l);
            l = ix.entries[l].parent;
        }
        // The walk stops at the root, at a ghost, at a kept entry (renumbered) or at a folder that
        // already has a ghost.
        uint32_t above = l == kRootParent || is_ghost(l) ? l : (old_to_new[l] != RefMap::kGone ? old_to_new[l] : ghost_of[l]);
        for (size_t k = chain.size(); k-- > 0;) {
            const IndexEntry& e = ix.entries[chain[k]];
            const auto g = uint32_t(kGhostBit | ix.ghosts.size());
            ix.ghosts.push_back({e.name_start, e.name_len, above});
            ghost_of.emplace(chain[k], g);
            above = g;
        }
        return above;
    };
    for (size_t i = 0; i < n; ++i)
        if (old_to_new[i] != RefMap::kGone) ix.entries[i].parent = link_after(ix.entries[i].parent);
    // Only the ghosts that existed before are relinked; the new ones were built with new links
    // already.
    for (size_t g = 0; g < old_ghosts; ++g) ix.ghosts[g].parent = link_after(ix.ghosts[g].parent);

    // old_to_new[i] <= i, so compacting in place never overwrites an entry that has not been
    // copied yet.
    for (size_t i = 0; i < n; ++i)
        if (old_to_new[i] != RefMap::kGone) ix.entries[old_to_new[i]] = ix.entries[i];
    ix.entries.resize(kept);
    ix.by_ref.renumber(old_to_new);
    std::vector<uint64_t> gone;
    // Dropped targets are gathered and erased after the walk, because erase shifts slots the walk
    // has not reached yet.
    ix.dirs.for_each_value([&](uint64_t record, uint32_t& link) {
        if (link == kRootParent) return;
        if (old_to_new[link] == RefMap::kGone) gone.push_back(record);
        else link = old_to_new[link];
    });
    for (uint64_t r : gone) ix.dirs.erase(r);
    // Old ghosts may have lost every entry below them.
    collect_ghosts(ix);
    return old_to_new;
}

size_t reparent(Index& ix, uint32_t from, uint32_t to) {
    if (from == to || from == kRootParent) return 0;
    // Walks up from `to` for at most kMaxDepth levels; meeting `from` means the move would make a
    // loop.
    for (uint32_t l = to, d = 0; l != kRootParent && d < kMaxDepth; l = ix.link_parent(l), ++d)
        if (l == from) return 0;
    size_t moved = 0;
    for (IndexEntry& e : ix.entries)
        if (e.parent == from) e.parent = to, ++moved;
    for (GhostFolder& g : ix.ghosts)
        if (g.parent == from) g.parent = to, ++moved;
    return moved;
}

void collect_ghosts(Index& ix) {
    if (ix.ghosts.empty()) return;
    std::vector<bool> used(ix.ghosts.size(), false);
    // Marks each ghost on an entry's chain, stopping at a marked one whose ancestors are already
    // marked. So a used ghost's parent ghost is always marked too.
    for (const IndexEntry& e : ix.entries) {
        for (uint32_t l = e.parent; is_ghost(l) && !used[l & ~kGhostBit]; l = ix.ghosts[l & ~kGhostBit].parent)
            used[l & ~kGhostBit] = true;
    }
    std::vector<uint32_t> renamed(ix.ghosts.size(), kRootParent);
    size_t kept = 0;
    for (size_t g = 0; g < ix.ghosts.size(); ++g) {
        if (!used[g]) continue;
        renamed[g] = uint32_t(kGhostBit | kept);
        // kept <= g, so compacting in place is sound.
        ix.ghosts[kept++] = ix.ghosts[g];
    }
    // Nothing was dropped, so positions and links are unchanged.
    if (kept == ix.ghosts.size()) return;
    ix.ghosts.resize(kept);
    auto map = [&](uint32_t& l) {
        if (is_ghost(l)) l = renamed[l & ~kGhostBit];
    };
    for (IndexEntry& e : ix.entries) map(e.parent);
    for (GhostFolder& g : ix.ghosts) map(g.parent);
}

Result<Index> index_from_paths(char letter, std::span<const PathRow> rows) {
    Index ix;
    ix.letter = letter;
    const std::string root = ix.root_path();
    uint64_t name_bytes = 0;
    for (const PathRow& r : rows) {
        const size_t cut = r.path.rfind('\\');
        // Each path must start with the root and end in a non-empty name after its last backslash.
        // The error quotes at most 260 bytes.
        if (!r.path.starts_with(root) || cut == std::string_view::npos || cut + 1 >= r.path.size())
            return fail("a path is not below the root: " + std::string(r.path.substr(0, 260)));
        name_bytes += r.path.size() - cut - 1;
    }
    // Limits are checked on the summed name bytes before anything is allocated.
    if (name_bytes > kArenaLimit || rows.size() > RefMap::kMaxEntry) return fail("too many names for one index");
    ix.names.reserve(size_t(name_bytes));
    ix.entries.reserve(rows.size());

    // Folder paths (without their backslash) -> the last folder entry with it; all of them
    // first, so that an entry listed before its folder still finds it.
    std::unordered_map<std::string_view, uint32_t> by_text;
    by_text.reserve(rows.size() / 4 + 16);
    for (uint32_t i = 0; i < rows.size(); ++i)
        if (rows[i].is_dir) by_text[rows[i].path] = i;
    std::unordered_map<std::string_view, uint32_t> ghost_of;

    // The link of a folder path given without its trailing backslash ("C:" for the root).
    std::vector<std::string_view> pending;
    auto folder_link = [&](std::string_view folder) -> uint32_t {
        pending.clear();
        uint32_t link = kRootParent;
        std::string_view f = folder;
        for (;;) {
            // With root "C:\" (3 bytes), a folder of 2 bytes is the root itself.
            if (f.size() + 1 == root.size()) break;  // "C:"
            if (auto it = by_text.find(f); it != by_text.end()) {
                link = it->second;
                break;
            }
            if (auto it = ghost_of.find(f); it != ghost_of.end()) {
                link = it->second;
                break;
            }
            pending.push_back(f);
            // Drops the last part: "C:\a\b" becomes "C:\a", then "C:", where the loop stops.
            f = f.substr(0, f.rfind('\\'));
        }
        for (size_t k = pending.size(); k-- > 0;) {
            const std::string_view p = pending[k];
            const std::string_view name = p.substr(p.rfind('\\') + 1);
            const auto g = uint32_t(kGhostBit | ix.ghosts.size());
            ix.ghosts.push_back({uint32_t(ix.names.size()), uint32_t(name.size()), link});
            ix.names.append(name);
            ghost_of.emplace(p, g);
            link = g;
        }
        return link;
    };

    for (const PathRow& r : rows) {
        const size_t cut = r.path.rfind('\\');
        const std::string_view name = r.path.substr(cut + 1);
        // folder_link may append ghost names to `names`, so the entry's name_start is read only
        // after that call.
        const uint32_t parent = folder_link(r.path.substr(0, cut));
        ix.entries.push_back({uint32_t(ix.names.size()), uint32_t(name.size()), parent, r.is_dir, r.size, r.modified});
        ix.names.append(name);
    }
    // Ghost names went into `names` between entries' names; entries stay in order regardless.
    return ix;
}

}  // namespace nimbalo
