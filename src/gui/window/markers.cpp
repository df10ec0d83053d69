/*
 * Builds each marker by concatenating "marker: ", the name and " key=value" fields, so the order
 * of the field calls in each function is the order on the line.
 */
#include "gui/window/markers.h"

namespace nimbalo::gui::marker {

namespace {
// Example: field("x", -5) gives " x=-5". Coordinates on a monitor left of or above the primary one
// keep their sign.
std::string field(const char* key, int64_t v) { return std::string(" ") + key + "=" + std::to_string(v); }
}  // namespace

std::string ready() { return "marker: ready"; }

std::string shown(int32_t x, int32_t y, int32_t width, int32_t height) {
    return "marker: shown" + field("x", x) + field("y", y) + field("w", width) + field("h", height);
}

std::string hidden() { return "marker: hidden"; }
std::string show_message() { return "marker: show-message"; }
std::string settings() { return "marker: settings"; }

std::string results(uint64_t id, uint64_t hits) {
    return "marker: results" + field("id", int64_t(id)) + field("hits", int64_t(hits));
}

std::string service_check(EnsureService outcome) {
    // The table is indexed by the enum's underlying value, so its order must follow
    // EnsureService's declaration: Nothing is 0 and ElevationRefused is 4.
    static const char* const names[] = {"nothing-to-do", "installed", "install-failed", "elevation-started",
                                        "elevation-refused"};
    return std::string("marker: service-check outcome=") + names[int(outcome)];
}

std::string slow_paint(uint64_t total_ms, uint64_t drawing_ms, uint64_t present_ms) {
    return "marker: slow-paint" + field("ms", int64_t(total_ms)) + field("drawing", int64_t(drawing_ms)) +
           field("present", int64_t(present_ms));
}

std::string update_found(std::string_view version) {
    // One token: a space or a line break in what the server sent would end the field.
    std::string v(version);
    // Example: "1.2 beta\r\n" becomes "1.2_beta__".
    for (char& c : v)
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') c = '_';
    return "marker: update-found version=" + v;
}

}  // namespace nimbalo::gui::marker
