// CostlyQueue: the turns of the service's costly requests (regular expressions and scans of full
// paths, see request_cost.h), so that they can never take every worker from the cheap ones.
//
// At most `slots` costly requests run at once; the others wait here. Each has a bound counted
// from its arrival: one that has not started when its bound passes leaves as expired, to be
// answered at once that the service was too busy. So no costly request takes longer than its
// bound plus the one scan it may have started just in time (a regex scan also stops at the
// bound, counted from the same arrival).
//
// Which waiting request runs next: the oldest, while the oldest has waited less than half its
// bound; the newest, once it has waited longer. Oldest-first alone fails everyone under overload:
// each request would reach its turn with almost nothing of its bound left. Taking the newest then
// gives fresh requests their whole bound, and lets those that can no longer make it expire.
//
// Pure logic: time is passed in by the caller, nothing here reads a clock or starts a thread.
// Not thread-safe; the server calls it under its own lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace nimbalo {

class CostlyQueue {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // What the caller must do after a change: run these requests, answer those as expired.
    struct Turns {
        std::vector<uint64_t> start;
        std::vector<uint64_t> expired;
    };

    CostlyQueue(unsigned slots, std::chrono::milliseconds bound);

    // A costly request (id unique among those not yet finished) arrived at `now`.
    Turns arrive(uint64_t id, TimePoint now);
    // One running request finished at `now`; its slot goes to a waiting one.
    Turns finish(TimePoint now);
    // Nothing ran or finished; waiting requests whose bound has passed leave.
    Turns expire(TimePoint now);

    // When the oldest waiting request's bound passes (none waiting: nothing).
    std::optional<TimePoint> next_expiry() const;
    size_t waiting() const { return waiting_.size(); }
    unsigned running() const { return running_; }

private:
    struct Waiting {
        uint64_t id;
        TimePoint arrived;
    };
    Turns settle(TimePoint now);

    unsigned slots_;
    std::chrono::milliseconds bound_;
    unsigned running_ = 0;
    std::deque<Waiting> waiting_;  // in arrival order
};

}  // namespace nimbalo
