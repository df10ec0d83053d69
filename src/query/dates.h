// Values of dm: (datemodified:) as spans of modification time, resolved against a clock and a
// local time zone. A period is today, yesterday, this/last week (from Monday), month or year,
// lastN<unit> (the span ending now; minutes to weeks as fixed lengths, months and years on the
// calendar with the day clamped to the month's end), YYYY, YYYY-MM or YYYY-MM-DD (years 1601 to
// 9999). A value is a period, an operator and a period (> after its end, >= from its start,
// < before its start, <= up to its end, = within it) or a range a..b (start of a to end of b).
// Values are read after lower-casing. Pure; thread-safe.
#pragma once

#include <string_view>

#include "common/result.h"
#include "query/query.h"

namespace nimbalo {

// The span for a dm: value, or the message "'{value}' is not a date: try dm:today, ...".
Result<DateSpan> parse_date_value(std::string_view value, const QueryContext& context);

// FILETIME of the instant `unix_seconds` (clamped to 0 before 1601).
uint64_t filetime_of_unix(int64_t unix_seconds);

}  // namespace nimbalo
