// The launcher's two switches, "MCP server" and "Start with Windows", in one home for the Settings
// page and the tray menu alike. Each state lives in one place (settings.json; the Run key, read
// through autostart_enabled) and is read from there: a flip writes the opposite of what it reads
// now, so a change made elsewhere since (another launcher, regedit) is never undone blindly. A
// failed write leaves the state as it was and comes back as its one-line error, which the
// Settings page shows, whoever flipped. The machine is reached through SwitchSystem, so the rules
// run against fakes in tests. Blocking only on small local files and the registry.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "setup/autostart.h"

namespace nimbalo::gui {

enum class Switch : uint8_t { Mcp, Autostart };

struct SwitchSystem {
    std::function<bool()> mcp_enabled;
    // Writes the opposite of `shown_enabled`; the value written, or the error.
    std::function<Result<bool>(bool shown_enabled)> set_mcp_enabled;
    AutostartSystem autostart;
};

// settings.json in the per-user data folder, and the user's Run key.
SwitchSystem system_switches();

// The switch's state as its home holds it now.
bool switch_on(const SwitchSystem& sys, Switch which);

struct SwitchFlip {
    Switch which = Switch::Mcp;
    bool on = false;                   // the state after the attempt (unchanged on failure)
    std::optional<std::string> error;  // the write failed
};
SwitchFlip flip_switch(const SwitchSystem& sys, Switch which);

}  // namespace nimbalo::gui
