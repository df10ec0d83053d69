#include "index/live_update.h"

#include "index/build.h"
#include "index/lookups.h"
#include "index/name_order.h"
#include "index/parent_links.h"

#include <algorithm>

namespace nimbalo {

namespace {

bool addable_name(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

// One batch in progress: removals only mark entries dead; compaction and the re-sort happen
// once in finish(). Lists in by_ref never hold dead entries (a removal takes a whole list), so
// lookups during the batch see exactly the live state that per-change application would.
class Batch {
public:
    explicit Batch(Index& ix) : ix_(ix), start_count_(ix.entries.size()), sorted_valid_(ix.sorted.size() == ix.entries.size()) {}

    bool apply(const UsnChange& c) {
        if (c.reason & kReasonRemove) return remove(c);
        if ((c.reason & kReasonAdd) && !ix_.dirs.empty()) return add(c);
        return false;
    }

    void finish() {
        if (!changed_) return;
        if (dead_count_ > 0) compact();
        if (sorted_valid_ && !compacted_mid_batch_) {
            merge_sorted();
        } else {
            rebuild_sorted(ix_);
        }
    }

private:
    bool remove(const UsnChange& c) {
        std::vector<uint32_t> gone = ix_.by_ref.take(c.record);
        if (gone.empty()) return false;
        ix_.dirs.erase(c.record);
        if (dead_.size() < ix_.entries.size()) dead_.resize(ix_.entries.size(), false);
        for (uint32_t i : gone) {
            if (!dead_[i]) ++dead_count_;
            dead_[i] = true;
        }
        changed_ = true;
        return true;
    }

    bool add(const UsnChange& c) {
        const uint32_t* parent = ix_.dirs.find(c.parent);
        if (!parent || !addable_name(c.name)) return false;
        const uint32_t folder = *parent;  // copy: dirs may grow below
        // A record already listed with exactly this path: the same file logged again.
        bool duplicate = false;
        std::string path;
        ix_.by_ref.visit(c.record, [&](uint32_t i) {
            if (ix_.name_of(ix_.entries[i]) != c.name) return;
            if (path.empty()) {
                ix_.append_folder_path(path, folder);
                path += c.name;
            }
            duplicate |= ix_.path_of(ix_.entries[i]) == path;
        });
        if (duplicate) return false;
        // Drop, never wrap: the name offsets are u32 and list entries must stay below 2^31.
        if (ix_.names.size() + c.name.size() > kArenaLimit) return false;
        if (ix_.entries.size() - dead_count_ >= RefMap::kMaxEntry) return false;
        if (ix_.entries.size() >= RefMap::kMaxEntry) {
            compact();
            compacted_mid_batch_ = true;
        }

        const auto start = uint32_t(ix_.names.size());
        ix_.names.append(c.name);
        // The folder may have been renumbered by the compaction just above.
        const uint32_t now_folder = *ix_.dirs.find(c.parent);
        const auto index = uint32_t(ix_.entries.size());
        ix_.entries.push_back({start, uint32_t(c.name.size()), now_folder, c.is_dir, 0, c.timestamp});
        ix_.by_ref.append(c.record, index);
        if (c.is_dir) ix_.dirs.set(c.record, index);
        changed_ = true;
        return true;
    }

    // The new name order without sorting everything again: the old order minus the removed
    // entries, renumbered, with the batch's new entries sorted and spliced in at their places
    // (a binary search each). The result is a name order of all entries, like a full sort's.
    void merge_sorted() {
        std::vector<uint32_t>& sorted = ix_.sorted;
        size_t kept = 0;
        for (uint32_t old : sorted) {
            const uint32_t now = old_to_new_.empty() ? old : old_to_new_[old];
            if (now != RefMap::kGone) sorted[kept++] = now;
        }
        const uint32_t first_new = old_to_new_.empty() ? uint32_t(start_count_) : first_new_after_compaction_;
        std::vector<uint32_t> added;
        for (uint32_t i = first_new; i < ix_.entries.size(); ++i) added.push_back(i);
        auto name_less = [&](uint32_t a, uint32_t b) {
            return compare_name_order(ix_.name_of(ix_.entries[a]), ix_.name_of(ix_.entries[b])) < 0;
        };
        std::sort(added.begin(), added.end(), name_less);
        // Where each new entry goes among the kept ones (non-decreasing, as `added` is sorted).
        std::vector<size_t> at(added.size());
        size_t from = 0;
        for (size_t j = 0; j < added.size(); ++j) {
            from = size_t(std::upper_bound(sorted.begin() + from, sorted.begin() + kept, added[j], name_less) - sorted.begin());
            at[j] = from;
        }
        // Splice from the back so every kept block moves once and nothing is overwritten early.
        sorted.resize(kept + added.size());
        size_t end = kept;
        for (size_t j = added.size(); j-- > 0;) {
            std::move_backward(sorted.begin() + at[j], sorted.begin() + end, sorted.begin() + end + j + 1);
            sorted[at[j] + j] = added[j];
            end = at[j];
        }
    }

    // Keeps the live entries in their order, renumbered 0, 1, ...; parent links, by_ref and dirs
    // follow, and folders that went but still hold entries become ghosts (parent_links.h).
    void compact() {
        dead_.resize(ix_.entries.size(), false);
        std::vector<uint32_t> old_to_new = drop_entries(ix_, dead_);
        dead_.assign(ix_.entries.size(), false);
        dead_count_ = 0;
        // Where the batch's own entries start now (entries before start_count_ came first).
        first_new_after_compaction_ = 0;
        for (size_t i = 0; i < start_count_ && i < old_to_new.size(); ++i)
            if (old_to_new[i] != RefMap::kGone) ++first_new_after_compaction_;
        old_to_new_ = std::move(old_to_new);
    }

    Index& ix_;
    size_t start_count_;
    bool sorted_valid_;                        // `sorted` ordered the entries at batch start
    bool compacted_mid_batch_ = false;
    std::vector<uint32_t> old_to_new_;         // the final compaction's renumbering
    uint32_t first_new_after_compaction_ = 0;
    std::vector<bool> dead_;
    size_t dead_count_ = 0;
    bool changed_ = false;
};

}  // namespace

bool apply_change(Index& index, const UsnChange& change) {
    Batch batch(index);
    const bool changed = batch.apply(change);
    batch.finish();
    return changed;
}

size_t apply_changes(Index& index, std::span<const UsnChange> changes, const std::function<void(const UsnChange&, bool)>& on_change) {
    Batch batch(index);
    size_t count = 0;
    for (const UsnChange& c : changes) {
        const bool changed = batch.apply(c);
        count += changed;
        if (on_change) on_change(c, changed);
    }
    batch.finish();
    return count;
}

}  // namespace nimbalo
