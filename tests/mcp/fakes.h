// Test doubles for the MCP server: an in-memory byte source that hands out fixed-size pieces,
// a scripted service, and an index backend over a hand-made index. Tests only.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "index/parent_links.h"
#include "mcp/frame_reader.h"
#include "mcp/index_backend.h"
#include "mcp/service_link.h"

namespace nimbalo::mcp::testing {

// Serves a fixed string through read in pieces of at most piece bytes, so a reader sees its input
// split at arbitrary points. Once pos_ reaches the end, every read returns 0.
class StringSource final : public ByteSource {
public:
    explicit StringSource(std::string bytes, size_t piece = 1 << 16) : bytes_(std::move(bytes)), piece_(piece) {}
    Result<size_t> read(std::span<char> buf) override {
        // pos_ never passes bytes_.size(), so the subtraction cannot wrap.
        const size_t n = std::min({buf.size(), piece_, bytes_.size() - pos_});
        std::copy_n(bytes_.data() + pos_, n, buf.data());
        pos_ += n;
        return n;
    }
    size_t consumed() const { return pos_; }

private:
    std::string bytes_;
    size_t piece_;
    size_t pos_ = 0;
};

// Every target is logged in asked, even while the service is down. Replies are matched by prefix
// in std::map key order, so with the keys / and /search?, a /search?q=... target gets the / body,
// because / sorts first.
class ScriptedService final : public ServiceLink {
public:
    bool running = false;
    std::map<std::string, std::string> replies;  // target prefix -> body
    std::vector<std::string> asked;
    std::optional<std::string> get(std::string_view target, uint32_t) override {
        asked.emplace_back(target);
        if (!running) return std::nullopt;
        for (const auto& [prefix, body] : replies)
            if (target.substr(0, prefix.size()) == prefix) return body;
        return std::nullopt;
    }
    bool up() override { return running; }
};

// entries: path, is_dir, size, modified. Paths are "X:\..." and the index letter is X.
inline Index make_index(char letter, const std::vector<std::tuple<std::string, bool, uint64_t, uint64_t>>& rows) {
    std::vector<PathRow> in;
    for (const auto& [path, dir, size, modified] : rows) in.push_back({path, dir, size, modified});
    auto idx = index_from_paths(letter, in);
    // Rows that index_from_paths rejects give an empty Index instead of an error.
    return idx ? std::move(*idx) : Index{};
}

// The backend's lambdas capture this, so a FakeCore must stay at one address while its backend is
// in use. Each call is logged before it can fail.
struct FakeCore {
    std::vector<char> builds;  // letters built, in order
    std::map<char, Result<Index>> volumes{};
    std::vector<std::pair<std::string, uint64_t>> searches;  // query, limit
    std::vector<std::pair<char, uint64_t>> journal_reads;

    IndexBackend backend() {
        IndexBackend b;
        // A letter missing from volumes fails with an access-denied text but is still logged; a
        // letter that is present returns a copy of its stored Result.
        b.index_volume = [this](char letter) -> Result<Index> {
            builds.push_back(letter);
            auto it = volumes.find(letter);
            if (it == volumes.end()) return fail(std::string("cannot open \\\\.\\") + letter + ":: Access is denied.");
            return it->second;
        };
        // Plain substring over names: enough to tell which index was searched.
        b.search = [this](const Index& idx, std::string_view q, uint64_t limit, bool) -> Result<std::vector<SearchHit>> {
            searches.emplace_back(std::string(q), limit);
            // The query bad( always fails, so tools can be tested on engine errors. Otherwise
            // matching is a case-sensitive substring test over names, in entry order, stopping at
            // limit and ignoring the last flag.
            if (q == "bad(") return fail("unbalanced parenthesis");
            std::vector<SearchHit> hits;
            for (const auto& e : idx.entries) {
                if (hits.size() >= limit) break;
                if (idx.name_of(e).find(q) == std::string_view::npos) continue;
                hits.push_back(SearchHit{idx.path_of(e), idx.name_of(e), e.size, e.modified, e.is_dir});
            }
            return hits;
        };
        // Paths are compared byte for byte, so a path in a different case is not found.
        b.find_path = [](const Index& idx, std::string_view path) -> std::optional<SearchHit> {
            for (const auto& e : idx.entries)
                if (idx.path_of(e) == path) return SearchHit{idx.path_of(e), idx.name_of(e), e.size, e.modified, e.is_dir};
            return std::nullopt;
        };
        b.list_ntfs_volumes = [] { return std::vector<char>{'C', 'E'}; };
        // Only C has a journal. Its two events come oldest first, and an n below 2 keeps the last
        // n, so n = 1 leaves only dir and n = 0 leaves none.
        b.latest_changes = [this](char letter, uint64_t n) -> Result<std::vector<UsnChange>> {
            journal_reads.emplace_back(letter, n);
            if (letter != 'C') return fail("FSCTL_QUERY_USN_JOURNAL failed on " + std::string(1, letter) + ": no journal");
            std::vector<UsnChange> all = {{"a.txt", 5, 4, 0, 0x100, false}, {"dir", 6, 4, 125963012960000000ull, 0x3000, true}};
            if (n < all.size()) all.erase(all.begin(), all.end() - long(n));
            return all;
        };
        // The mask 0x100 maps to create, and every other mask maps to the same rename text.
        b.reason_names = [](uint32_t mask) { return mask == 0x100 ? std::string("create") : std::string("rename(old)+rename(new)"); };
        return b;
    }
};

}  // namespace nimbalo::mcp::testing
