// The Update page: when checks are asked for, how the update events move the page, the
// administrator test and the elevated apply, the restart timing, and the texts and bar it draws.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/fake_text_backend.h"
#include "gui/window/launcher_state.h"
#include "gui/pages/update_page.h"
#include "gui/pages/update_paint.h"

using namespace nimbalo;
using namespace nimbalo::gui;

namespace {

// Sixty-four characters, the length of a hex SHA-256 digest; it travels from the announcement into
// the download job and then into the elevated command line after "--sha256=".
const std::string kSha(64, 'a');

// Records each hook call that UpdatePage makes through UpdateSystem. The admin, elevation_starts,
// send_ok and open_ok flags let a test choose each outcome, and the counters show how often
// repaint, release and end were asked for.
struct FakeUpdateSystem {
    std::vector<WorkerJob> jobs;
    std::vector<std::string> activity, debug, elevations;
    bool admin = false, elevation_starts = true, send_ok = true, open_ok = true;
    int repaints = 0, releases = 0, ended = 0;
    std::vector<std::string> opened;
    UpdateSystem sys;

    FakeUpdateSystem() {
        // A job is kept only when send_ok is true, and the same flag is returned, so a refused
        // send leaves jobs unchanged.
        sys.send_job = [this](WorkerJob j) {
            if (send_ok) jobs.push_back(std::move(j));
            return send_ok;
        };
        sys.has_admin_rights = [this] { return admin; };
        // The install path and the per-user running path differ, so a test can tell which one the
        // page passed where: the running path is the program to elevate and the install path is
        // the destination.
        sys.update_target = [] { return std::string("C:\\Program Files\\Nimbalo\\nimbalo.exe"); };
        sys.running_exe = [] { return std::optional<std::string>("C:\\Users\\me\\nimbalo.exe"); };
        sys.repaint_now = [this] { ++repaints; };
        // Joining the executable and the parameters with " | " lets a single string comparison
        // check both.
        sys.start_elevated = [this](const std::string& exe, const std::string& params) {
            elevations.push_back(exe + " | " + params);
            return elevation_starts;
        };
        sys.release_single_instance = [this] { ++releases; };
        sys.open_target = [this](const std::string& exe) {
            opened.push_back(exe);
            return open_ok;
        };
        // log_line collects the "update: ..." activity lines and debug_log collects lines such as
        // "update found: 0.6.0", so tests can check each log on its own.
        sys.log_line = [this](std::string_view l) { activity.emplace_back(l); };
        sys.debug_log = [this](std::string_view l) { debug.emplace_back(l); };
        sys.end_launcher = [this] { ++ended; };
    }
};

// What the window layer does with an event: the page applies it, the launcher's state follows the
// turn it reports (update_win32.cpp). False when the event is not an update event.
bool apply(UpdatePage& page, const WorkerEvent& e, LauncherState& state, UpdateSystem& sys, uint64_t now) {
    // The page decides the turn and LauncherState only follows it: Announced switches the view to
    // Update, Failed stops further checks, and Changed only redraws.
    switch (page.apply(e, sys, now)) {
        case UpdateTurn::NotMine: return false;
        case UpdateTurn::Announced: state.update_announced(); break;
        case UpdateTurn::Failed: state.update_failed(); break;
        case UpdateTurn::Changed: break;
    }
    return true;
}

// With empty notes the page shows "starting the download"; otherwise it shows the notes
// themselves.
event::UpdateAvailable announcement(std::string notes = "") {
    event::UpdateAvailable a;
    a.manifest.version = "0.6.0";
    a.manifest.url = "https://example.test/download/nimbalo.exe";
    a.manifest.sha256 = kSha;
    a.manifest.notes = std::move(notes);
    return a;
}

}  // namespace

TEST(UpdateFlow, AnnouncementSwitchesToTheUpdateViewAndAsksForTheDownload) {
    FakeUpdateSystem f;
    LauncherState state(0);
    UpdatePage page;
    ASSERT_TRUE(apply(page, announcement(), state, f.sys, 10));
    EXPECT_EQ(state.view(), View::Update);
    EXPECT_EQ(page.stage, kStageDownloading);
    EXPECT_EQ(page.text, "starting the download");
    EXPECT_EQ(f.debug, std::vector<std::string>{"update found: 0.6.0"});
    ASSERT_EQ(f.jobs.size(), 1u);
    const auto* d = std::get_if<job::DownloadUpdate>(&f.jobs[0]);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->url, "https://example.test/download/nimbalo.exe");
    EXPECT_EQ(d->sha256, kSha);

    UpdatePage noted;
    (void)apply(noted, announcement("faster search"), state, f.sys, 10);
    EXPECT_EQ(noted.text, "faster search");
    (void)apply(noted, event::UpdateProgress{2, 0.5f, "verifying the checksum"}, state, f.sys, 20);
    EXPECT_EQ(noted.stage, kStageVerifying);
    EXPECT_EQ(noted.text, "verifying the checksum");

    // A failed send leaves the page as it is.
    f.send_ok = false;
    UpdatePage lost;
    (void)apply(lost, announcement(), state, f.sys, 10);
    EXPECT_EQ(lost.stage, kStageDownloading);
    // SelfTestFinished is no update event, so page.apply returns NotMine, the helper returns false
    // and the state is not touched.
    EXPECT_FALSE(apply(page, event::SelfTestFinished{true, "ok"}, state, f.sys, 10));  // not ours
}

