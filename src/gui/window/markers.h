// The launcher's markers: lines of its diagnostic log (nimbalo.log, written only with NIMBALO_DEBUG
// set) that say a state was reached, for checks from outside the process to wait for and read.
// The Wine checks (scripts/windows/launcher*_checks.sh, helper launcher_marker) rely on these and
// on nothing else of the log's wording, which stays free to change. A marker's text is an interface:
// each begins "marker: " and a name, then "key=value" fields separated by single spaces, and it
// is pinned by tests/gui (LauncherMarkers). A new field goes at the end; a name is never reused.
//
//   marker: ready                          start-up done; the message loop runs next
//   marker: shown x={} y={} w={} h={}      the panel was placed at (x, y), w x h pixels, and shown
//   marker: hidden                         the hide animation ended; the window is hidden
//   marker: show-message                   a second start's "Nimbalo.Show" broadcast arrived
//   marker: settings                       the Settings page was opened
//   marker: results id={} hits={}          the current search's results were applied (none: hits=0)
//   marker: update-found version={}        the worker announced a newer build (the version as sent)
//   marker: service-check outcome={}       start-up's service check: nothing-to-do, installed,
//                                          install-failed, elevation-started or elevation-refused
//   marker: slow-paint ms={} drawing={} present={}   a repaint took 25 ms or more (times in ms)
// Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gui/window/ensure_service.h"

namespace nimbalo::gui::marker {

std::string ready();
std::string shown(int32_t x, int32_t y, int32_t width, int32_t height);
std::string hidden();
std::string show_message();
std::string settings();
std::string results(uint64_t id, uint64_t hits);
std::string update_found(std::string_view version);
std::string service_check(EnsureService outcome);
std::string slow_paint(uint64_t total_ms, uint64_t drawing_ms, uint64_t present_ms);

}  // namespace nimbalo::gui::marker
