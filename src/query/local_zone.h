// The local time zone, as the offset of local clock time from UTC at any instant, and the
// conversion of a local clock time back to UTC that calendar periods need. Times here are
// whole seconds since 1970-01-01 00:00:00 (UTC, or local clock time read the same way).
// The system zone is TZ on Linux and the system's zone on Windows; tests inject their own.
// Threads: implementations must be safe to call concurrently.
#pragma once

#include <cstdint>

namespace nimbalo {

class LocalZone {
public:
    virtual ~LocalZone() = default;
    // Local clock time minus UTC, in seconds, at the UTC instant `utc`.
    virtual int64_t offset_at(int64_t utc) const = 0;
};

class SystemZone final : public LocalZone {
public:
    int64_t offset_at(int64_t utc) const override;
};

class FixedZone final : public LocalZone {
public:
    explicit FixedZone(int64_t offset) : offset_(offset) {}
    int64_t offset_at(int64_t) const override { return offset_; }

private:
    int64_t offset_;
};

// The UTC instant at which the local clock shows `local`. When it shows it twice (clocks set
// back) the earlier instant; when never (clocks set forward across it) the first instant after
// the gap, so a day that starts inside a gap starts when its clock does.
// Assumes the zone changes its offset at most once within a day of `local`.
int64_t utc_of_local(const LocalZone& zone, int64_t local);

}  // namespace nimbalo
