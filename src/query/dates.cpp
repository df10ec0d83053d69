/*
 * Turns dm: values into spans of FILETIME ticks. Resolver reads the clock once per parse, as Unix
 * seconds, local seconds and a local day number. Each period is built from local day numbers whose
 * midnights are converted to UTC, and a period ends at the midnight after its last day. Calendar
 * arithmetic uses day numbers counted from 1970-01-01. parse_date_value splits off a range or an
 * operator and maps the resolved period onto the span.
 */
#include "query/dates.h"

#include <charconv>

#include "common/filetime.h"
#include "common/unicode.h"
#include "query/white_space.h"

namespace nimbalo {

namespace {

constexpr int64_t kFiletimeTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// Howard Hinnant's days-from-civil and civil-from-days (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int m, int d) {
    // Years are counted from March, so February and its leap day fall at the end of the year.
    // Example: 1970-01-01 becomes year 1969 with doy 306, and the result is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int64_t year = 0;
    int month = 1, day = 1;
};

Civil civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    Civil c;
    c.day = int(doy - (153 * mp + 2) / 5 + 1);
    c.month = int(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
    return c;
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// A span of local days [first, last] resolved to UTC instants.
struct Period {
    uint64_t start = 0;  // FILETIME, inclusive
    uint64_t end = 0;    // FILETIME, exclusive
};

class Resolver {
public:
    explicit Resolver(const QueryContext& c) : c_(c) {
        // FILETIME ticks since 1601 become whole Unix seconds; last() adds the dropped fraction
        // back.
        now_ = int64_t(c.now / kFiletimeTicksPerSecond) - kSecondsFrom1601To1970;
        local_now_ = now_ + c.zone->offset_at(now_);
        // This floors rather than truncates, so local time -1 falls on day -1, not day 0.
        today_ = local_now_ >= 0 ? local_now_ / 86400 : (local_now_ - 86399) / 86400;
    }

    uint64_t day_start(int64_t day) const { return filetime_of_unix(utc_of_local(*c_.zone, day * 86400)); }
    Period days(int64_t first, int64_t last) const { return {day_start(first), day_start(last + 1)}; }

    Period months(int64_t year, int month, int count) const {
        int64_t y2 = year;
        // Example: December with count 1 gives month 13, which wraps to January of the next year.
        // thisyear passes January with 12 and so ends on the next January 1.
        int m2 = month + count;
        while (m2 > 12) {
            m2 -= 12;
            ++y2;
        }
        return {day_start(days_from_civil(year, month, 1)), day_start(days_from_civil(y2, m2, 1))};
    }

    // lastN<unit>: from the same clock time N units ago up to and including now.
    Period last(int64_t n, std::string_view unit) const {
        // The end is exclusive, so one tick past now keeps now inside the span.
        const uint64_t end = c_.now + 1;
        int64_t seconds = 0;
        if (unit == "minute") seconds = 60;
        else if (unit == "hour") seconds = 3600;
        else if (unit == "day") seconds = 86400;
        else if (unit == "week") seconds = 7 * 86400;
        if (seconds != 0) {
            const int64_t from = now_ - n * seconds;
            // Adding now's sub-second ticks makes the span start at the same instant N units ago.
            return {filetime_of_unix(from) + uint64_t(c_.now % kFiletimeTicksPerSecond), end};
        }
        // Any unit other than the fixed four is month or year, since last_period passes only six
        // names.
        const int64_t months = unit == "month" ? n : n * 12;
        const Civil today = civil_from_days(today_);
        // Counting months from year 0 keeps subtraction across years plain. Example: on
        // 2024-03-31, last1month gives total 24289, so year 2024, month 2, and the day clamps from
        // 31 to 29.
        int64_t total = today.year * 12 + (today.month - 1) - months;
        const int64_t y = total >= 0 ? total / 12 : (total - 11) / 12;
        const int m = int(total - y * 12) + 1;
        const int d = today.day < days_in_month(y, m) ? today.day : days_in_month(y, m);
        // This is the number of seconds since local midnight, so the start keeps today's local
        // clock time on the earlier date.
        const int64_t clock = local_now_ - today_ * 86400;
        const int64_t from = utc_of_local(*c_.zone, days_from_civil(y, m, d) * 86400 + clock);
        return {filetime_of_unix(from) + uint64_t(c_.now % kFiletimeTicksPerSecond), end};
    }

    bool period(std::string_view v, Period& out) const {
        const Civil today = civil_from_days(today_);
        if (v == "today") out = days(today_, today_);
        else if (v == "yesterday") out = days(today_ - 1, today_ - 1);
        else if (v == "thisweek" || v == "lastweek") {
            // Example: today_ 0 gives (0 + 7 + 3) % 7 = 3, Thursday. Adding 7 keeps negative day
            // numbers in range.
            const int64_t weekday = ((today_ % 7) + 7 + 3) % 7;  // 1970-01-01 was a Thursday; Monday is 0
            const int64_t monday = today_ - weekday - (v == "lastweek" ? 7 : 0);
            out = days(monday, monday + 6);
        } else if (v == "thismonth") out = months(today.year, today.month, 1);
        else if (v == "lastmonth") out = today.month == 1 ? months(today.year - 1, 12, 1) : months(today.year, today.month - 1, 1);
        else if (v == "thisyear") out = months(today.year, 1, 12);
        else if (v == "lastyear") out = months(today.year - 1, 1, 12);
        else if (v.starts_with("last")) return last_period(v.substr(4), out);
        else return calendar(v, out);
        return true;
    }

private:
    bool last_period(std::string_view v, Period& out) const {
        size_t digits = 0;
        while (digits < v.size() && v[digits] >= '0' && v[digits] <= '9') ++digits;
        // Allowing at most four digits keeps n below 10000.
        if (digits == 0 || digits > 4) return false;
        int64_t n = 0;
        std::from_chars(v.data(), v.data() + digits, n);
        if (n < 1) return false;
        std::string_view unit = v.substr(digits);
        // Accepts both "7day" and "7days".
        if (unit.ends_with("s")) unit.remove_suffix(1);
        for (std::string_view u : {"minute", "hour", "day", "week", "month", "year"}) {
            if (unit == u) {
                out = last(n, u);
                return true;
            }
        }
        return false;
    }

    // Exactly len characters, all digits, are required, so from_chars reads the whole field.
    static bool number(std::string_view s, size_t len, int64_t& out) {
        if (s.size() != len) return false;
        for (char ch : s)
            if (ch < '0' || ch > '9') return false;
        std::from_chars(s.data(), s.data() + s.size(), out);
        return true;
    }

    bool calendar(std::string_view v, Period& out) const {
        int64_t y = 0, m = 0, d = 0;
        // A value shorter than four characters fails here, because substr then yields fewer than
        // four.
        if (!number(v.substr(0, 4), 4, y) || y < 1601 || y > 9999) return false;
        if (v.size() == 4) {
            out = months(y, 1, 12);
            return true;
        }
        if (v.size() < 7 || v[4] != '-' || !number(v.substr(5, 2), 2, m) || m < 1 || m > 12) return false;
        if (v.size() == 7) {
            out = months(y, int(m), 1);
            return true;
        }
        // The day is checked against its own month, so 2023-02-29 is rejected.
        if (v.size() != 10 || v[7] != '-' || !number(v.substr(8, 2), 2, d) || d < 1 || d > days_in_month(y, int(m)))
            return false;
        const int64_t day = days_from_civil(y, int(m), int(d));
        out = days(day, day);
        return true;
    }

    const QueryContext& c_;
    int64_t now_ = 0, local_now_ = 0, today_ = 0;
};

Error date_error(std::string_view value) {
    std::string text = "'";
    text.append(value);
    text.append("' is not a date: try dm:today, dm:last7days or dm:2026-01..2026-03");
    return fail(std::move(text));
}

}  // namespace

uint64_t filetime_of_unix(int64_t unix_seconds) {
    // FILETIME cannot be negative, so earlier instants clamp to 0.
    if (unix_seconds < -kSecondsFrom1601To1970) return 0;
    return uint64_t(unix_seconds + kSecondsFrom1601To1970) * uint64_t(kFiletimeTicksPerSecond);
}

Result<DateSpan> parse_date_value(std::string_view value, const QueryContext& context) {
    const std::string v = to_lower_full(trim_white_space(value));
    const Resolver r(context);
    Period a, b;
    // A range is tried before operators, and each side is a full period. Example: 2026-01..2026-03
    // runs from the start of January to the start of April.
    if (const size_t dots = v.find(".."); dots != std::string::npos) {
        if (!r.period(std::string_view(v).substr(0, dots), a) || !r.period(std::string_view(v).substr(dots + 2), b))
            return date_error(value);
        return DateSpan{a.start, b.end};
    }
    std::string_view rest = v;
    std::string_view op;
    // Two-character operators come first, so >= is not read as > followed by =.
    for (std::string_view o : {">=", "<=", ">", "<", "="}) {
        if (rest.starts_with(o)) {
            op = o;
            rest.remove_prefix(o.size());
            break;
        }
    }
    if (!r.period(rest, a)) return date_error(value);
    // Example: >2024 runs from 2025-01-01 local midnight to the largest tick. A value with = or no
    // operator keeps the period itself.
    if (op == ">") return DateSpan{a.end, UINT64_MAX};
    if (op == ">=") return DateSpan{a.start, UINT64_MAX};
    if (op == "<") return DateSpan{0, a.start};
    if (op == "<=") return DateSpan{0, a.end};
    return DateSpan{a.start, a.end};
}

}  // namespace nimbalo
