// The MCP and autostart switches shared by the Settings page and the tray menu, over fakes.
// Faults caught: a flip that writes from a stale cached state, a failure that is swallowed or
// changes the shown state anyway, a second way of reading the autostart state.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gui/pages/settings_page.h"
#include "gui/pages/switches.h"

namespace nimbalo::gui {
namespace {

struct FakeMachine {
    bool mcp = true;
    std::optional<std::string> mcp_error;  // the next MCP write fails with this
    std::optional<std::string> run_value;
    std::optional<std::string> run_error;  // every Run-key write fails with this
    int mcp_writes = 0, run_writes = 0;

    SwitchSystem system() {
        SwitchSystem sys;
        sys.mcp_enabled = [this] { return mcp; };
        sys.set_mcp_enabled = [this](bool shown) -> Result<bool> {
            ++mcp_writes;
            if (mcp_error) return fail(*mcp_error);
            mcp = !shown;
            return mcp;
        };
        sys.autostart.read_value = [this] { return run_value; };
        sys.autostart.write_value = [this](const std::string& data) -> Status {
            ++run_writes;
            if (run_error) return fail(*run_error);
            run_value = data;
            return {};
        };
        sys.autostart.delete_value = [this]() -> Status {
            ++run_writes;
            if (run_error) return fail(*run_error);
            run_value.reset();
            return {};
        };
        sys.autostart.installed_exe = [] { return std::string("C:\\Program Files\\Nimbalo\\nimbalo.exe"); };
        sys.autostart.off_marked = [] { return false; };
        sys.autostart.mark_off = [](bool) {};
        sys.autostart.log_line = [](std::string_view) {};
        return sys;
    }
};

TEST(Switches, AFlipWritesTheOppositeOfWhatItsHomeHoldsNow) {
    FakeMachine m;
    const SwitchSystem sys = m.system();
    SettingsPage page;
    page.switches_read(true, false);
    m.mcp = false;  // switched off elsewhere since the page last read it
    const SwitchFlip flip = flip_switch(sys, Switch::Mcp);
    EXPECT_TRUE(flip.on);
    EXPECT_TRUE(m.mcp) << "the file said off: the flip turns it on, not off again";
    page.switch_flipped(flip);
    EXPECT_TRUE(page.mcp_enabled);

    // Autostart: the value's presence is the state, whatever its data.
    m.run_value = "";
    EXPECT_TRUE(switch_on(sys, Switch::Autostart));
    const SwitchFlip off = flip_switch(sys, Switch::Autostart);
    EXPECT_FALSE(off.on);
    EXPECT_FALSE(m.run_value.has_value());
    const SwitchFlip on = flip_switch(sys, Switch::Autostart);
    EXPECT_TRUE(on.on);
    EXPECT_EQ(m.run_value, "\"C:\\Program Files\\Nimbalo\\nimbalo.exe\" --tray");
}

TEST(Switches, AFailedFlipKeepsTheStateAndCarriesItsError) {
    FakeMachine m;
    m.mcp_error = "cannot write settings: Access is denied. (os error 5)";
    m.run_error = "RegSetValueExW failed: Access is denied. (os error 5)";
    const SwitchSystem sys = m.system();
    SettingsPage page;
    page.switches_read(true, false);

    const SwitchFlip mcp = flip_switch(sys, Switch::Mcp);
    EXPECT_TRUE(mcp.on);
    ASSERT_TRUE(mcp.error.has_value());
    page.switch_flipped(mcp);
    EXPECT_TRUE(page.mcp_enabled);
    EXPECT_EQ(status_lines(page, page.mcp_enabled)[3].text, "\xE2\x9C\x95 " + *m.mcp_error);

    const SwitchFlip autostart = flip_switch(sys, Switch::Autostart);
    EXPECT_FALSE(autostart.on);
    EXPECT_EQ(autostart.error, m.run_error);
    EXPECT_EQ(m.run_writes, 1);
    page.switch_flipped(autostart);
    EXPECT_FALSE(page.autostart_enabled);
    EXPECT_EQ(page.result->text, *m.run_error);
}

}  // namespace
}  // namespace nimbalo::gui
