#include "index/live_batch.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "index/build.h"
#include "index/live_update.h"
#include "index/parent_links.h"

namespace nimbalo {

namespace {

constexpr uint32_t kReasonCreate = 0x100;
constexpr uint32_t kReasonDelete = 0x200;

std::string dir_prefix(const Index& ix, uint64_t record) {
    const uint32_t* r = ix.dirs.find(record);
    return r ? ix.folder_path(*r) : std::string();
}

// The paths the record's names would have now, or false when a parent is not (yet) indexed.
bool wanted_paths(const Index& ix, const RecordNow& now, std::vector<std::string>& out) {
    for (const MftRecord& m : now.names) {
        if (m.name.empty() || m.name == "." || m.name == "..") continue;
        const uint32_t* p = ix.dirs.find(m.parent);
        if (!p) return false;
        out.push_back(ix.folder_path(*p) + m.name);
    }
    std::sort(out.begin(), out.end());
    return true;
}

// True when the record's entries already are exactly the paths its names give.
bool already_matches(const Index& ix, const RecordNow& now) {
    std::vector<std::string> want;
    if (!now.in_use || !wanted_paths(ix, now, want)) return false;
    std::vector<std::string> have;
    ix.by_ref.visit(now.record, [&](uint32_t i) { have.emplace_back(ix.path_of(ix.entries[i])); });
    std::sort(have.begin(), have.end());
    return have == want;
}

// The record's entries replaced by its names: one removal, then one creation per name.
void append_sync(const RecordNow& now, std::vector<UsnChange>& out) {
    out.push_back(UsnChange{{}, now.record, 0, 0, kReasonDelete, false});
    if (!now.in_use) return;
    for (const MftRecord& m : now.names) out.push_back(UsnChange{m.name, now.record, m.parent, m.modified, kReasonCreate, m.is_dir});
}

// Size and time of every entry of the record, from the name it was made from.
void take_facts(Index& ix, const RecordNow& now) {
    if (!now.in_use || now.names.empty()) return;
    std::vector<uint32_t> entries;
    ix.by_ref.visit(now.record, [&](uint32_t i) { entries.push_back(i); });
    for (uint32_t i : entries) {
        IndexEntry& e = ix.entries[i];
        const std::string_view name = ix.name_of(e);
        const MftRecord* from = &now.names.front();
        for (const MftRecord& m : now.names)
            if (m.name == name) from = &m;
        e.size = from->size;
        e.modified = from->modified;
    }
}

}  // namespace

bool apply_live_batch(Index& ix, const LiveBatch& batch) {
    std::unordered_map<uint64_t, const RecordNow*> known;
    for (const RecordNow& r : batch.records) known.emplace(r.record, &r);

    // Folders as they were, to carry their contents along when their path changes.
    std::vector<std::pair<uint64_t, std::string>> folders;
    std::unordered_set<uint64_t> seen;
    for (const UsnChange& c : batch.changes) {
        if (c.record == kRootRecord || !seen.insert(c.record).second) continue;
        if (std::string p = dir_prefix(ix, c.record); !p.empty()) folders.emplace_back(c.record, std::move(p));
    }

    // Journal order, with each read record synced once, where it first appears (so a folder is
    // in place before what is created in it).
    std::vector<UsnChange> changes;
    std::unordered_set<uint64_t> synced;
    std::vector<const RecordNow*> facts;
    for (const UsnChange& c : batch.changes) {
        const auto k = known.find(c.record);
        if (k == known.end()) {
            changes.push_back(c);
            continue;
        }
        if (!synced.insert(c.record).second) continue;
        facts.push_back(k->second);
        if (!already_matches(ix, *k->second)) append_sync(*k->second, changes);
    }
    bool changed = apply_changes(ix, changes) > 0;
    for (const RecordNow* r : facts) take_facts(ix, *r);
    if (!facts.empty()) changed = true;

    for (size_t i = 0; i < folders.size(); ++i) {
        const std::string now = dir_prefix(ix, folders[i].first);
        const std::string was = folders[i].second;
        if (now.empty() || now == was) continue;
        changed |= move_subtree(ix, was, *ix.dirs.find(folders[i].first));
        // Folders still to move that lay below this one are below its new path now.
        for (size_t j = i + 1; j < folders.size(); ++j)
            if (folders[j].second.starts_with(was)) folders[j].second = now + folders[j].second.substr(was.size());
    }
    return changed;
}

bool move_subtree(Index& ix, std::string_view old_prefix, uint32_t folder) {
    // The folder as it was is a ghost by now (its entry went); whatever lies in it moves.
    const size_t cut = old_prefix.size() >= 2 ? old_prefix.rfind('\\', old_prefix.size() - 2) : std::string_view::npos;
    if (cut == std::string_view::npos) return false;
    const std::string_view name = old_prefix.substr(cut + 1, old_prefix.size() - cut - 2);
    bool moved = false;
    for (size_t g = 0; g < ix.ghosts.size(); ++g) {
        const auto link = uint32_t(kGhostBit | g);
        if (ix.link_name(link) != name || ix.folder_path(link) != old_prefix) continue;
        moved |= reparent(ix, link, folder) > 0;
    }
    if (moved) collect_ghosts(ix);
    return moved;
}

uint64_t dead_arena_bytes(const Index& ix) {
    uint64_t live = 0;
    for (const IndexEntry& e : ix.entries) live += e.name_len;
    for (const GhostFolder& g : ix.ghosts) live += g.name_len;
    return ix.names.size() > live ? ix.names.size() - live : 0;
}

void compact_arena(Index& ix) {
    std::string names;
    const size_t live = ix.names.size() - size_t(dead_arena_bytes(ix));
    names.reserve(live + live / 16);
    for (IndexEntry& e : ix.entries) {
        const auto start = uint32_t(names.size());
        names.append(ix.names, e.name_start, e.name_len);
        e.name_start = start;
    }
    for (GhostFolder& g : ix.ghosts) {
        const auto start = uint32_t(names.size());
        names.append(ix.names, g.name_start, g.name_len);
        g.name_start = start;
    }
    ix.names = std::move(names);
    ix.entries.shrink_to_fit();
    ix.sorted.shrink_to_fit();
}

bool compact_if_wasteful(Index& ix) {
    const uint64_t dead = dead_arena_bytes(ix);
    const uint64_t live = ix.names.size() - dead;
    if ((ix.names.capacity() - live) * 3 <= live) return false;
    compact_arena(ix);
    return true;
}

}  // namespace nimbalo
