#include "index/lookups.h"

#include "common/text.h"
#include "common/unicode.h"
#include "index/contains.h"
#include "index/name_order.h"
#include "index/scan.h"

namespace nimbalo {

namespace {

// Name-order comparison of name against prefix over their common length; a name that runs
// out first is the smaller.
bool name_before_prefix(std::string_view name, std::string_view prefix) {
    const size_t n = name.size() < prefix.size() ? name.size() : prefix.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char a = fold_ascii(static_cast<unsigned char>(name[i]));
        const unsigned char b = fold_ascii(static_cast<unsigned char>(prefix[i]));
        if (a != b) return a < b;
    }
    return name.size() < prefix.size();
}

bool ascii_starts_with_folded(std::string_view name, std::string_view prefix) {
    for (size_t i = 0; i < prefix.size(); ++i)
        if (fold_ascii(static_cast<unsigned char>(name[i])) != fold_ascii(static_cast<unsigned char>(prefix[i]))) return false;
    return true;
}

}  // namespace

SearchHit hit(const Index& index, uint32_t i) {
    const IndexEntry& e = index.entries[i];
    return {index.path_of(e), index.name_of(e), e.size, e.modified, e.is_dir};
}

SearchHit hit(const Index& index, uint32_t i, PathCursor& cursor) {
    const IndexEntry& e = index.entries[i];
    return {std::string(cursor.path(e)), index.name_of(e), e.size, e.modified, e.is_dir};
}

namespace {

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(fold_ascii(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// An ASCII needle is found by searching the name text directly (contains_ci compares an ASCII
// needle bytewise with A-Z folded, whatever the name holds); other needles entry by entry.
std::vector<uint32_t> scan_names(const Index& index, std::string_view needle, uint64_t limit) {
    if (!needle.empty() && is_ascii(needle))
        return scan_name_text(index, folded(needle), limit, [](uint32_t) { return true; });
    const CiNeedle n(needle);
    return scan(index, limit, [&](uint32_t i) { return n.contained_in(index.name_of(index.entries[i])); });
}

std::vector<SearchHit> prefix_search(const Index& index, std::string_view prefix) {
    const std::string lowered = to_lower_full(prefix);
    const size_t m = lowered.size();
    const bool prefix_ascii = is_ascii(lowered);
    size_t lo = 0, hi = index.sorted.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (name_before_prefix(index.name_of(index.entries[index.sorted[mid]]), lowered)) lo = mid + 1;
        else hi = mid;
    }
    std::vector<SearchHit> out;
    PathCursor cursor(index);
    for (size_t k = lo; k < index.sorted.size() && out.size() < kPrefixLimit; ++k) {
        const uint32_t i = index.sorted[k];
        const std::string_view name = index.name_of(index.entries[i]);
        if (name.size() < m) break;
        if (prefix_ascii && is_ascii(name)) {
            if (!ascii_starts_with_folded(name, lowered)) break;
        } else if (!to_lower_full(name).starts_with(lowered)) {
            break;
        }
        out.push_back(hit(index, i, cursor));
    }
    return out;
}

std::optional<SearchHit> find_path(const Index& index, std::string_view path) {
    // Lower-casing goes character by character and keeps backslashes, so the lowered path ends
    // with the lowered name: only entries whose name passes that test get their path built.
    const std::string wanted = to_lower_full(path);
    const size_t cut = wanted.rfind('\\');
    const std::string_view wanted_name = cut == std::string::npos ? std::string_view(wanted) : std::string_view(wanted).substr(cut + 1);
    std::string lowered;
    for (uint32_t i = 0; i < index.entries.size(); ++i) {
        const IndexEntry& e = index.entries[i];
        lowered.clear();
        append_lower_full(lowered, index.name_of(e));
        if (lowered != wanted_name) continue;
        lowered.clear();
        append_lower_full(lowered, index.path_of(e));
        if (lowered == wanted) return hit(index, i);
    }
    return std::nullopt;
}

void rebuild_sorted(Index& index) {
    std::vector<uint32_t> fresh = sort_by_name(index);
    index.sorted.swap(fresh);
}

}  // namespace nimbalo
