// The launcher's geometry, tray menu and show/hide/tick decisions, with an injected clock.
#include <gtest/gtest.h>

#include "gui/window/ensure_service.h"
#include "gui/pixels/geometry.h"
#include "gui/window/launcher_state.h"
#include "gui/window/markers.h"
#include "gui/window/tray_menu.h"

using namespace nimbalo::gui;

// The scale is dpi / 96 (144 gives 1.5, 24 gives 0.5), and dpi 0 falls back to 1.0. The panel is
// 800 x 560 times the scale, and the window adds the margin on each side: at 1.5 the margin is 2,
// so 1200 + 4 = 1204 wide. The margin is 1 up to 1.25 and 2 from 1.5 on.
TEST(LauncherGeometry, WindowSizeByDpi) {
    struct Case {
        uint32_t dpi;
        float scale;
        int32_t width, height, margin, panel_w, panel_h;
    } cases[] = {
        {96, 1.0f, 802, 562, 1, 800, 560},   {144, 1.5f, 1204, 844, 2, 1200, 840},
        {0, 1.0f, 802, 562, 1, 800, 560},    {120, 1.25f, 1002, 702, 1, 1000, 700},
        {24, 0.5f, 402, 282, 1, 400, 280},   {192, 2.0f, 1604, 1124, 2, 1600, 1120},
        {168, 1.75f, 1404, 984, 2, 1400, 980},
    };
    for (const auto& c : cases) {
        const float s = scale_for_dpi(c.dpi);
        EXPECT_FLOAT_EQ(s, c.scale) << c.dpi;
        const auto g = window_geometry(s);
        EXPECT_EQ(g.width, c.width) << c.dpi;
        EXPECT_EQ(g.height, c.height) << c.dpi;
        EXPECT_EQ(g.margin, c.margin) << c.dpi;
        EXPECT_EQ(g.panel_width, c.panel_w) << c.dpi;
        EXPECT_EQ(g.panel_height, c.panel_h) << c.dpi;
    }
}

// The origin is centred across the work area and 17 % down from its top, truncated. For example,
// 1920 x 1040 gives x = (1920 - 802) / 2 = 559 and y = 0.17 * 1040 = 176.8, which becomes 176. On
// a 640 x 480 area the same formula gives -81, 81.
TEST(LauncherGeometry, OriginOnTheWorkArea) {
    const auto g = window_geometry(1.0f);
    struct Case {
        WorkArea work;
        int32_t x, y;
    } cases[] = {
        {{0, 0, 1920, 1040}, 559, 176},
        {{-1920, 0, 1920, 1080}, -1361, 183},  // a monitor left of the primary one
        {{0, 40, 1280, 760}, 239, 169},        // taskbar at the top
        {{0, 0, 802, 562}, 0, 95},             // no monitor information: the window's own size
        {{0, 0, 640, 480}, -81, 81},           // smaller than the window: centred, overhanging
    };
    for (const auto& c : cases) {
        const auto o = window_origin(c.work, g);
        EXPECT_EQ(o.x, c.x);
        EXPECT_EQ(o.y, c.y);
    }
}

