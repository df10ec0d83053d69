// The Settings page on Windows: reads the MCP files, flips the switches, sends the self-test,
// opens the log and copies the client configuration. The decisions and the drawing are the
// page's own (gui/pages/settings_page.h, settings_paint.h).
#include <windows.h>

#include <string>

#include "gui/window/markers.h"
#include "gui/window/win32/launcher_app.h"
#include "gui/window/win32/pages_win32.h"
#include "gui/pages/settings_paint.h"
#include "gui/window/win32/clipboard.h"
#include "platform/debug_log.h"
#include "platform/system.h"
#include "userdata/activity_log.h"
#include "userdata/client_config.h"
#include "userdata/settings.h"
#include "userdata/status.h"

namespace nimbalo::gui {

namespace {

// 16 << 20 is 16,777,216 bytes, a read cap far above the log's rotation size.
constexpr uint64_t kLogReadLimit = uint64_t{16} << 20;  // mcp.log rotates at 192 KiB

std::string mcp_log_path() { return platform::join_path(data_folder(), "mcp.log"); }

}  // namespace

// MCP switch, log path and client fragment are refreshed here, but autostart is not: open_settings
// and start-up read it. An unreadable log reaches the page as nullopt, not as an empty string.
void reload_settings(LauncherApp& app) {
    app.settings.mcp_enabled = switch_on(system_switches(), Switch::Mcp);
    app.settings.log_path = mcp_log_path();
    app.settings.config_fragment = client_config_fragment();
    const auto log = platform::read_file(app.settings.log_path, kLogReadLimit);
    app.settings.reload(read_status(), log ? std::optional<std::string_view>(*log) : std::nullopt,
                        platform::tick_count_ms());
}

// Order matters: the panel is shown first, then the view switches, hover is cleared, and the
// switches, files and log are reloaded before the single repaint.
void open_settings(LauncherApp& app) {
    if (!app.state.visible()) show(app);
    app.state.open_settings(platform::tick_count_ms());
    app.settings.hover = 0;
    app.settings.autostart_enabled = switch_on(system_switches(), Switch::Autostart);  // the Run key may have changed since
    reload_settings(app);
    repaint(app);
    platform::debug_log("settings: opened");
    platform::debug_log(marker::settings());
}

namespace {

// Back, the flips and the self-test only start work. The self-test's outcome arrives later through
// settings_selftest_finished. A clipboard failure for CopyConfig goes to the result line, while
// success is only logged.
void carry_out(LauncherApp& app, SettingsCommand command) {
    switch (command) {
        case SettingsCommand::Back:
            app.state.back_to_search();
            break;
        case SettingsCommand::FlipMcp:
            flip_setting_switch(app, Switch::Mcp, false);
            break;
        case SettingsCommand::FlipAutostart:
            flip_setting_switch(app, Switch::Autostart, false);
            break;
        case SettingsCommand::TestMcp:
            (void)app.send_job(job::McpSelfTest{});
            break;
        case SettingsCommand::OpenLog:
            open_mcp_log("log opened from the launcher (empty)");
            break;
        case SettingsCommand::CopyConfig:
            if (copy_to_clipboard(app.window, client_config_fragment()))
                log_line("settings: client configuration copied to the clipboard");
            else
                app.settings.result = SettingsResult{false, "the clipboard could not be written"};
            break;
        case SettingsCommand::None:
            break;
    }
}

}  // namespace

void settings_key_down(LauncherApp& app, WPARAM key) {
    // Only Escape and Backspace are told apart; every other key becomes Other, with the Ctrl state
    // passed alongside. A None command skips the repaint.
    const PageKey k = key == VK_ESCAPE ? PageKey::Escape : key == VK_BACK ? PageKey::Backspace : PageKey::Other;
    const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    const SettingsCommand command = settings_key(app.settings, k, ctrl);
    if (command == SettingsCommand::None) return;
    carry_out(app, command);
    repaint(app);
}

void settings_mouse_move(LauncherApp& app, float x, float y) {
    const SettingsHit hit = settings_hit(settings_layout(page_metrics(app.geometry)), x, y);
    // Cursor kind 1 over any hit area and 0 elsewhere. Hover repaints only when hover_to reports a
    // change.
    app.cursor_kind = hit == SettingsHit::None ? 0 : 1;
    if (app.settings.hover_to(hit)) repaint(app);
}

void settings_click(LauncherApp& app, float x, float y) {
    carry_out(app, app.settings.click(settings_layout(page_metrics(app.geometry)), x, y));
    repaint(app);
}

void flip_setting_switch(LauncherApp& app, Switch which, bool from_tray) {
    // The outcome is recorded on the page first. If a tray flip fails while Settings is not shown,
    // open_settings shows it and reloads, so the rest is skipped. Otherwise only an MCP flip
    // reloads the files, and the repaint happens only when Settings is the view.
    const SwitchFlip flip = flip_switch(system_switches(), which);
    app.settings.switch_flipped(flip);
    if (flip.error && from_tray && app.state.view() != View::Settings) {
        open_settings(app);  // reloads the switches; the failure stays on the result line
        return;
    }
    if (which == Switch::Mcp) reload_settings(app);
    if (app.state.view() == View::Settings) repaint(app);
}

void settings_selftest_finished(LauncherApp& app, const event::SelfTestFinished& e) {
    // The result is set before reload_settings so the page shows it together with the status file
    // as the test left it.
    app.settings.selftest_finished(e.ok, e.message);
    reload_settings(app);
    repaint(app);
}

void paint_settings_view(LauncherApp& app) {
    paint_settings(app.frame, *app.text, app.geometry, app.settings, app.settings.mcp_enabled, app.settings.autostart_enabled);
}

}  // namespace nimbalo::gui
