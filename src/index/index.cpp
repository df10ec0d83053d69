/*
 * Turns parent links into names and paths, and checks a loaded index's storage invariants. A link
 * is an entry index, or a ghost index with kGhostBit set; link_name and link_parent hide that
 * difference. Path building collects links up to kRootParent, at most kMaxDepth of them, then
 * writes the names from the top down after the root. entries_in_arena_order checks, in turn, name
 * ranges, link targets and whether every chain reaches the root.
 */
#include "index/index.h"

#include <vector>

namespace nimbalo {

std::string Index::root_path() const {
    // Example: 'd' gives "D:\"; any character outside a-z passes unchanged.
    const char up = (letter >= 'a' && letter <= 'z') ? char(letter - 32) : letter;
    return std::string(1, up) + ":\\";
}

std::string_view Index::link_name(uint32_t link) const {
    if (link & kGhostBit) {
        // The link must not be kRootParent. That value also has the ghost bit set, so it would
        // index ghost 0x7FFFFFFF.
        const GhostFolder& g = ghosts[link & ~kGhostBit];
        return std::string_view(names).substr(g.name_start, g.name_len);
    }
    return name_of(entries[link]);
}

uint32_t Index::link_parent(uint32_t link) const {
    return (link & kGhostBit) ? ghosts[link & ~kGhostBit].parent : entries[link].parent;
}

void Index::append_folder_path(std::string& out, uint32_t link) const {
    // The chain from the folder up to the root, then its names from the top down.
    thread_local std::vector<uint32_t> chain;
    chain.clear();
    for (uint32_t l = link; l != kRootParent && chain.size() < kMaxDepth; l = link_parent(l)) chain.push_back(l);
    out += root_path();
    // Example: link 7 with parent 3, whose parent is the root, gives chain [7, 3] and "C:\" +
    // name(3) + "\" + name(7) + "\".
    for (size_t k = chain.size(); k-- > 0;) {
        out += link_name(chain[k]);
        out += '\\';
    }
}

std::string Index::folder_path(uint32_t link) const {
    std::string out;
    append_folder_path(out, link);
    return out;
}

std::string Index::path_of(const IndexEntry& e) const {
    std::string out;
    append_folder_path(out, e.parent);
    out += name_of(e);
    return out;
}

uint32_t Index::depth_of(const IndexEntry& e) const {
    uint32_t d = 0;
    for (uint32_t l = e.parent; l != kRootParent && d < kMaxDepth; l = link_parent(l)) ++d;
    return d;
}

namespace {

// Widened to 64 bits so start + len cannot wrap. Empty names, names out of range and names holding
// a backslash fail.
bool name_fits(std::string_view names, uint32_t start, uint32_t len) {
    if (len == 0 || uint64_t(start) + len > names.size()) return false;
    return names.substr(start, len).find('\\') == std::string_view::npos;
}

}  // namespace

bool entries_in_arena_order(const Index& ix) {
    const size_t n = ix.entries.size();
    uint64_t last_end = 0;
    for (const IndexEntry& e : ix.entries) {
        // Entries must lie in ascending order without overlap: each name starts at or after the
        // previous one's end.
        if (e.name_start < last_end || !name_fits(ix.names, e.name_start, e.name_len)) return false;
        last_end = uint64_t(e.name_start) + e.name_len;
    }
    for (const GhostFolder& g : ix.ghosts)
        if (!name_fits(ix.names, g.name_start, g.name_len)) return false;
    auto valid_link = [&](uint32_t l) {
        if (l == kRootParent) return true;
        if (l & kGhostBit) return (l & ~kGhostBit) < ix.ghosts.size();
        // A plain link must name an entry that is a folder.
        return l < n && ix.entries[l].is_dir;
    };
    for (const IndexEntry& e : ix.entries)
        if (!valid_link(e.parent)) return false;
    for (const GhostFolder& g : ix.ghosts)
        if (!valid_link(g.parent)) return false;
    // Every chain reaches the root: walk each link once, marking the links known to reach it.
    const size_t links = n + ix.ghosts.size();
    auto slot = [&](uint32_t l) { return (l & kGhostBit) ? n + (l & ~kGhostBit) : size_t(l); };
    std::vector<uint8_t> state(links, 0);  // 0 unknown, 1 on the current walk, 2 reaches the root
    std::vector<uint32_t> walk;
    for (size_t s = 0; s < links; ++s) {
        if (state[s] == 2) continue;
        walk.clear();
        // Slots below n map back to entry links; the rest map to ghost links.
        uint32_t l = s < n ? uint32_t(s) : uint32_t(kGhostBit | (s - n));
        // A walk stops at the root or at a link already known to reach it. Every link marked 1
        // belongs to the current walk, so meeting one means a cycle. Each link is marked 2 at most
        // once, so the check stays linear.
        while (l != kRootParent && state[slot(l)] != 2) {
            if (state[slot(l)] == 1) return false;  // a cycle
            state[slot(l)] = 1;
            walk.push_back(l);
            l = ix.link_parent(l);
        }
        for (uint32_t w : walk) state[slot(w)] = 2;
    }
    return true;
}

}  // namespace nimbalo