TEST(UpdateFlow, ReadyWithAdministratorRightsAppliesThroughTheWorker) {
    FakeUpdateSystem f;
    // With rights, the apply goes to the worker as a second job (ApplyUpdate carrying the build
    // and update_target), no elevation is started and the launcher keeps running.
    f.admin = true;
    LauncherState state(0);
    UpdatePage page;
    (void)apply(page, announcement(), state, f.sys, 0);
    (void)apply(page, event::UpdateReady{"C:\\Users\\me\\AppData\\Local\\Nimbalo\\update\\nimbalo.new.exe"}, state, f.sys, 5);
    EXPECT_EQ(page.stage, kStageInstalling);
    EXPECT_EQ(page.text, "installing the new build");
    ASSERT_EQ(f.jobs.size(), 2u);
    const auto* a = std::get_if<job::ApplyUpdate>(&f.jobs[1]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->build, "C:\\Users\\me\\AppData\\Local\\Nimbalo\\update\\nimbalo.new.exe");
    EXPECT_EQ(a->target, "C:\\Program Files\\Nimbalo\\nimbalo.exe");
    EXPECT_TRUE(f.elevations.empty());
    EXPECT_EQ(f.ended, 0);
}

TEST(UpdateFlow, ReadyWithoutRightsStartsTheElevatedApplyWithTheDigest) {
    FakeUpdateSystem f;
    LauncherState state(0);
    UpdatePage page;
    (void)apply(page, announcement(), state, f.sys, 0);
    // This replaced hook checks the order: at the moment of the repaint the approval text is set
    // but start_elevated has not yet been called, so the text is drawn before the system prompt
    // can cover it.
    f.sys.repaint_now = [&] {
        ++f.repaints;
        EXPECT_EQ(page.text, "waiting for administrator approval");  // shown before the prompt
        EXPECT_TRUE(f.elevations.empty());
    };
    (void)apply(page, event::UpdateReady{"C:\\t\\nimbalo.new.exe"}, state, f.sys, 5);
    EXPECT_EQ(f.repaints, 1);
    ASSERT_EQ(f.elevations.size(), 1u);
    EXPECT_EQ(f.elevations[0], "C:\\Users\\me\\nimbalo.exe | update apply \"C:\\t\\nimbalo.new.exe\" "
                               "\"C:\\Program Files\\Nimbalo\\nimbalo.exe\" --sha256=" + kSha);
    EXPECT_EQ(f.ended, 1);
    EXPECT_TRUE(f.activity.empty());
    // With an empty digest the --sha256 option is left out, leaving only the two quoted paths.
    EXPECT_EQ(elevated_apply_parameters("b.exe", "t.exe", ""), "update apply \"b.exe\" \"t.exe\"");
}

TEST(UpdateFlow, RefusedElevationKeepsTheLauncherOnTheFailurePage) {
    FakeUpdateSystem f;
    // start_elevated returns false here, so the page fails with "elevation was refused", logs one
    // activity line, repaints twice (before the prompt and for the failure) and does not end the
    // launcher.
    f.elevation_starts = false;
    LauncherState state(0);
    UpdatePage page;
    (void)apply(page, announcement(), state, f.sys, 0);
    (void)apply(page, event::UpdateReady{"C:\\t\\nimbalo.new.exe"}, state, f.sys, 5);
    EXPECT_EQ(f.ended, 0);
    EXPECT_EQ(page.stage, kStageFailed);
    EXPECT_EQ(page.error, "elevation was refused");
    EXPECT_EQ(f.activity, std::vector<std::string>{"update: elevation was refused"});
    EXPECT_EQ(f.repaints, 2);
    // As after any failure: no more checks this session, even much later.
    state.show(10000000);
    EXPECT_FALSE(state.update_check_due(10000000));
    // Without a running executable path there is nothing to elevate: refused as well.
    FakeUpdateSystem g;
    // The page fails without calling start_elevated, and it reports Failed, so st2 stops updates.
    // This page gets UpdateReady with no announcement before it.
    g.sys.running_exe = [] { return std::optional<std::string>(); };
    UpdatePage other;
    LauncherState st2(0);
    (void)apply(other, event::UpdateReady{"b"}, st2, g.sys, 5);
    EXPECT_EQ(other.stage, kStageFailed);
    EXPECT_TRUE(st2.updates_stopped());
    EXPECT_TRUE(g.elevations.empty());
}

