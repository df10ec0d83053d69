/*
 * Connects the two switches to where their states are stored, and flips one by reading its current
 * state and writing the opposite.
 */
#include "gui/pages/switches.h"

#include "userdata/settings.h"

namespace nimbalo::gui {

SwitchSystem system_switches() {
    SwitchSystem sys;
    sys.mcp_enabled = [] { return mcp_enabled(); };
    sys.set_mcp_enabled = [](bool shown) { return set_mcp_enabled(shown); };
    sys.autostart = system_autostart();
    return sys;
}

bool switch_on(const SwitchSystem& sys, Switch which) {
    return which == Switch::Mcp ? sys.mcp_enabled() : autostart_enabled(sys.autostart);
}

SwitchFlip flip_switch(const SwitchSystem& sys, Switch which) {
    const bool was = switch_on(sys, which);
    SwitchFlip flip{which, was, std::nullopt};
    if (which == Switch::Mcp) {
        // The state just read is passed in, and the value actually written becomes on.
        const Result<bool> written = sys.set_mcp_enabled(was);
        if (written)
            flip.on = *written;
        else
            flip.error = written.error();
        return flip;
    }
    // The autostart write reports only success, so on becomes !was; on failure it stays was.
    if (const Status written = set_autostart(sys.autostart, !was); written)
        flip.on = !was;
    else
        flip.error = written.error();
    return flip;
}

}  // namespace nimbalo::gui
