// Out of memory is an error, never an abort. A failed allocation is a std::bad_alloc wherever it
// happens (operator new, or guard_large_allocation before a buffer that does not come from it);
// each way in to building an index (reading the MFT, building, loading index.bin, a live batch)
// catches it at its own edge and answers kNotEnoughMemory, after joining every thread it started.
// Parallel loops carry an exception from a worker back to their caller (task_pool.h).
//
// Test hook, in the spirit of SQLite's malloc tests: allocation_faults::fail_nth(n) makes the
// n-th large allocation from then on fail, once; a test loops n over an operation until the
// operation no longer reaches n, and checks that each run either gives the right answer or
// kNotEnoughMemory. Allocations through operator new are counted only where a test program
// replaces operator new to call guard_large_allocation (tests/memory); the product's own large
// buffers call it themselves. Disarmed, a call costs one relaxed atomic load.
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nimbalo {

inline constexpr std::string_view kNotEnoughMemory = "not enough memory";

// Allocations from this size on are "large" (tests may lower the bar, see fail_nth).
inline constexpr size_t kLargeAllocation = 64 * 1024;

// Throws std::bad_alloc when a test armed a failure for this allocation; otherwise nothing.
void guard_large_allocation(size_t bytes);

namespace allocation_faults {

// Arms: the n-th allocation of at least min_bytes from now on fails (n = 1: the next); one
// failure, then allocations succeed again. n = 0 disarms.
void fail_nth(uint64_t n, size_t min_bytes = kLargeAllocation);
// Large allocations seen since fail_nth, and whether the armed one has failed.
uint64_t counted();
bool fired();

}  // namespace allocation_faults
}  // namespace nimbalo
