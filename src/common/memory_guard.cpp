/*
 * Holds the fault hook's state in process-wide atomics. fail_nth resets the count, the failure
 * flag and the size bar while disarmed, and arms last. While armed, each call at or above the bar
 * is counted, and the call whose count reaches fail_at disarms the guard, sets fired and throws
 * std::bad_alloc.
 */
#include "common/memory_guard.h"

#include <atomic>
#include <new>

namespace nimbalo {
namespace {

std::atomic<bool> armed{false};
std::atomic<uint64_t> fail_at{0};
std::atomic<uint64_t> seen{0};
std::atomic<size_t> threshold{kLargeAllocation};
std::atomic<bool> failed{false};

}  // namespace

void guard_large_allocation(size_t bytes) {
    if (!armed.load(std::memory_order_relaxed)) return;
    if (bytes < threshold.load(std::memory_order_relaxed)) return;
    // fetch_add returns the count before this call, so with fail_nth(3) the third qualifying call
    // sees 2 + 1 == 3 and throws.
    if (seen.fetch_add(1) + 1 != fail_at.load()) return;
    armed.store(false);
    failed.store(true);
    throw std::bad_alloc();
}

namespace allocation_faults {

void fail_nth(uint64_t n, size_t min_bytes) {
    armed.store(false);
    seen.store(0);
    failed.store(false);
    threshold.store(min_bytes);
    fail_at.store(n);
    armed.store(n != 0);
}

uint64_t counted() { return seen.load(); }

bool fired() { return failed.load(); }

}  // namespace allocation_faults
}  // namespace nimbalo
