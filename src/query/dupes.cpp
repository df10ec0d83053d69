#include "query/dupes.h"

#include <algorithm>

#include "index/name_order.h"

namespace nimbalo {

std::vector<uint32_t> keep_duplicates(const Index& index, const std::vector<uint32_t>& matches, uint64_t limit) {
    const size_t n = index.entries.size();
    std::vector<uint8_t> state(n, 0);  // 1: matched, 2: matched and duplicated
    for (uint32_t i : matches) state[i] = 1;

    std::vector<uint32_t> fallback;
    const std::vector<uint32_t>* order = &index.sorted;
    if (index.sorted.size() != n) {
        fallback = matches;
        std::sort(fallback.begin(), fallback.end(), [&](uint32_t a, uint32_t b) {
            return compare_name_order(index.name_of(index.entries[a]), index.name_of(index.entries[b])) < 0;
        });
        order = &fallback;
    }
    // Runs of equal names among the matched entries, in name order.
    std::vector<uint32_t> run;
    auto close_run = [&] {
        if (run.size() >= 2)
            for (uint32_t i : run) state[i] = 2;
        run.clear();
    };
    std::string_view run_name;
    for (uint32_t i : *order) {
        if (i >= n || state[i] == 0) continue;
        const std::string_view name = index.name_of(index.entries[i]);
        if (!run.empty() && compare_name_order(name, run_name) != 0) close_run();
        if (run.empty()) run_name = name;
        run.push_back(i);
    }
    close_run();

    std::vector<uint32_t> out;
    for (uint32_t i : matches) {
        if (out.size() >= limit) break;
        if (state[i] == 2) out.push_back(i);
    }
    return out;
}

}  // namespace nimbalo