TEST(UpdateFlow, FailureIsLoggedAndANewAnnouncementClearsIt) {
    FakeUpdateSystem f;
    LauncherState state(0);
    UpdatePage page;
    (void)apply(page, announcement(), state, f.sys, 0);
    (void)apply(page, event::UpdateFailed{"checksum mismatch"}, state, f.sys, 5);
    EXPECT_EQ(page.stage, kStageFailed);
    EXPECT_EQ(page.error, "checksum mismatch");
    EXPECT_TRUE(state.updates_stopped());
    EXPECT_EQ(f.activity, std::vector<std::string>{"update: failed: checksum mismatch"});
    EXPECT_EQ(state.view(), View::Update);  // the view is not changed
    (void)apply(page, announcement(), state, f.sys, 6);
    EXPECT_FALSE(page.error.has_value());
    EXPECT_FALSE(state.updates_stopped());
    EXPECT_EQ(page.stage, kStageDownloading);
}

TEST(UpdateFlow, RestartExactly1100MsAfterInstalledAndOnlyOnce) {
    FakeUpdateSystem f;
    f.admin = true;
    LauncherState state(0);
    UpdatePage page;
    (void)apply(page, announcement(), state, f.sys, 0);
    (void)apply(page, event::UpdateReady{"b"}, state, f.sys, 100);
    (void)apply(page, event::UpdateInstalled{}, state, f.sys, 5000);
    EXPECT_EQ(page.stage, kStageInstalled);
    EXPECT_EQ(page.text, "the new version is starting");
    EXPECT_FALSE(page.restart_due(6099));
    EXPECT_TRUE(page.restart_due(6100));
    // The restart releases the single-instance hold, opens the install target, logs the result and
    // ends the launcher; afterwards restart_due stays false.
    page.restart(f.sys);
    EXPECT_EQ(f.releases, 1);
    EXPECT_EQ(f.opened, std::vector<std::string>{"C:\\Program Files\\Nimbalo\\nimbalo.exe"});
    EXPECT_EQ(f.activity.back(), "update: relaunch started=true");
    EXPECT_EQ(f.ended, 1);
    EXPECT_FALSE(page.restart_due(100000));  // the deadline is spent

    // Opening fails, yet the launcher still ends, and "started=false" is logged. p2 gets
    // UpdateInstalled with no earlier events, and restart still runs.
    FakeUpdateSystem g;
    g.open_ok = false;
    UpdatePage p2;
    (void)apply(p2, event::UpdateInstalled{}, state, g.sys, 0);
    p2.restart(g.sys);
    EXPECT_EQ(g.activity.back(), "update: relaunch started=false");
    EXPECT_EQ(g.ended, 1);
}

TEST(UpdateChecks, TimingOfShowAndTick) {
    LauncherState state(0);
    // The first show checks unless the machine has been up less than 5 minutes.
    state.show(200000);
    EXPECT_FALSE(state.update_check_due(200000));
    state.show(300000);
    EXPECT_TRUE(state.update_check_due(300000));
    state.hidden();
    state.show(599999);  // within 300,000 ms of the last check
    EXPECT_FALSE(state.update_check_due(599999));
    // 600000 − 300000 is exactly 300,000 ms, so a gap equal to five minutes is due.
    state.show(600000);
    EXPECT_TRUE(state.update_check_due(600000));
    // While shown: every 30 minutes, never on the Update view.
    auto t = state.tick(600000 + 1800000);
    EXPECT_FALSE(t.check_update);
    // The last check was at 600000, so 1,800,000 ms later is not yet due and one millisecond more
    // is: the tick interval must be exceeded.
    t = state.tick(600000 + 1800001);
    EXPECT_TRUE(t.check_update);
    // The announcement switches to the Update view; from then on neither the tick nor
    // update_check_due asks for a check, whatever the time.
    state.update_announced();
    EXPECT_FALSE(state.tick(600000 + 1800001 + 1800001).check_update);
    EXPECT_FALSE(state.update_check_due(99999999));
}

