/*
 * Works out the window's DPI scale, its size and its on-screen origin, and picks the work area of
 * the monitor nearest the pointer. The functions share no state: each one is plain integer or
 * floating-point arithmetic on its arguments.
 */
#include "gui/pixels/geometry.h"

#include <cmath>

namespace nimbalo::gui {

// Example: 2.5 gives 3 and -2.5 gives -3.
int32_t round_half_away(double v) { return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

float scale_for_dpi(uint32_t dpi) {
    if (dpi == 0) return 1.0f;
    const float s = float(dpi) / 96.0f;
    return s < 0.5f ? 0.5f : s;
}

WindowGeometry window_geometry(float scale) {
    WindowGeometry g;
    g.scale = scale;
    g.margin = round_half_away(scale);
    // A result below 2 (0, 1 or negative) becomes 1. At scale 1.5: m = 2, width = 1200 + 4 = 1204,
    // height = 840 + 4 = 844.
    const auto at_least_one = [](int32_t v) { return v < 2 ? 1 : v; };
    g.width = at_least_one(round_half_away(800.0 * scale + 2.0 * g.margin));
    g.height = at_least_one(round_half_away(560.0 * scale + 2.0 * g.margin));
    g.panel_width = round_half_away(800.0 * scale);
    g.panel_height = round_half_away(560.0 * scale);
    return g;
}

Point window_origin(const WorkArea& work, const WindowGeometry& g) {
    return {work.left + (work.width - g.width) / 2, work.top + int32_t(std::trunc(0.17 * work.height))};
}

namespace {

// Squared distance from p to the nearest pixel of r (0 inside).
int64_t distance2(const WorkArea& r, Point p) {
    const auto axis = [](int64_t v, int64_t lo, int64_t len) -> int64_t {
        if (v < lo) return lo - v;
        // The range is half-open, so the far distance is measured to the last pixel, lo + len - 1.
        // The 64-bit arithmetic keeps the squared sum from overflowing.
        if (v >= lo + len) return v - (lo + len - 1);
        return 0;
    };
    const int64_t dx = axis(p.x, r.left, r.width), dy = axis(p.y, r.top, r.height);
    return dx * dx + dy * dy;
}

}  // namespace

WorkArea work_area_at(std::span<const Monitor> monitors, Point pointer, const WorkArea& fallback) {
    const Monitor* best = nullptr;
    int64_t best_distance = 0;
    for (const Monitor& m : monitors) {
        // Monitors with empty bounds are never chosen; if all of them are empty, the fallback is
        // returned.
        if (m.bounds.width <= 0 || m.bounds.height <= 0) continue;
        const int64_t d = distance2(m.bounds, pointer);
        // The strict < keeps the first monitor on a tie. A pointer inside a monitor has distance
        // 0, so the first monitor that contains it wins.
        if (!best || d < best_distance) {
            best = &m;
            best_distance = d;
        }
    }
    return best ? best->work : fallback;
}

}  // namespace nimbalo::gui
