/*
 * Admits costly requests into a fixed number of running slots. Arrival, finish and the expiry
 * check all call settle, which returns ids to start and ids dropped after waiting longer than the
 * bound. The caller should call expire at next_expiry.
 */
#include "service/costly_queue.h"

namespace nimbalo {

// Zero slots is raised to one, so queued requests can always start.
CostlyQueue::CostlyQueue(unsigned slots, std::chrono::milliseconds bound) : slots_(slots > 0 ? slots : 1), bound_(bound) {}

CostlyQueue::Turns CostlyQueue::arrive(uint64_t id, TimePoint now) {
    waiting_.push_back({id, now});
    return settle(now);
}

CostlyQueue::Turns CostlyQueue::finish(TimePoint now) {
    // A finish with nothing running leaves the count at zero.
    if (running_ > 0) --running_;
    return settle(now);
}

CostlyQueue::Turns CostlyQueue::expire(TimePoint now) { return settle(now); }

std::optional<CostlyQueue::TimePoint> CostlyQueue::next_expiry() const {
    if (waiting_.empty()) return std::nullopt;
    return waiting_.front().arrived + bound_;
}

CostlyQueue::Turns CostlyQueue::settle(TimePoint now) {
    Turns turns;
    // Arrival order is deadline order: the expired ones are at the front.
    while (!waiting_.empty() && now >= waiting_.front().arrived + bound_) {
        turns.expired.push_back(waiting_.front().id);
        waiting_.pop_front();
    }
    while (running_ < slots_ && !waiting_.empty()) {
        // While the oldest has waited under half the bound, service is first come, first served.
        // After that the newest starts first, so it can still start within the bound. With a 1000
        // ms bound, an oldest waiting 600 ms makes the queue take from the back.
        const bool oldest_still_fresh = (now - waiting_.front().arrived) * 2 < bound_;
        if (oldest_still_fresh) {
            turns.start.push_back(waiting_.front().id);
            waiting_.pop_front();
        } else {
            turns.start.push_back(waiting_.back().id);
            waiting_.pop_back();
        }
        ++running_;
    }
    return turns;
}

}  // namespace nimbalo
