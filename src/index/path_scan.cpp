// scan_paths: full-path containment without building full paths.
//
// A path is its folder's path (ending in a backslash) followed by the entry's name. For an ASCII
// needle (compared with A-Z folded, whatever the text holds), an entry's path holds the needle
// exactly when its folder's path does, or, for a needle without a backslash, its name does, or,
// for a needle with one, the folder's path ends with the needle up to its last backslash and the
// name begins with the rest (a name holds no backslash, so nothing else can cross into it).
// Each folder's verdict is decided once per search from its parent's verdict, the last bytes of
// the parent's path and its own name, and kept in one byte per folder that every chunk shares.
// Before that, a needle whose longest backslash-free piece lies in no name (and not in the root)
// is a miss at the cost of one name scan.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "index/contains.h"
#include "index/lookups.h"
#include "index/path_cursor.h"
#include "index/scan.h"

namespace nimbalo {

namespace {

inline unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(fold(static_cast<unsigned char>(c)));
    return out;
}

bool starts_with_folded(std::string_view text, std::string_view folded_head) {
    if (text.size() < folded_head.size()) return false;
    for (size_t i = 0; i < folded_head.size(); ++i)
        if (fold(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(folded_head[i])) return false;
    return true;
}

bool ends_with_folded(std::string_view text, std::string_view folded_tail) {
    return text.size() >= folded_tail.size() && starts_with_folded(text.substr(text.size() - folded_tail.size()), folded_tail);
}

// Per-folder verdicts of one search: bit 1 decided, 2 the folder's path holds the needle, 4 it
// ends with the needle's head (the needle up to its last backslash). Decided lazily; chunks on
// other threads may decide the same folder at the same time and store the same byte.
class FolderVerdicts {
public:
    static constexpr uint8_t kKnown = 1, kHit = 2, kEnds = 4;

    FolderVerdicts(const Index& ix, std::string_view needle, std::string_view head)
        : ix_(ix), needle_(needle), head_(head), entries_(zeroed(ix.entries.size())), ghosts_(zeroed(ix.ghosts.size())) {
        const std::string root = ix.root_path();
        tail_len_ = std::max(needle.size() > 0 ? needle.size() - 1 : 0, head.size());
        root_ = verdict(root, kNone);
    }

    uint8_t of(uint32_t link) {
        if (link == kRootParent) return root_;
        if (const uint8_t s = load(link)) return s;
        // Decide the undecided folders above it first, from the top down.
        thread_local std::vector<uint32_t> todo;
        todo.clear();
        for (uint32_t l = link; l != kRootParent && !load(l) && todo.size() < kMaxDepth; l = ix_.link_parent(l)) todo.push_back(l);
        for (size_t k = todo.size(); k-- > 0;) decide(todo[k]);
        return load(link);
    }

private:
    static constexpr uint32_t kNone = 0;

    // Zeroed memory from calloc: a large block comes as untouched zero pages, so a search that
    // stops early pays only for the pages of the folders it looked at.
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    using Bytes = std::unique_ptr<uint8_t[], Free>;
    static Bytes zeroed(size_t n) {
        auto* p = static_cast<uint8_t*>(std::calloc(n + 1, 1));
        if (!p) throw std::bad_alloc();
        return Bytes(p);
    }

    uint8_t& slot(uint32_t link) { return (link & kGhostBit) ? ghosts_[link & ~kGhostBit] : entries_[link]; }
    uint8_t load(uint32_t link) { return std::atomic_ref<uint8_t>(slot(link)).load(std::memory_order_relaxed); }

    uint8_t verdict(std::string_view text, uint8_t parent) const {
        uint8_t s = kKnown;
        if ((parent & kHit) || find_ascii_folded(text, needle_) != std::string_view::npos) s |= kHit;
        if (!head_.empty() && ends_with_folded(text, head_)) s |= kEnds;
        return s;
    }

    // The folder's path is its parent's path, its name and a backslash: the parent's verdict
    // covers what lies inside the parent's path, the window of the parent's last bytes, the name
    // and the backslash covers the rest.
    void decide(uint32_t link) {
        const uint32_t parent = ix_.link_parent(link);
        const uint8_t ps = parent == kRootParent ? root_ : load(parent);
        thread_local std::string window;
        window.clear();
        tail_of(parent, window);
        window += ix_.link_name(link);
        window += '\\';
        std::atomic_ref<uint8_t>(slot(link)).store(verdict(window, ps), std::memory_order_relaxed);
    }

    // The last tail_len_ bytes (or all) of the folder's path.
    void tail_of(uint32_t link, std::string& out) const {
        thread_local std::vector<std::string_view> pieces;
        pieces.clear();
        size_t have = 0;
        for (uint32_t l = link; have < tail_len_; l = ix_.link_parent(l)) {
            if (l == kRootParent || pieces.size() >= kMaxDepth) {
                root_text_ = ix_.root_path();
                pieces.push_back(root_text_);
                break;
            }
            pieces.push_back("\\");
            pieces.push_back(ix_.link_name(l));
            have += ix_.link_name(l).size() + 1;
        }
        thread_local std::string all;
        all.clear();
        for (size_t k = pieces.size(); k-- > 0;) all += pieces[k];
        out += std::string_view(all).substr(all.size() > tail_len_ ? all.size() - tail_len_ : 0);
    }

    const Index& ix_;
    std::string_view needle_, head_;
    size_t tail_len_ = 0;
    uint8_t root_ = 0;
    Bytes entries_, ghosts_;
    static thread_local std::string root_text_;
};

thread_local std::string FolderVerdicts::root_text_;

// True when no path can hold the needle: some backslash-free piece of it lies in no name and not
// in the root.
bool surely_missing(const Index& ix, std::string_view needle) {
    std::string_view longest;
    for (size_t from = 0; from <= needle.size();) {
        const size_t cut = std::min(needle.find('\\', from), needle.size());
        if (cut - from > longest.size()) longest = needle.substr(from, cut - from);
        from = cut + 1;
    }
    if (longest.empty()) return false;
    if (find_ascii_folded(ix.root_path(), longest) != std::string_view::npos) return false;
    for (const GhostFolder& g : ix.ghosts)
        if (find_ascii_folded(std::string_view(ix.names).substr(g.name_start, g.name_len), longest) != std::string_view::npos) return false;
    return scan_name_text(ix, longest, 1, [](uint32_t) { return true; }).empty();
}

std::vector<uint32_t> scan_paths_ascii(const Index& index, std::string_view needle, uint64_t limit) {
    const std::string n = folded(needle);
    if (surely_missing(index, n)) return {};
    const size_t slash = n.rfind('\\');
    const std::string_view head = slash == std::string::npos ? std::string_view{} : std::string_view(n).substr(0, slash + 1);
    const std::string_view rest = slash == std::string::npos ? std::string_view(n) : std::string_view(n).substr(slash + 1);
    FolderVerdicts verdicts(index, n, head);
    const IndexEntry* entries = index.entries.data();
    return scan_chunks(uint32_t(index.entries.size()), limit, [&](uint32_t first, uint32_t last, std::vector<uint32_t>& out, uint64_t lim) {
        uint32_t folder = kRootParent;
        uint8_t state = verdicts.of(kRootParent);
        for (uint32_t i = first; i < last; ++i) {
            const IndexEntry& e = entries[i];
            if (e.parent != folder) {
                folder = e.parent;
                state = verdicts.of(folder);
            }
            bool hit = state & FolderVerdicts::kHit;
            if (!hit) {
                const std::string_view name = index.name_of(e);
                if (head.empty()) hit = find_ascii_folded(name, n) != std::string_view::npos;
                else if (state & FolderVerdicts::kEnds) hit = starts_with_folded(name, rest);
            }
            if (hit) {
                out.push_back(i);
                if (out.size() >= lim) break;
            }
        }
    });
}

}  // namespace

std::vector<uint32_t> scan_paths(const Index& index, std::string_view needle, uint64_t limit) {
    if (!needle.empty() && is_ascii(needle)) return scan_paths_ascii(index, needle, limit);
    const CiNeedle n(needle);
    return scan_with_paths(index, limit, [&](uint32_t i, PathCursor& cursor) { return n.contained_in(cursor.path(index.entries[i])); });
}

}  // namespace nimbalo
