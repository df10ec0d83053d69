// The Settings page of the panel: the MCP and autostart switches, the MCP status card, the
// "Test MCP" / "Open log" / "Copy config" buttons, the client configuration and the tail of the
// activity log. This is the page's state and its decisions (layout, hit testing, keys, clicks,
// the status texts, reload from what the caller read). Like the Search page, it returns what the
// window layer is to carry out as a SettingsCommand (leave, flip a switch, send the self-test, open
// the log, copy the configuration); the painter (settings_paint.h) draws it. Pure: no clock, no
// file, no window; the current time is passed in. Owned by the window thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "gui/pixels/colour.h"
#include "gui/pages/page_metrics.h"
#include "gui/pages/switches.h"
#include "userdata/status.h"

namespace nimbalo::gui {

inline constexpr size_t kSettingsLogLines = 5;

// What the pointer is over; the numbers are the page's hover codes.
enum class SettingsHit : uint8_t { None = 0, Back = 1, McpSwitch = 2, TestMcp = 3, OpenLog = 4, CopyConfig = 5, Autostart = 6 };

struct SettingsLayout {
    Rect back, mcp_row, autostart_row, status_card, test_button, open_log_button, copy_button, config_card, activity;
};
SettingsLayout settings_layout(const PageMetrics& pm);

// Back arrow, MCP row, autostart row, "Test MCP", "Open log", "Copy config", in that order.
SettingsHit settings_hit(const SettingsLayout& layout, float x, float y);

// What the window layer carries out after a key or a click (the page has already changed).
enum class SettingsCommand : uint8_t { None, Back, FlipMcp, FlipAutostart, TestMcp, OpenLog, CopyConfig };

struct SettingsResult {
    bool ok = false;
    std::string text;
};

struct SettingsPage {
    uint8_t hover = 0;  // a SettingsHit
    std::optional<StatusSnapshot> status;
    std::optional<uint64_t> activity_age;  // ms since the last MCP activity, as of the last reload
    std::vector<std::string> log_tail;     // oldest first
    bool selftest_running = false;
    std::optional<SettingsResult> result;
    std::string log_path;         // the full path of mcp.log, for the status card
    std::string config_fragment;  // client_config_fragment()
    bool mcp_enabled = false, autostart_enabled = false;  // the switches as last read or flipped

    // What the caller read: the switch, the status file, mcp.log's text (none when unreadable),
    // and the tick count now. Replaces the snapshot, the activity age and the log tail.
    void reload(std::optional<StatusSnapshot> snapshot, std::optional<std::string_view> log_text, uint64_t now);

    // Pointer moved: the new hover; true when it changed (repaint).
    bool hover_to(SettingsHit hit);
    // A click at (x, y): the command of what was hit. "Test MCP" while a self-test is out does
    // nothing; otherwise the page shows the test running and TestMcp asks for the job.
    SettingsCommand click(const SettingsLayout& layout, float x, float y);

    // "Test MCP": true when McpSelfTest is to be sent now (not while one is out).
    bool begin_selftest();
    // SelfTestFinished arrived (the caller reloads and repaints).
    void selftest_finished(bool ok, std::string message);

    // A switch was flipped, here or from the tray menu: the row follows its new state; a failure
    // shows as the result line until the next successful switch change. A successful MCP flip
    // also ends a self-test in flight (its answer would describe the old state); a self-test
    // outcome stays over an autostart flip.
    void switch_flipped(const SwitchFlip& flip);
    // The switches' states as their homes hold them (reload, start-up).
    void switches_read(bool mcp, bool autostart);
};

// Keys of the Settings page: Esc and Ctrl+Backspace go back to the Search view (Back); nothing
// else does anything (typed characters are ignored too).
enum class PageKey { Escape, Backspace, Other };
SettingsCommand settings_key(SettingsPage& page, PageKey key, bool ctrl);

// The last n lines of a log text, oldest first, without their LF / CR LF; a final line without a
// line feed counts. Invalid UTF-8 is replaced by U+FFFD.
std::vector<std::string> last_lines(std::string_view text, size_t n);

// "no activity yet", "last activity just now", "... {} s ago", "... {} min ago", "... {} h ago".
std::string activity_text(std::optional<uint64_t> age_ms);

struct StatusLine {
    std::string text;
    Colour colour;
};
// The four lines of the status card.
std::array<StatusLine, 4> status_lines(const SettingsPage& page, bool mcp_enabled);

}  // namespace nimbalo::gui
