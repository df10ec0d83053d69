// dm: values resolved against a fixed clock and zone: every period at month, year and
// daylight-saving edges, the comparisons, ranges, lastN on the calendar, a day that starts in a
// clock gap, and the system zone reading TZ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "common/filetime.h"
#include "query/dates.h"

namespace nimbalo {
namespace {

// Seconds since 1970 of a UTC date and time.
int64_t utc(int y, int mo, int d, int h = 0, int mi = 0) {
    // days from civil (a test-side copy written from the textbook formula)
    const int yy = mo <= 2 ? y - 1 : y;
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return (int64_t(era) * 146097 + doe - 719468) * 86400 + h * 3600 + mi * 60;
}

// A zone given by its transitions: `offsets[k]` holds from `at[k]` on (UTC seconds).
class RuleZone final : public LocalZone {
public:
    RuleZone(int64_t first, std::vector<std::pair<int64_t, int64_t>> changes) : first_(first), changes_(std::move(changes)) {}
    int64_t offset_at(int64_t t) const override {
        int64_t off = first_;
        for (const auto& [at, o] : changes_)
            if (t >= at) off = o;
        return off;
    }

private:
    int64_t first_;
    std::vector<std::pair<int64_t, int64_t>> changes_;
};

// Central European time 2024-2026: +1, +2 from the last Sunday of March 01:00 UTC to the last
// Sunday of October 01:00 UTC.
const RuleZone& berlin() {
    static const RuleZone z(3600, {{utc(2024, 3, 31, 1), 7200}, {utc(2024, 10, 27, 1), 3600}, {utc(2025, 3, 30, 1), 7200},
                                   {utc(2025, 10, 26, 1), 3600}, {utc(2026, 3, 29, 1), 7200}, {utc(2026, 10, 25, 1), 3600}});
    return z;
}

std::string span_text(const Result<DateSpan>& r) {
    if (!r) return "error: " + r.error();
    auto t = [](uint64_t f) { return f == 0 ? std::string("-") : f == UINT64_MAX ? std::string("+") : utc_iso8601_text(f); };
    return t(r->from) + " " + t(r->to);
}

struct Case {
    const char* value;
    const char* span;
};

void check(int64_t now, const LocalZone& zone, const std::vector<Case>& cases) {
    const QueryContext c{filetime_of_unix(now), &zone};
    for (const Case& k : cases) EXPECT_EQ(span_text(parse_date_value(k.value, c)), k.span) << k.value << " at " << now;
}

TEST(Dates, SpringForwardDay) {
    // Sunday 2026-03-29 14:00 local (12:00 UTC): the day has 23 hours.
    check(utc(2026, 3, 29, 12), berlin(),
          {
              {"today", "2026-03-28T23:00:00Z 2026-03-29T22:00:00Z"},
              {"TODAY", "2026-03-28T23:00:00Z 2026-03-29T22:00:00Z"},
              {"yesterday", "2026-03-27T23:00:00Z 2026-03-28T23:00:00Z"},
              {"thisweek", "2026-03-22T23:00:00Z 2026-03-29T22:00:00Z"},
              {"lastweek", "2026-03-15T23:00:00Z 2026-03-22T23:00:00Z"},
              {"thismonth", "2026-02-28T23:00:00Z 2026-03-31T22:00:00Z"},
              {"lastmonth", "2026-01-31T23:00:00Z 2026-02-28T23:00:00Z"},
              {"thisyear", "2025-12-31T23:00:00Z 2026-12-31T23:00:00Z"},
              {"lastyear", "2024-12-31T23:00:00Z 2025-12-31T23:00:00Z"},
              {"last3hours", "2026-03-29T09:00:00Z 2026-03-29T12:00:00Z"},
              {"last1hour", "2026-03-29T11:00:00Z 2026-03-29T12:00:00Z"},
              {"last90minutes", "2026-03-29T10:30:00Z 2026-03-29T12:00:00Z"},
              {"last2days", "2026-03-27T12:00:00Z 2026-03-29T12:00:00Z"},
              {"last1week", "2026-03-22T12:00:00Z 2026-03-29T12:00:00Z"},
              // A month ago is 2026-02-29, clamped to the 28th, at 14:00 local (+1 then).
              {"last1month", "2026-02-28T13:00:00Z 2026-03-29T12:00:00Z"},
              {"last12months", "2025-03-29T13:00:00Z 2026-03-29T12:00:00Z"},
              {"last1year", "2025-03-29T13:00:00Z 2026-03-29T12:00:00Z"},
              {"2026-03", "2026-02-28T23:00:00Z 2026-03-31T22:00:00Z"},
              {"2026-03-29", "2026-03-28T23:00:00Z 2026-03-29T22:00:00Z"},
              {">2026-03-29", "2026-03-29T22:00:00Z +"},
              {">=2026-03-29", "2026-03-28T23:00:00Z +"},
              {"<2026-03-29", "- 2026-03-28T23:00:00Z"},
              {"<=2026-03-29", "- 2026-03-29T22:00:00Z"},
              {"=2026-03-29", "2026-03-28T23:00:00Z 2026-03-29T22:00:00Z"},
              {"2026-01..2026-03", "2025-12-31T23:00:00Z 2026-03-31T22:00:00Z"},
              {"lastweek..today", "2026-03-15T23:00:00Z 2026-03-29T22:00:00Z"},
              {"2024-02-29", "2024-02-28T23:00:00Z 2024-02-29T23:00:00Z"},
          });
}

TEST(Dates, FallBackDayAndLastNAcrossIt) {
    // Sunday 2026-10-25 13:00 local (12:00 UTC): the day has 25 hours.
    check(utc(2026, 10, 25, 12), berlin(),
          {
              {"today", "2026-10-24T22:00:00Z 2026-10-25T23:00:00Z"},
              {"yesterday", "2026-10-23T22:00:00Z 2026-10-24T22:00:00Z"},
              {"thisweek", "2026-10-18T22:00:00Z 2026-10-25T23:00:00Z"},
              {"thismonth", "2026-09-30T22:00:00Z 2026-10-31T23:00:00Z"},
              {"last1day", "2026-10-24T12:00:00Z 2026-10-25T12:00:00Z"},   // fixed 86,400 s
              {"last1month", "2026-09-25T11:00:00Z 2026-10-25T12:00:00Z"}, // 13:00 local then, at +2
          });
}

TEST(Dates, YearAndMonthEdges) {
    // 2025-12-31 23:30 UTC is already 2026-01-01 00:30 in the zone: a Thursday.
    check(utc(2025, 12, 31, 23, 30), berlin(),
          {
              {"today", "2025-12-31T23:00:00Z 2026-01-01T23:00:00Z"},
              {"yesterday", "2025-12-30T23:00:00Z 2025-12-31T23:00:00Z"},
              {"thisweek", "2025-12-28T23:00:00Z 2026-01-04T23:00:00Z"},
              {"lastweek", "2025-12-21T23:00:00Z 2025-12-28T23:00:00Z"},
              {"thismonth", "2025-12-31T23:00:00Z 2026-01-31T23:00:00Z"},
              {"lastmonth", "2025-11-30T23:00:00Z 2025-12-31T23:00:00Z"},
              {"thisyear", "2025-12-31T23:00:00Z 2026-12-31T23:00:00Z"},
              {"lastyear", "2024-12-31T23:00:00Z 2025-12-31T23:00:00Z"},
              {"last1year", "2024-12-31T23:30:00Z 2025-12-31T23:30:00Z"},
          });
    // 2024-03-31 (a leap year's March 31st, the spring-forward day): a month ago clamps to Feb 29.
    check(utc(2024, 3, 31, 10), berlin(),
          {
              {"last1month", "2024-02-29T11:00:00Z 2024-03-31T10:00:00Z"},
              {"lastmonth", "2024-01-31T23:00:00Z 2024-02-29T23:00:00Z"},
              {"last13months", "2023-02-28T11:00:00Z 2024-03-31T10:00:00Z"},
          });
    static const FixedZone utc_zone(0);
    check(utc(2026, 1, 5, 0), utc_zone,  // a Monday, at midnight
          {
              {"thisweek", "2026-01-05T00:00:00Z 2026-01-12T00:00:00Z"},
              {"lastweek", "2025-12-29T00:00:00Z 2026-01-05T00:00:00Z"},
              {"1601", "- 1602-01-01T00:00:00Z"},
              {"9999-12-31", "9999-12-31T00:00:00Z 10000-01-01T00:00:00Z"},
              {"last9999years", "- 2026-01-05T00:00:00Z"},
          });
}

TEST(Dates, ADayThatStartsInAClockGap) {
    // Clocks go from 00:00 to 01:00 local at 2026-10-18 03:00 UTC (-3 to -2).
    const RuleZone z(-3 * 3600, {{utc(2026, 10, 18, 3), -2 * 3600}});
    check(utc(2026, 10, 18, 12), z,
          {
              {"today", "2026-10-18T03:00:00Z 2026-10-19T02:00:00Z"},
              {"yesterday", "2026-10-17T03:00:00Z 2026-10-18T03:00:00Z"},
          });
}

TEST(Dates, InvalidValues) {
    static const FixedZone z(0);
    const QueryContext c{filetime_of_unix(utc(2026, 1, 5)), &z};
    for (const char* v : {"2026-02-29", "2026-00", "2026-04-31", "0999", "10000", "2026-1-5", "2026-01-05x", "last", "lastdays",
                          "last10000days", "last-1days", "last1fortnight", "last1dayss", "tomorrow", ">=", "..", "today..",
                          "..today", ">today..2026", "1e3", " "}) {
        const auto r = parse_date_value(v, c);
        ASSERT_FALSE(r.ok()) << v;
        EXPECT_EQ(r.error(), "'" + std::string(v) + "' is not a date: try dm:today, dm:last7days or dm:2026-01..2026-03");
    }
}

#ifndef _WIN32
TEST(Dates, SystemZoneReadsTz) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const SystemZone zone;
    EXPECT_EQ(zone.offset_at(utc(2026, 1, 15)), 3600);
    EXPECT_EQ(zone.offset_at(utc(2026, 7, 15)), 7200);
    EXPECT_EQ(zone.offset_at(utc(2026, 3, 29, 0, 59)), 3600);
    EXPECT_EQ(zone.offset_at(utc(2026, 3, 29, 1)), 7200);
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}
#endif

}  // namespace
}  // namespace nimbalo
