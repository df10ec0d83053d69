// The Settings page: layout, hit testing, keys, the switches, the self-test, the status texts and
// the log tail, and that its painting stays inside the panel.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "gui/fake_text_backend.h"
#include "gui/pages/settings_page.h"
#include "gui/pages/settings_paint.h"

using namespace nimbalo;
using namespace nimbalo::gui;

namespace {

// Uses EXPECT_FLOAT_EQ, so each field is matched to within a few ULPs. The checks are non-fatal,
// so a bad rect reports all four fields, each tagged with `what`.
void expect_rect(const Rect& r, float x, float y, float w, float h, const char* what) {
    EXPECT_FLOAT_EQ(r.x, x) << what;
    EXPECT_FLOAT_EQ(r.y, y) << what;
    EXPECT_FLOAT_EQ(r.w, w) << what;
    EXPECT_FLOAT_EQ(r.h, h) << what;
}

// Builds a status snapshot with a fixed pid and session start. Only the request count, last_ms and
// the method and tool vary. last_error keeps its default, so the status tests set it themselves
// when they need it.
StatusSnapshot snapshot(uint64_t requests, uint64_t last_ms, std::string method = "tools/call", std::string tool = "search") {
    StatusSnapshot s;
    s.pid = 42;
    s.requests = requests;
    s.last_ms = last_ms;
    s.last_method = std::move(method);
    s.last_tool = std::move(tool);
    s.session_started = "2026-12-10 09:00:00";
    return s;
}

}  // namespace

TEST(SettingsLayout, NumbersAtOneHundredAndOneHundredFiftyPercent) {
    const auto L = settings_layout(page_metrics(window_geometry(1.0f)));
    // At 100 % the numbers chain like this. The rows are 52 high with a 6 gap (89 + 52 = 141, then
    // 147). The status card starts 9 below them (147 + 52 + 9 = 208). The buttons start 9 below
    // the card (208 + 96 + 9 = 313) and sit 8 apart (19 + 112 + 8 = 139, 139 + 96 + 8 = 243).
    expect_rect(L.back, 21, 24, 28, 28, "back");
    expect_rect(L.mcp_row, 19, 89, 764, 52, "mcp row");
    expect_rect(L.autostart_row, 19, 147, 764, 52, "autostart row");
    expect_rect(L.status_card, 19, 208, 764, 96, "status card");
    expect_rect(L.test_button, 19, 313, 112, 32, "test");
    expect_rect(L.open_log_button, 139, 313, 96, 32, "open log");
    expect_rect(L.copy_button, 243, 313, 116, 32, "copy");
    // The config card starts 14 below the buttons (313 + 32 + 14 = 359). The activity card starts
    // 12 below it (359 + 64 + 12 = 435).
    expect_rect(L.config_card, 19, 359, 764, 64, "config card");
    // footer_y = round(1 + 560 - 38) = 523; 523 - 12 - 435 = 76.
    expect_rect(L.activity, 19, 435, 764, 76, "activity");

    const auto L15 = settings_layout(page_metrics(window_geometry(1.5f)));
    // m = 2, separator round(2 + 111) = 113.
    expect_rect(L15.mcp_row, 29, 113 + 21, 1146, 78, "mcp row 150");
    // The copy button's offset from the row start, 243 - 19 = 224, becomes 336. Its size 116 x 32
    // becomes 174 x 48.
    expect_rect(L15.copy_button, 29 + 336, 113 + 357, 174, 48, "copy 150");
}

// Rects are half-open: a point hits when x is in [x, x + w) and y is in [y, y + h).
TEST(SettingsLayout, HitTestingInOrderWithHalfOpenEdges) {
    const auto L = settings_layout(page_metrics(window_geometry(1.0f)));
    // The back button's top-left corner (21, 24) is inside, while x = 49 = 21 + 28 is not.
    EXPECT_EQ(settings_hit(L, 21, 24), SettingsHit::Back);
    EXPECT_EQ(settings_hit(L, 49, 24), SettingsHit::None);  // right edge is outside
    EXPECT_EQ(settings_hit(L, 400, 100), SettingsHit::McpSwitch);
    // The MCP row ends at y = 89 + 52 = 141, and the autostart row starts at 147.
    EXPECT_EQ(settings_hit(L, 400, 141), SettingsHit::None);  // the gap between the rows
    EXPECT_EQ(settings_hit(L, 700, 160), SettingsHit::Autostart);
    EXPECT_EQ(settings_hit(L, 20, 320), SettingsHit::TestMcp);
    // x = 135 falls between the test button's end (19 + 112 = 131) and the open-log button's start
    // (139).
    EXPECT_EQ(settings_hit(L, 135, 320), SettingsHit::None);
    // y = 344 is the last row inside the buttons (313 + 32 = 345). x = 358 is the last column
    // inside the copy button (243 + 116 = 359).
    EXPECT_EQ(settings_hit(L, 140, 344), SettingsHit::OpenLog);
    EXPECT_EQ(settings_hit(L, 358, 313), SettingsHit::CopyConfig);
    EXPECT_EQ(settings_hit(L, 400, 250), SettingsHit::None);  // the status card is not clickable
}

