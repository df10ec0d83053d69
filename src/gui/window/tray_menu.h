// The tray icon's menu: its command ids, in order, with their texts (the switch entries say their
// state and what a click does, with two spaces before the parenthesis). Built afresh each time it
// opens from the switches' current state. Pure.
#pragma once

#include <string>
#include <vector>

namespace nimbalo::gui {

enum TrayCommand : unsigned {
    kTraySeparator = 0,
    kTraySearch = 1,
    kTrayExit = 2,
    kTrayRebuild = 3,
    kTrayMcpSettings = 4,
    kTrayMcpSwitch = 5,
    kTrayOpenLog = 6,
    kTrayAutostart = 7,
};

struct TrayMenuItem {
    unsigned id = kTraySeparator;
    std::string text;  // empty for a separator
};

std::vector<TrayMenuItem> tray_menu(bool mcp_on, bool autostart_on);

// What a chosen entry asks of the window layer. Nothing the tray does waits on the window thread:
// Rebuild is the Search page's rebuild (the worker's Reindex job, as F5 sends); the switches are
// the Settings page's (switches.h), their failures shown there.
enum class TrayAction { None, Show, Exit, Rebuild, OpenSettings, FlipMcp, OpenLog, FlipAutostart };
// None for a dismissed menu (0) or an unknown id.
TrayAction tray_action(unsigned chosen);

inline constexpr const char* kTrayTip = "Nimbalo \xE2\x80\x94 Alt+Space";

}  // namespace nimbalo::gui
