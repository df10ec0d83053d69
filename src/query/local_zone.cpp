/*
 * Supplies the system zone through the platform layer and turns local clock times into UTC
 * instants. utc_of_local tries the offsets in force a day before and a day after, and when neither
 * reproduces itself it binary-searches the gap for the change. system_query_context stamps the
 * current time in 100 ns ticks and points at one shared SystemZone.
 */
#include "query/local_zone.h"

#include <chrono>

#include "platform/system.h"
#include "query/dates.h"
#include "query/query.h"

namespace nimbalo {

int64_t SystemZone::offset_at(int64_t utc) const { return platform::local_utc_offset(utc); }

int64_t utc_of_local(const LocalZone& zone, int64_t local) {
    const int64_t before = zone.offset_at(local - 86400);
    const int64_t after = zone.offset_at(local + 86400);
    bool found = false;
    int64_t best = 0;
    // Fall back, before 7200, after 3600: both candidates hold in the overlap and the smaller,
    // local - 7200, is the earlier instant.
    for (const int64_t off : {before, after}) {
        const int64_t u = local - off;
        if (zone.offset_at(u) == off && (!found || u < best)) {
            best = u;
            found = true;
        }
    }
    if (found) return best;
    // A gap: the clock jumps over `local` somewhere in (local - after, local - before]; find the
    // first instant whose offset is no longer the one before it.
    int64_t lo = local - (after > before ? after : before);
    int64_t hi = local - (after > before ? before : after);
    const int64_t off_lo = zone.offset_at(lo);
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (zone.offset_at(mid) == off_lo) lo = mid;
        else hi = mid;
    }
    return hi;
}

QueryContext system_query_context() {
    static const SystemZone zone;
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
    QueryContext c;
    c.now = filetime_of_unix(0) + uint64_t(ticks);
    c.zone = &zone;
    return c;
}

}  // namespace nimbalo