// hover_to returns true only when the stored hover value actually changes. It stores the hit's
// numeric value, which for CopyConfig reads back as 5.
TEST(SettingsPage, HoverReportsOnlyChanges) {
    SettingsPage page;
    EXPECT_TRUE(page.hover_to(SettingsHit::CopyConfig));
    EXPECT_EQ(page.hover, 5);
    EXPECT_FALSE(page.hover_to(SettingsHit::CopyConfig));
    EXPECT_TRUE(page.hover_to(SettingsHit::None));
}

// A plain Backspace and a Ctrl with any other key do nothing and leave hover untouched. Escape and
// Ctrl+Backspace return Back, and Escape also resets hover to 0.
TEST(SettingsPage, KeysOnlyEscAndCtrlBackspaceLeave) {
    SettingsPage page;
    page.hover = 3;
    EXPECT_EQ(settings_key(page, PageKey::Other, false), SettingsCommand::None);
    EXPECT_EQ(settings_key(page, PageKey::Backspace, false), SettingsCommand::None);
    EXPECT_EQ(settings_key(page, PageKey::Other, true), SettingsCommand::None);
    EXPECT_EQ(page.hover, 3);
    EXPECT_EQ(settings_key(page, PageKey::Escape, false), SettingsCommand::Back);
    EXPECT_EQ(page.hover, 0);
    EXPECT_EQ(settings_key(page, PageKey::Backspace, true), SettingsCommand::Back);
}

// click hit-tests and then maps the target to a command for the window to carry out. Back clears
// hover, and the status card gives None.
TEST(SettingsPage, ClicksReturnWhatTheWindowCarriesOut) {
    const SettingsLayout L = settings_layout(page_metrics(window_geometry(1.0f)));
    SettingsPage page;
    page.hover = static_cast<uint8_t>(SettingsHit::Back);
    EXPECT_EQ(page.click(L, 21, 24), SettingsCommand::Back);
    EXPECT_EQ(page.hover, 0);
    EXPECT_EQ(page.click(L, 400, 100), SettingsCommand::FlipMcp);
    EXPECT_EQ(page.click(L, 700, 160), SettingsCommand::FlipAutostart);
    EXPECT_EQ(page.click(L, 140, 344), SettingsCommand::OpenLog);
    EXPECT_EQ(page.click(L, 358, 313), SettingsCommand::CopyConfig);
    EXPECT_EQ(page.click(L, 400, 250), SettingsCommand::None);
    page.result = SettingsResult{false, "old"};
    // Starting a self-test marks it as running and drops the previous result, so stale text is not
    // shown while it runs.
    EXPECT_EQ(page.click(L, 20, 320), SettingsCommand::TestMcp);
    EXPECT_TRUE(page.selftest_running);
    EXPECT_FALSE(page.result.has_value());
    EXPECT_EQ(page.click(L, 20, 320), SettingsCommand::None) << "one self-test at a time";
}

// begin_selftest returns true only when no test is running. So two presses queue exactly one job,
// and the next one is accepted only after selftest_finished.
TEST(SettingsPage, TestMcpTwiceSendsOneJobUntilTheResultArrives) {
    SettingsPage page;
    page.result = SettingsResult{false, "old"};
    int sent = 0;
    for (int i = 0; i < 2; ++i)
        if (page.begin_selftest()) ++sent;
    EXPECT_EQ(sent, 1);
    EXPECT_FALSE(page.result.has_value());
    EXPECT_EQ(status_lines(page, true)[0].text, "Status: enabled \xC2\xB7 testing the server\xE2\x80\xA6");
    page.selftest_finished(false, "MCP is disabled \xE2\x80\x94 switch it on first");
    EXPECT_FALSE(page.selftest_running);
    const auto line4 = status_lines(page, true)[3];
    EXPECT_EQ(line4.text, "\xE2\x9C\x95 MCP is disabled \xE2\x80\x94 switch it on first");
    EXPECT_FLOAT_EQ(line4.colour.r, palette::error.r);
    EXPECT_TRUE(page.begin_selftest());
    page.selftest_finished(true, "handshake ok");
    EXPECT_EQ(status_lines(page, true)[3].text, "\xE2\x9C\x93 handshake ok");
}

