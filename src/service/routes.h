// One request in, one response out: parse, refuse or route, run the route against the service's
// current index, build the response bytes.
// A search takes a reference to the current index and runs on it without any lock held; /status
// reads the entry count the same way; /progress reads the build counters without a lock; /reindex
// only schedules. A search's time bound (for regular expressions) counts from when its request
// arrived, so a request that waited for its turn has only the rest of it.
// Thread-safe: called concurrently by every answering thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "index/index.h"
#include "service/lifecycle.h"

namespace nimbalo {

using SteadyTime = std::chrono::steady_clock::time_point;

// The query engine, passed in so that the routes can be exercised with a fake. Its time bound
// counts from `arrived`.
using SearchFn = std::function<Result<std::vector<SearchHit>>(const Index&, std::string_view text, uint64_t limit,
                                                                bool path_mode, SteadyTime arrived)>;

// The error of a costly search that waited its whole bound for a turn and was not run.
std::string too_busy_text(std::chrono::milliseconds bound);

struct Routes {
    IndexService& service;
    SearchFn search;
    uint16_t port = 8123;
    std::chrono::milliseconds costly_bound{3000};

    std::string answer(std::string_view received, SteadyTime arrived = std::chrono::steady_clock::now()) const;
    std::string too_busy(std::string_view received) const;
};

}  // namespace nimbalo