TEST(UpdateTexts, AmountBarAndTarget) {
    // Stages 1 and 2 print a rounded percentage, clamped to 100 (0.426 → 43 %, 1.7 → 100 %);
    // stages 3 and 4 print "installing" whatever the progress.
    EXPECT_EQ(update_amount_text(1, 0.426f), "43%");
    EXPECT_EQ(update_amount_text(1, 0.0f), "0%");
    EXPECT_EQ(update_amount_text(2, 1.7f), "100%");
    EXPECT_EQ(update_amount_text(3, 0.2f), "installing");
    EXPECT_EQ(update_amount_text(4, 1.0f), "installing");
    const float b = update_bar_width(1.0f, 800);
    EXPECT_FLOAT_EQ(b, 368);  // 0.46 P: from x 217 to 585
    // At width 400 the 0.46 share would be 184, yet 240 is expected, the same as for a NaN width.
    EXPECT_FLOAT_EQ(update_bar_width(1.0f, 400), 240);
    EXPECT_FLOAT_EQ(update_bar_width(1.0f, std::nanf("")), 240);
    // Progress is clamped to the bar. At zero a stub of 4 px times the scale remains (1.5 → 6), a
    // NaN gives the stub, stage 3 fills the bar, and 0.5 gives 368 / 2 = 184.
    EXPECT_FLOAT_EQ(update_fill_width(1, 1.5f, b, 1), b);
    EXPECT_FLOAT_EQ(update_fill_width(1, 0.0f, b, 1.5f), 6);
    EXPECT_FLOAT_EQ(update_fill_width(1, std::nanf(""), b, 1), 4);
    EXPECT_FLOAT_EQ(update_fill_width(3, 0.1f, b, 1), b);
    EXPECT_FLOAT_EQ(update_fill_width(1, 0.5f, b, 1), 184);

    // With administrator rights the install path is the target; without them it is the running
    // executable, or the bare "nimbalo.exe" when that is unknown.
    EXPECT_EQ(update_target("C:\\PF\\nimbalo.exe", true, "C:\\me\\nimbalo.exe"), "C:\\PF\\nimbalo.exe");
    EXPECT_EQ(update_target("C:\\PF\\nimbalo.exe", false, "C:\\me\\nimbalo.exe"), "C:\\me\\nimbalo.exe");
    EXPECT_EQ(update_target("C:\\PF\\nimbalo.exe", false, std::nullopt), "nimbalo.exe");
}

TEST(UpdateKeys, EscHidesOnlyAVisiblePanelThatIsNotHiding) {
    LauncherState state(0);
    // The arguments are the key test, visibility and hiding. A launcher that was never shown is
    // not visible, so the key does nothing.
    EXPECT_FALSE(update_key_hides(true, state.visible(), state.hiding()));
    state.show(1000);
    EXPECT_TRUE(update_key_hides(true, state.visible(), state.hiding()));
    EXPECT_FALSE(update_key_hides(false, state.visible(), state.hiding()));
    (void)state.begin_hide(1200);
    EXPECT_FALSE(update_key_hides(true, state.visible(), state.hiding()));
}

TEST(UpdatePaint, BarStubAndFullBarPixels) {
    const auto g = window_geometry(1.0f);
    auto paint = [&](uint8_t stage, float progress) {
        // Each paint builds its own fake text backend and canvas at the window size for scale 1,
        // so one result never leaks into the next.
        TextEngine text(std::make_unique<nimbalo::gui::testing::FakeTextBackend>(g.width, g.height, 1.0f));
        Canvas c(g.width, g.height);
        UpdatePage page;
        page.version = "0.6.0";
        page.stage = stage;
        page.progress = progress;
        page.text = "downloading";
        paint_update(c, text, g, page);
        return c;
    };
    // Bar at y 338..343, x 217..585.
    const Canvas zero = paint(1, 0.0f);
    // x 219 lies inside the 4 px stub that starts at x 217, and x 300 lies on the empty track,
    // where white has equal red and blue.
    EXPECT_GT(pixel_blue(zero.at(219, 340)), pixel_red(zero.at(219, 340)));  // the 4 px accent stub
    EXPECT_EQ(pixel_blue(zero.at(300, 340)), pixel_red(zero.at(300, 340)));  // the white track
    const Canvas full = paint(1, 3.0f);
    EXPECT_GT(pixel_blue(full.at(580, 340)), pixel_red(full.at(580, 340)));
    // Progress 3.0 is clamped, so the fill reaches x 580 but x 590, past the track's end at 585,
    // stays transparent.
    EXPECT_EQ(full.at(590, 340), 0u);  // never beyond the track
    const Canvas installing = paint(3, 0.1f);
    EXPECT_GT(pixel_blue(installing.at(580, 340)), pixel_red(installing.at(580, 340)));
    const Canvas failed = paint(5, 0.5f);
    EXPECT_EQ(failed.at(300, 340), 0u);  // no bar on the failure page
}
