/*
 * Turns the two switch states into the ordered entry list and maps a chosen command id back to an
 * action. The vector's order is the menu's order. Separators use id 0, the same value a dismissed
 * menu returns.
 */
#include "gui/window/tray_menu.h"

namespace nimbalo::gui {

std::vector<TrayMenuItem> tray_menu(bool mcp_on, bool autostart_on) {
    return {
        {kTraySearch, "Search"},
        {kTrayRebuild, "Rebuild index"},
        {kTraySeparator, ""},
        {kTrayMcpSwitch, mcp_on ? "MCP server: on  (click to turn off)" : "MCP server: off  (click to turn on)"},
        {kTrayMcpSettings, "MCP settings\xE2\x80\xA6"},
        {kTrayOpenLog, "Open MCP log"},
        {kTrayAutostart, autostart_on ? "Start with Windows: on  (click to turn off)" : "Start with Windows: off  (click to turn on)"},
        {kTraySeparator, ""},
        {kTrayExit, "Exit"},
    };
}

TrayAction tray_action(unsigned chosen) {
    // Each switch id maps to a flip rather than a set, so the click reverses whatever state the
    // entry's text was built from.
    switch (chosen) {
        case kTraySearch: return TrayAction::Show;
        case kTrayExit: return TrayAction::Exit;
        case kTrayRebuild: return TrayAction::Rebuild;
        case kTrayMcpSettings: return TrayAction::OpenSettings;
        case kTrayMcpSwitch: return TrayAction::FlipMcp;
        case kTrayOpenLog: return TrayAction::OpenLog;
        case kTrayAutostart: return TrayAction::FlipAutostart;
        default: return TrayAction::None;
    }
}

}  // namespace nimbalo::gui
