// Which lane a complete request takes: cheap requests are answered at once, costly ones take
// their turn in the CostlyQueue (costly_queue.h).
//
// Costly: a search holding a regular expression (a pattern can cost microseconds per name), or
// one that tests full paths instead of names (path mode, path:, parent:/infolder:, depth:,
// folder:/file: with a value, a word holding \ or /), or dupe:. Everything else is cheap: /status,
// /progress, /health, /reindex, the fallback, and searches on names (words, globs, ext:, size:,
// dm:, len:, wfn: ...).
//
// Decided from the text alone, before anything is parsed or compiled: sorting a request must cost
// next to nothing, and compiling the largest patterns takes a large fraction of a second. The test
// errs toward costly: a field is recognised wherever it appears, even inside a longer word
// ("score:" holds "re:"), and double quotes are ignored as the query parser drops them ("r"e":x
// reads as re:x). A cheap query taken for costly only waits its turn; it is never answered wrongly.
// Pure; thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace nimbalo {

enum class RequestCost : uint8_t { Cheap, Costly };

bool is_costly_query(std::string_view query, bool path_mode);

// The cost of the request in `received` (a complete head); port as for http::parse_request.
RequestCost request_cost(std::string_view received, uint16_t port);

}  // namespace nimbalo
