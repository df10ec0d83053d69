/*
 * Computes where the tray pointer window goes and paints its frames. pointer_placement turns the
 * icon rectangle, taskbar DPI and monitor into a scale, a window size and position, and the icon
 * centre in window coordinates. pointer_layout derives the ring radius and the label pill from
 * that placement and a measured text width. draw_pointer_frame combines both with pointer_fade to
 * paint one frame at time t. The placement is passed in unchanged on every frame, while the layout
 * is recomputed on each frame from the label's measured width.
 */
#include "gui/pages/tray_pointer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "gui/pixels/shapes.h"

namespace nimbalo::gui {

namespace {

// ceil(v) as a window side: saturated to the int range, at least 1.
std::int32_t side(float v) {
    const double c = std::ceil(static_cast<double>(v));
    // The negated test sends NaN to 1 as well as values below 1, because every comparison with NaN
    // is false.
    if (!(c >= 1)) return 1;
    if (c >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(c);
}

}  // namespace

bool rect_has_area(const ScreenRect& r) { return r.left < r.right && r.top < r.bottom; }

bool icon_in_taskbar(const ScreenRect& icon, const ScreenRect& bar) {
    return icon.left >= bar.left && icon.top >= bar.top && icon.right <= bar.right && icon.bottom <= bar.bottom;
}

PointerPlacement pointer_placement(const ScreenRect& icon, std::uint32_t taskbar_dpi,
                                   std::optional<MonitorSpan> monitor, std::int32_t vx, std::int32_t vw) {
    PointerPlacement p;
    // A DPI of 0, or anything under 96, gives scale 1; at 144 DPI s = 1.5 and the window is 480 x
    // 270.
    p.s = static_cast<float>(std::max<std::uint32_t>(taskbar_dpi, 96)) / 96.0f;
    p.W = side(320 * p.s);
    p.H = side(180 * p.s);
    p.icon_w = static_cast<float>(icon.right) - static_cast<float>(icon.left);
    p.icon_h = static_cast<float>(icon.bottom) - static_cast<float>(icon.top);
    const float cx = static_cast<float>(icon.left) + p.icon_w / 2;
    const float cy = static_cast<float>(icon.top) + p.icon_h / 2;
    // Without a monitor, mid = cy + 1 is above cy, so upper comes out true.
    const float mid = monitor ? (static_cast<float>(monitor->top) + static_cast<float>(monitor->bottom)) / 2 : cy + 1;
    p.upper = mid > cy;
    // In 64 bits: a virtual screen at the edge of the int range must not overflow the clamp.
    const std::int64_t lo = vx, hi = std::max<std::int64_t>(lo, std::int64_t{vx} + vw - p.W);
    // Example: an icon centre cx = 1000 with W = 320 gives x = 840 before clamping; trunc rounds
    // towards zero, not downward.
    const std::int64_t x = static_cast<std::int64_t>(std::trunc(static_cast<double>(cx) - p.W / 2.0));
    p.x = static_cast<std::int32_t>(std::clamp(x, lo, hi));
    // Upper: the window hangs down from the icon's top edge. Lower: the window ends at the icon's
    // bottom edge, computed in 64 bits before narrowing.
    p.y = p.upper ? icon.top : static_cast<std::int32_t>(std::int64_t{icon.bottom} - p.H);
    // lx and ly are measured from the clamped x and y, so a window pushed sideways by the clamp
    // still centres its rings and arrow on the icon.
    p.lx = cx - static_cast<float>(p.x);
    p.ly = cy - static_cast<float>(p.y);
    return p;
}

std::string_view pointer_label(std::uint16_t ui_language) {
    // Masking keeps only the primary language, so 0x0401 and 0x0C01 both reduce to 0x01.
    switch (ui_language & 0x3FF) {
        case 0x01: return "\xD9\x87\xD9\x86\xD8\xA7\xD8\x8C \xD9\x84\xD8\xA7 \xD8\xAA\xD9\x8F\xD8\xB6\xD9\x8A\xD9\x91\xD8\xB9\xD9\x87 Nimbalo";
        case 0x29: return "\xD8\xA7\xDB\x8C\xD9\x86\xD8\xAC\xD8\xA7\xD8\xB3\xD8\xAA \xDA\xAF\xD9\x85\xD8\xB4 \xD9\x86\xDA\xA9\xD9\x86\xDB\x8C Nimbalo";
        default: return "Nimbalo lives here \xE2\x80\x94 don't lose it";
    }
}

PointerLayout pointer_layout(const PointerPlacement& p, float text_width) {
    const float s = p.s, W = static_cast<float>(p.W);
    PointerLayout l;
    // Example at s = 1 with a 24 x 24 icon: F = (14 + 24) / 2 = 19, so the ring clears the icon by
    // 7 pixels on each side.
    l.F = (14 * s + std::max(p.icon_w, p.icon_h)) / 2;
    const float wanted = 28 * s + text_width;
    // A NaN text width gives the widest allowed pill, W - 4 s.
    l.J = std::isnan(wanted) ? W - 4 * s : std::min(W - 4 * s, wanted);
    // The pill is centred on the icon, then kept at least 2 s from both window edges; the max
    // keeps the upper bound from falling below the lower one. Example: W = 320, s = 1, J = 200, lx
    // = 300 gives 200, which is limited to 118.
    l.N = std::clamp(p.lx - l.J / 2, 2 * s, std::max(2 * s, W - l.J - 2 * s));
    return l;
}

float pointer_fade(double t) {
    double f = 1;
    // Example: t = 0.1 gives 0.5 and t = 6.2 gives 1 - 0.2 / 0.4 = 0.5; past 6.4 the clamp holds
    // the factor at 0.
    if (t < 0.2) f = t / 0.2;
    else if (t > 6.0) f = 1 - (t - 6.0) / 0.4;
    return static_cast<float>(std::clamp(f, 0.0, 1.0));
}

namespace {

Colour blue(float alpha) { return Colour{kPointerBlue.r, kPointerBlue.g, kPointerBlue.b, alpha}; }

// A ring that grows from F to 1.9 F with a quadratic ease-out and fades out, phase p in [0, 1).
void pulse(Canvas& c, const PointerPlacement& pl, float F, double p) {
    // At p = 0.5, grow = 0.75, so the ring's radius is 1.675 F and its alpha is 0.45.
    const double grow = 1 - (1 - p) * (1 - p);
    fill_ring(c, pl.lx, pl.ly, static_cast<float>(F * (1 + 0.9 * grow)), 3 * pl.s, blue(static_cast<float>(0.9 * (1 - p))));
}

// The arrow in the box [a, a + L) pointing up or down at the icon: shaft and two heads.
void arrow(Canvas& c, float lx, float a, float s, bool up, float dy, const Colour& colour) {
    const float L = 26 * s, w = 3.2f * s, h = 0.42f * L;
    // w is the capsule thickness. The tip and tail stay w inside the box so the rounded ends do
    // not leave it. When pointing up, the tip is on top and the heads spread downward by h.
    const float tip = up ? a + w : a + L - w;
    const float tail = up ? a + L - w : a + w;
    const float heads = up ? tip + h : tip - h;
    fill_capsule(c, lx, tip + dy, lx, tail + dy, w, colour);
    fill_capsule(c, lx, tip + dy, lx - h, heads + dy, w, colour);
    fill_capsule(c, lx, tip + dy, lx + h, heads + dy, w, colour);
}

}  // namespace

void draw_pointer_frame(Canvas& c, TextEngine& text, const PointerPlacement& p, std::string_view label, double t) {
    const float s = p.s;
    const PointerLayout l = pointer_layout(p, text.measure_text(label, kPointerLabelStyle));
    c.reset_clip();
    c.clear();

    // Two pulses run half a period apart (0.65 s of 1.3 s). The second pulse starts only at t =
    // 0.65, so the first frame never shows it already half grown.
    pulse(c, p, l.F, std::fmod(t, 1.3) / 1.3);
    if (t >= 0.65) pulse(c, p, l.F, std::fmod(t - 0.65, 1.3) / 1.3);
    fill_ring(c, p.lx, p.ly, l.F, 9 * s, blue(0.18f));
    fill_ring(c, p.lx, p.ly, l.F, 3 * s, blue(1));

    // The bob goes from 8 s at t = 0 down to 0 at t = 0.55 and back again, a 1.1 s cycle.
    const float bob = static_cast<float>((std::cos(std::numbers::pi * t / 0.55) * 0.5 + 0.5) * 8 * s);
    const float L = 26 * s;
    // a is the top of the arrow's box. When the icon is in the upper half, the box sits below the
    // ring, 4 s plus the bob away; otherwise it sits above the ring. The label follows on the side
    // away from the icon.
    const float a = p.upper ? p.ly + l.F + 4 * s + bob : p.ly - l.F - 4 * s - bob - L;
    const float top = p.upper ? a + L + 6 * s : a - 6 * s - 32 * s;  // the label's top edge
    // Drawn first and shifted down by 0.4 of the line width, so it shows as a shadow under the
    // blue arrow.
    arrow(c, p.lx, a, s, p.upper, 0.4f * 3.2f * s, black(0.22f));
    arrow(c, p.lx, a, s, p.upper, 0, blue(1));

    // Three widening translucent pills build a soft shadow before the blue pill is laid on top.
    // The text is centred in the pill with 8 s of padding on each side.
    fill_rounded_rect(c, l.N - 4 * s, top - 2 * s, l.J + 8 * s, 40 * s, 20 * s, black(0.06f));
    fill_rounded_rect(c, l.N - 2 * s, top, l.J + 4 * s, 36 * s, 18 * s, black(0.1f));
    fill_rounded_rect(c, l.N, top + 2 * s, l.J, 32 * s, 16 * s, black(0.14f));
    fill_rounded_rect(c, l.N, top, l.J, 32 * s, 16 * s, blue(1));
    text.draw_text(c, l.N + l.J / 2, top + 16 * s, l.J - 16 * s, label, kPointerLabelStyle, white(1), TextAlign::centre);

    const float f = pointer_fade(t);
    // multiply takes a factor out of 256, so f = 0.5 scales the canvas by 128; the call is skipped
    // at full opacity.
    if (f < 0.999f) c.multiply(static_cast<std::uint32_t>(f * 256));
}

}  // namespace nimbalo::gui