// switch_flipped takes the switch, the state it now holds and an optional error.
TEST(SettingsPage, SwitchOutcomes) {
    SettingsPage page;
    page.switches_read(true, false);
    page.selftest_running = true;
    // A failed flip carries the state the switch still has, here on, so the shown state does not
    // change and the error becomes the result.
    page.switch_flipped({Switch::Mcp, true, "cannot write settings: Access is denied."});
    EXPECT_TRUE(page.mcp_enabled);
    ASSERT_TRUE(page.result.has_value());
    EXPECT_EQ(status_lines(page, page.mcp_enabled)[3].text, "\xE2\x9C\x95 cannot write settings: Access is denied.");
    // A successful flip sets the state, clears an error result and ends a running self-test.
    page.switch_flipped({Switch::Mcp, false, std::nullopt});
    EXPECT_FALSE(page.mcp_enabled);
    EXPECT_FALSE(page.result.has_value());
    EXPECT_FALSE(page.selftest_running);

    page.switch_flipped({Switch::Autostart, false, "RegSetValueExW failed"});
    EXPECT_FALSE(page.autostart_enabled);
    EXPECT_EQ(page.result->text, "RegSetValueExW failed");
    page.switch_flipped({Switch::Autostart, true, std::nullopt});
    EXPECT_TRUE(page.autostart_enabled);
    EXPECT_FALSE(page.result.has_value());  // the error goes with the next successful change
    // A passing self-test result, unlike an error, survives a later successful flip.
    page.result = SettingsResult{true, "handshake ok"};
    page.switch_flipped({Switch::Autostart, false, std::nullopt});
    EXPECT_TRUE(page.result.has_value());  // a self-test outcome stays
    EXPECT_FALSE(page.autostart_enabled);
}

// The age is in milliseconds. Under 5000 it reads as just now. Below 90000 it is whole seconds
// (89999 gives 89 s). Below 5400000 it is whole minutes (90000 / 60000 gives 1). From there on it
// is whole hours (5400000 / 3600000 = 1.5, shown as 1).
TEST(SettingsStatus, ActivityAgeBoundaries) {
    struct Case {
        uint64_t age;
        const char* text;
    } cases[] = {
        {0, "last activity just now"},        {4999, "last activity just now"},     {5000, "last activity 5 s ago"},
        {89999, "last activity 89 s ago"},     {90000, "last activity 1 min ago"},   {5399999, "last activity 89 min ago"},
        {5400000, "last activity 1 h ago"},    {86400000, "last activity 24 h ago"},
    };
    for (const auto& c : cases) EXPECT_EQ(activity_text(c.age), c.text) << c.age;
    EXPECT_EQ(activity_text(std::nullopt), "no activity yet");
}

// reload takes the snapshot, the log text and the current time in ms. status_lines builds the four
// lines from these and the enabled flag.
TEST(SettingsStatus, LinesFromTheSnapshot) {
    SettingsPage page;
    page.log_path = "C:\\Users\\me\\AppData\\Local\\Nimbalo\\mcp.log";
    // No status file.
    page.reload(std::nullopt, std::nullopt, 1000000);
    auto lines = status_lines(page, true);
    EXPECT_EQ(lines[0].text, "Status: enabled \xC2\xB7 waiting for an MCP client");
    EXPECT_EQ(lines[1].text, "No MCP client has connected yet");
    EXPECT_EQ(lines[2].text,
              "Log: C:\\Users\\me\\AppData\\Local\\Nimbalo\\mcp.log  \xC2\xB7  rotates at 192 KB, keeps 3 files");
    EXPECT_EQ(lines[3].text, "Selftest not run yet \xE2\x80\x94 press \xE2\x80\x9CTest MCP\xE2\x80\x9D");

    // A session 95 s after its last write, 7 requests.
    page.reload(snapshot(7, 1000000), std::nullopt, 1095000);
    lines = status_lines(page, true);
    EXPECT_EQ(lines[0].text, "Status: enabled \xC2\xB7 last activity 1 min ago \xC2\xB7 7 requests this session");
    EXPECT_EQ(lines[1].text, "Last request: tools/call (search) \xC2\xB7 2026-12-10 09:00:00");

    // Disabled wins over an old session's file.
    EXPECT_EQ(status_lines(page, false)[0].text, "Status: disabled");

    // Started but no request yet; no tool; a last error.
    auto s = snapshot(0, 1000000, "initialize", "");
    s.last_error = "index unavailable";
    page.reload(s, std::nullopt, 1000000);
    lines = status_lines(page, true);
    EXPECT_EQ(lines[0].text, "Status: enabled \xC2\xB7 waiting for an MCP client");
    EXPECT_EQ(lines[1].text, "Last request: initialize \xC2\xB7 2026-12-10 09:00:00");
    EXPECT_EQ(lines[3].text, "Last error: index unavailable");
    // A clock behind last_ms reads as just now.
    page.reload(snapshot(1, 2000000), std::nullopt, 1000000);
    EXPECT_EQ(status_lines(page, true)[0].text, "Status: enabled \xC2\xB7 last activity just now \xC2\xB7 1 requests this session");
}