// The monitor whose full bounds contain the pointer wins, even inside its taskbar (1919,1079 is
// the primary's last pixel, below its work area). Otherwise the nearest monitor wins. Either way
// the result is that monitor's work area, not its bounds.
TEST(LauncherGeometry, ThePanelGoesToTheMonitorUnderThePointer) {
    // A 1920 x 1080 primary with its taskbar below, a 1280 x 1024 monitor left of it (its top
    // 200 pixels lower, the taskbar on its top edge) and a 2560 x 1440 monitor right of it.
    const Monitor monitors[] = {
        {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
        {{-1280, 200, 1280, 1024}, {-1280, 240, 1280, 984}},
        {{1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}},
    };
    const WorkArea fallback{0, 0, 802, 562};
    struct Case {
        Point pointer;
        int32_t left;  // the chosen work area's left edge
    } cases[] = {
        {{100, 100}, 0},        {{1919, 1079}, 0},    {{-1, 500}, -1280},  {{-1280, 1223}, -1280},
        {{1920, 0}, 1920},      {{4479, 1439}, 1920},
        {{-50, 100}, 0},        // above the left monitor: the primary is nearer (50 vs 100)
        {{-200, 100}, -1280},   // nearer the left monitor (100) than the primary (200)
        {{3000, 2000}, 1920},   // below everything: the big monitor is nearest
        {{-5000, -5000}, -1280},
    };
    for (const auto& c : cases)
        EXPECT_EQ(work_area_at(monitors, c.pointer, fallback).left, c.left) << c.pointer.x << "," << c.pointer.y;

    // A point inside the left monitor returns that monitor's work area, so the window is placed
    // below its top taskbar.
    const WorkArea left = work_area_at(monitors, {-600, 700}, fallback);
    EXPECT_EQ(left.top, 240);
    EXPECT_EQ(left.height, 984);
    // x = -1280 + 239 = -1041 and y = 240 + int(167.28) = 407: the same centring and 17 % rule,
    // relative to that work area.
    const Point origin = window_origin(left, window_geometry(1.0f));
    EXPECT_EQ(origin.x, -1280 + (1280 - 802) / 2);
    EXPECT_EQ(origin.y, 240 + int32_t(0.17 * 984));

    // No monitor information, or only empty ones: the caller's fallback.
    EXPECT_EQ(work_area_at({}, {10, 10}, fallback).width, 802);
    // A monitor of zero size is passed over, so the fallback is used, as with an empty list.
    const Monitor empty[] = {{{0, 0, 0, 0}, {0, 0, 0, 0}}};
    EXPECT_EQ(work_area_at(empty, {0, 0}, fallback).height, 562);
}

// The Wine checks parse these lines (scripts/windows/launcher_checks.sh, launcher_marker): a change
// here is a change of that interface.
TEST(LauncherMarkers, WordingIsFixed) {
    EXPECT_EQ(marker::ready(), "marker: ready");
    EXPECT_EQ(marker::shown(559, 176, 802, 562), "marker: shown x=559 y=176 w=802 h=562");
    EXPECT_EQ(marker::shown(-1280, -40, 1204, 844), "marker: shown x=-1280 y=-40 w=1204 h=844");
    EXPECT_EQ(marker::hidden(), "marker: hidden");
    EXPECT_EQ(marker::show_message(), "marker: show-message");
    EXPECT_EQ(marker::settings(), "marker: settings");
    EXPECT_EQ(marker::results(12, 0), "marker: results id=12 hits=0");
    EXPECT_EQ(marker::update_found("0.6.0"), "marker: update-found version=0.6.0");
    // Each enum value is written as a fixed hyphenated word.
    EXPECT_EQ(marker::service_check(EnsureService::Nothing), "marker: service-check outcome=nothing-to-do");
    EXPECT_EQ(marker::service_check(EnsureService::ElevationRefused), "marker: service-check outcome=elevation-refused");
    EXPECT_EQ(marker::slow_paint(31, 4, 27), "marker: slow-paint ms=31 drawing=4 present=27");
    // The space and the newline each become '_', so a marker stays one parsable line whatever
    // version text arrives.
    EXPECT_EQ(marker::update_found("1.0 beta\n"), "marker: update-found version=1.0_beta_");
}

// Every menu id must map to its action. The loop then checks that no item actually shown in the
// menu falls through to None.
TEST(TrayMenu, EveryEntryHasItsActionAndNoneWaits) {
    const std::pair<unsigned, TrayAction> expected[] = {
        {kTraySearch, TrayAction::Show},          {kTrayExit, TrayAction::Exit},
        {kTrayRebuild, TrayAction::Rebuild},      {kTrayMcpSettings, TrayAction::OpenSettings},
        {kTrayMcpSwitch, TrayAction::FlipMcp},    {kTrayOpenLog, TrayAction::OpenLog},
        {kTrayAutostart, TrayAction::FlipAutostart},
    };
    for (const auto& [id, action] : expected) EXPECT_EQ(tray_action(id), action) << id;
    for (const auto& item : tray_menu(true, false))
        if (item.id != kTraySeparator) {
            EXPECT_NE(tray_action(item.id), TrayAction::None) << item.text;
        }
    // Id 0 comes back when the menu is dismissed, and ids that are not in the menu also give None.
    EXPECT_EQ(tray_action(0), TrayAction::None);  // the menu was dismissed
    EXPECT_EQ(tray_action(99), TrayAction::None);
}

TEST(TrayMenu, ItemsAndTexts) {
    const auto on = tray_menu(true, true);
    const auto off = tray_menu(false, false);
    ASSERT_EQ(on.size(), 9u);
    // Order of the nine items. Positions 2 and 7 carry id 0 and empty text: the separators.
    const unsigned ids[] = {1, 3, 0, 5, 4, 6, 7, 0, 2};
    for (size_t i = 0; i < on.size(); ++i) EXPECT_EQ(on[i].id, ids[i]) << i;
    EXPECT_EQ(on[3].text, "MCP server: on  (click to turn off)");
    EXPECT_EQ(off[3].text, "MCP server: off  (click to turn on)");
    EXPECT_EQ(on[6].text, "Start with Windows: on  (click to turn off)");
    EXPECT_EQ(off[6].text, "Start with Windows: off  (click to turn on)");
    EXPECT_EQ(on[4].text, "MCP settings\xE2\x80\xA6");
    EXPECT_TRUE(on[2].text.empty() && on[7].text.empty());
}

// Toggle goes Show while hidden, BeginHide while shown, and Ignore during the hide animation.
// begin_hide succeeds only once, and show() during hiding cancels the hide at once. hidden()
// clears visible, hiding and active together.
TEST(LauncherState, ToggleShowHide) {
    LauncherState s(0);
    EXPECT_EQ(s.toggle(), LauncherState::Toggle::Show);
    s.show(1000);
    EXPECT_TRUE(s.visible() && s.show_animating() && s.focused() && s.caret_on());
    EXPECT_EQ(s.toggle(), LauncherState::Toggle::BeginHide);
    ASSERT_TRUE(s.begin_hide(1500));
    EXPECT_EQ(s.toggle(), LauncherState::Toggle::Ignore) << "a toggle during the hide animation does nothing";
    EXPECT_FALSE(s.begin_hide(1510)) << "hiding once";
    EXPECT_TRUE(s.tick(1533).advance_hide);
    s.show(1540);  // "Nimbalo.Show" during hiding shows again at once
    EXPECT_FALSE(s.hiding());
    s.open_settings(1600);
    s.begin_hide(2000);
    s.hidden();
    EXPECT_FALSE(s.visible() || s.hiding() || s.active());
    s.show(3000);
    EXPECT_EQ(s.view(), View::Search) << "showing always starts in the Search view";
}

// A focus loss hides the panel only once more than 700 ms have passed since show (701 hides, 700
// does not), only if the panel was made active, and only while no menu is open. menu_opened()
// returns false here because there is no hide to call off, yet the open menu still blocks the
// hide.
TEST(LauncherState, FocusLossGraceAndMenu) {
    struct Case {
        const char* what;
        uint64_t lost_after;
        bool active_before, menu_open;
        bool hides;
    } cases[] = {
        {"within the grace", 700, true, false, false},
        {"at the grace", 701, true, false, true},
        {"never was active", 2000, false, false, false},
        {"context menu open", 2000, true, true, false},
    };
    for (const auto& c : cases) {
        LauncherState s(0);
        s.show(10000);
        s.foreground_attempted(c.active_before);
        if (c.menu_open) {
            EXPECT_FALSE(s.menu_opened());
        }
        // A deactivation that does not hide still clears active().
        EXPECT_EQ(s.deactivated(10000 + c.lost_after), c.hides) << c.what;
        if (!c.hides) {
            EXPECT_FALSE(s.active()) << c.what;
        }
    }
}

// After a show, tick() asks for the foreground again up to 4 times and only in the first 900 ms.
// An activation stops the retries: at 8900, exactly 900 ms after the show, none is asked for.
TEST(LauncherState, ForegroundRetries) {
    LauncherState s(0);
    s.show(5000);
    int retries = 0;
    for (uint64_t now = 5033; now <= 6000; now += 33) retries += s.tick(now).retry_foreground;
    EXPECT_EQ(retries, 4) << "at most 4 more attempts, within 900 ms";
    s.show(7000);
    s.activated();
    EXPECT_FALSE(s.tick(7033).retry_foreground) << "none once active";
    s.show(8000);
    EXPECT_FALSE(s.tick(8900).retry_foreground) << "none after 899 ms";
}

// The state is built at clock 1,000,000. remove_leftover fires on the first tick more than 3,000
// ms later (1,003,001) and never again.
TEST(LauncherState, PeriodicWorkOfTheTick) {
    LauncherState s(1'000'000);
    EXPECT_FALSE(s.tick(1'003'000).remove_leftover);
    EXPECT_TRUE(s.tick(1'003'001).remove_leftover);
    EXPECT_FALSE(s.tick(1'004'000).remove_leftover) << "once";

    // The first show checks for updates (the clock is past 5 minutes); a show within 5 minutes
    // of it does not; while shown, again after 30 minutes.
    s.show(2'000'000);
    EXPECT_TRUE(s.update_check_due(2'000'000));
    s.show(2'100'000);
    EXPECT_FALSE(s.update_check_due(2'100'000));
    int polls = 0, checks = 0;
    // About 31.7 minutes of 33 ms ticks: the next check falls 30 minutes (1,800,000 ms) after the
    // one at 2,000,000, so exactly one check falls inside. A poll comes every 14th tick, 462 ms:
    // the first multiple of 33 that is at least 450, giving about 4,112 polls.
    for (uint64_t now = 2'100'000; now < 2'100'000 + 1'900'000; now += 33) {
        const auto t = s.tick(now);
        polls += t.refresh_status;
        checks += t.check_update;
    }
    EXPECT_EQ(checks, 1);
    EXPECT_NEAR(polls, 1'900'000 / 462, 300);  // one every 450 ms or so (ticks of 33 ms)
    s.update_failed();
    EXPECT_TRUE(s.updates_stopped());
    EXPECT_FALSE(s.update_check_due(9'000'000)) << "no checks after a failed update";
    // update_announced() clears the stop and switches to the Update view, and that view by itself
    // suppresses checks.
    s.update_announced();  // a later announcement (the worker's own check) starts afresh
    EXPECT_FALSE(s.updates_stopped());
    EXPECT_EQ(s.view(), View::Update);
    EXPECT_FALSE(s.update_check_due(9'500'000)) << "none while the Update view shows";

    // Clock 100,000 ms is under the 5-minute mark, so the first show does not check.
    LauncherState fresh(0);
    fresh.show(100'000);
    EXPECT_FALSE(fresh.update_check_due(100'000)) << "the system has run for less than 5 minutes";

    LauncherState settings(0);
    settings.show(10'000);
    settings.open_settings(10'000);
    // Settings are reloaded 800 ms after the view opens: 10,799 is one millisecond early.
    EXPECT_FALSE(settings.tick(10'799).reload_settings);
    EXPECT_TRUE(settings.tick(10'800).reload_settings);
}

TEST(LauncherState, MenusFocusAndRebuilds) {
    LauncherState s(0);
    s.show(1000);
    s.foreground_attempted(true);
    // begin_hide succeeds here, and menu_opened() then reports that it called the hide off,
    // leaving the panel visible and not hiding.
    ASSERT_TRUE(s.begin_hide(5000));  // the click on the taskbar took the focus
    EXPECT_TRUE(s.menu_opened()) << "the tray menu calls off the hide: the panel must stay under it";
    EXPECT_FALSE(s.hiding());
    EXPECT_TRUE(s.visible());
    EXPECT_FALSE(s.deactivated(6000)) << "no hide while a menu is tracked";
    s.menu_closed();
    EXPECT_FALSE(s.menu_open());
    EXPECT_FALSE(s.menu_opened()) << "nothing to call off";
    // A second menu_closed() is harmless.
    s.menu_closed();
    s.activated();
    // Losing the keyboard focus clears focused() but keeps active().
    s.focus_lost();
    EXPECT_FALSE(s.focused());
    EXPECT_TRUE(s.active());
    s.show_animation_done();
    // Once the show animation is done, an idle tick does not repaint. The second tick() argument
    // (a running rebuild) forces a repaint.
    EXPECT_FALSE(s.tick(9000).repaint);
    EXPECT_TRUE(s.tick(9033, true).repaint) << "a running rebuild repaints every tick";
    s.open_settings(9100);
    s.back_to_search();
    EXPECT_EQ(s.view(), View::Search);
}

// A panel never shown still removes the leftover once the 3,000 ms have passed, but asks for no
// repaint, poll, update check, retry or hide step.
TEST(LauncherState, HiddenPanelOnlyDrainsAndCleansUp) {
    LauncherState s(0);
    const auto t = s.tick(100'000);
    EXPECT_TRUE(t.remove_leftover);
    EXPECT_FALSE(t.repaint || t.refresh_status || t.check_update || t.retry_foreground || t.advance_hide);
}

TEST(EnsureService, WhenToInstall) {
    struct Case {
        const char* what;
        bool installed_copy, answers, scm_running, admin;
        EnsureService want;
    } cases[] = {
        {"installed, answering", true, true, true, false, EnsureService::Nothing},
        // Issue 13, mend 2: the service is building its first index and not yet listening.
        {"installed, start pending", true, false, true, false, EnsureService::Nothing},
        {"portable copy, service running", false, true, true, false, EnsureService::Nothing},
        {"no service, administrator", true, false, false, true, EnsureService::Installed},
        {"no service, user", false, false, false, false, EnsureService::ElevationStarted},
    };
    // Each case injects the system through lambdas and counts the install and elevation calls.
    // Exactly one call must match the outcome: an in-process install only as administrator, an
    // elevated install only as a user. A service that is running or starting counts as present
    // even if it does not answer yet.
    for (const auto& c : cases) {
        int installs = 0, elevations = 0;
        EnsureServiceSystem sys;
        sys.is_installed_copy = [&] { return c.installed_copy; };
        sys.service_answers = [&] { return c.answers; };
        sys.service_running_or_starting = [&] { return c.scm_running; };
        sys.has_admin_rights = [&] { return c.admin; };
        sys.install_in_process = [&]() -> nimbalo::Status {
            ++installs;
            return {};
        };
        sys.start_elevated_install = [&] {
            ++elevations;
            return true;
        };
        EXPECT_EQ(ensure_service(sys), c.want) << c.what;
        EXPECT_EQ(installs, c.want == EnsureService::Installed ? 1 : 0) << c.what;
        EXPECT_EQ(elevations, c.want == EnsureService::ElevationStarted ? 1 : 0) << c.what;
    }
}
