// ScriptedFeed: a change journal the test moves by hand, for the follower's tests. Every change
// added gets the next 96 USNs; a read returns the changes from a position on, and every record
// reads as its change says (none is read from an MFT). Thread-safe (the follower reads on its
// own thread while the test adds).
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "indexing/change_feed.h"

namespace nimbalo::testing {

struct ScriptedFeed final : ChangeFeed {
    std::mutex m;
    JournalExtent extent{42, 0, 0};
    std::vector<std::pair<int64_t, UsnChange>> log;  // (usn, change)

    Result<JournalExtent> query() override {
        std::lock_guard lock(m);
        return extent;
    }
    Result<UsnBatch> read(int64_t start) override {
        std::lock_guard lock(m);
        UsnBatch b;
        for (auto& [usn, c] : log)
            if (usn >= start) b.changes.push_back(c);
        b.next = extent.next;
        return b;
    }
    std::vector<ReadRecord> records(std::span<const uint64_t>) override { return {}; }
    void add(UsnChange c) { add(std::vector<UsnChange>{std::move(c)}); }
    // All of them in one go: the follower reads them as one batch.
    void add(std::vector<UsnChange> changes) {
        std::lock_guard lock(m);
        for (auto& c : changes) {
            log.emplace_back(extent.next, std::move(c));
            extent.next += 96;
        }
    }
};

}  // namespace nimbalo::testing