TEST(SettingsLog, LastFiveLinesInFileOrder) {
    std::string log;
    for (int i = 1; i <= 12; ++i) log += "line " + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    SettingsPage page;
    page.reload(std::nullopt, log, 0);
    ASSERT_EQ(page.log_tail.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(page.log_tail[i], "line " + std::to_string(8 + i));

    // An unterminated last line still counts. A trailing newline adds no empty line, but a blank
    // line inside the text does.
    EXPECT_EQ(last_lines("a\nb", 5), (std::vector<std::string>{"a", "b"}));  // a line still being written
    EXPECT_EQ(last_lines("", 5), std::vector<std::string>{});
    EXPECT_EQ(last_lines("\n\nx\n", 2), (std::vector<std::string>{"", "x"}));
    // The invalid byte is replaced rather than copied through.
    EXPECT_EQ(last_lines("bad \xFF byte\n", 5), (std::vector<std::string>{"bad \xEF\xBF\xBD byte"}));
    // A missing log clears the earlier tail instead of keeping it.
    page.reload(std::nullopt, std::nullopt, 0);  // unreadable log: no lines
    EXPECT_TRUE(page.log_tail.empty());
}

// Paints at 100 %, 150 % and 50 %. The hover value and the 300-character log lines exercise
// clipping.
TEST(SettingsPaint, DrawsInsideThePanelOnly) {
    for (float scale : {1.0f, 1.5f, 0.5f}) {
        const auto g = window_geometry(scale);
        TextEngine text(std::make_unique<nimbalo::gui::testing::FakeTextBackend>(g.width, g.height, scale));
        Canvas c(g.width, g.height);
        SettingsPage page;
        page.config_fragment = "\"nimbalo\": { \"command\": \"C:\\\\nimbalo.exe\", \"args\": [\"mcp\"] }";
        for (int i = 0; i < 5; ++i) page.log_tail.push_back(std::string(300, 'x'));
        page.hover = 3;
        paint_settings(c, text, g, page, true, false);
        size_t inked = 0;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                if (c.at(x, y) == 0) continue;
                ++inked;
                // Every non-zero pixel must lie in the panel's columns, [margin, margin +
                // panel_width).
                EXPECT_TRUE(x >= g.margin && x < g.margin + g.panel_width) << x;
            }
        // Asking for more than 1000 inked pixels makes a blank canvas fail.
        EXPECT_GT(inked, 1000u);
        // The log lines that end above the footer hairline are drawn; none crosses into the
        // footer band (the fifth would sit on the footer's texts).
        const auto pm = page_metrics(g);
        const auto L = settings_layout(pm);
        for (int line = 0; line < 5; ++line) {
            // The start row of each log line is activity.y + (30 + 17 * line) * scale, and the
            // test samples a strip from 4 to 60 scaled pixels into the card.
            const float yf = L.activity.y + (30 + 17 * static_cast<float>(line)) * scale;
            const int y = static_cast<int>(yf);
            int ink = 0;
            for (int x = static_cast<int>(L.activity.x + 4 * scale); x < static_cast<int>(L.activity.x + 60 * scale); ++x)
                ink += c.at(x, y) != 0;
            // A line must be drawn exactly when half a 10-point line height below its start still
            // lies at or above footer_y; otherwise that strip must stay empty.
            if (yf + 0.5f * text.line_height(10) <= pm.footer_y)
                EXPECT_GT(ink, 0) << scale << " line " << line;
            else
                EXPECT_EQ(ink, 0) << scale << " line " << line;
        }
    }
}
