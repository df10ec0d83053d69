/*
 * Moves the update page through its stages as worker events arrive, and carries out the launcher
 * steps that follow from them: starting the download, applying the build directly or through an
 * elevated process, and the delayed restart. apply sends each event to available, ready or failed,
 * and failed_now_ tells it whether this event ended in failure. Every contact with the machine
 * goes through the UpdateSystem callbacks. The free functions work out the relaunch target, the
 * elevated command line, and the progress text and bar width that the painter uses.
 */
#include "gui/pages/update_page.h"

#include <cmath>
#include <cstdio>

namespace nimbalo::gui {

namespace {
void send(UpdateSystem& sys, WorkerJob job) { (void)sys.send_job(std::move(job)); }  // a failed send: the page stays
}  // namespace

UpdateTurn UpdatePage::apply(const WorkerEvent& e, UpdateSystem& sys, uint64_t now) {
    // Reset on every event, so that only a failure raised while handling this event returns
    // Failed; ready() can also set it when elevation is refused.
    failed_now_ = false;
    if (const auto* a = std::get_if<event::UpdateAvailable>(&e)) {
        available(a->manifest, sys);
        return UpdateTurn::Announced;
    } else if (const auto* p = std::get_if<event::UpdateProgress>(&e)) {
        stage = p->stage;
        progress = p->fraction;
        text = p->text;
    } else if (const auto* r = std::get_if<event::UpdateReady>(&e)) {
        ready(r->build, sys);
    } else if (std::holds_alternative<event::UpdateInstalled>(e)) {
        stage = kStageInstalled;
        progress = 1;
        text = "the new version is starting";
        // restart_due() becomes true once now reaches this deadline, and restart() clears it.
        restart_deadline = now + kRestartDelayMs;
    } else if (const auto* f = std::get_if<event::UpdateFailed>(&e)) {
        sys.log_line("update: failed: " + f->message);
        failed(f->message);
    } else {
        return UpdateTurn::NotMine;
    }
    return failed_now_ ? UpdateTurn::Failed : UpdateTurn::Changed;
}

void UpdatePage::available(const update::UpdateManifest& m, UpdateSystem& sys) {
    sys.debug_log("update found: " + m.version);
    version = m.version;
    url = m.url;
    sha256 = m.sha256;
    error.reset();
    stage = kStageDownloading;
    progress = 0;
    // When the manifest has release notes, they replace the generic status line while the download
    // runs.
    text = m.notes.empty() ? "starting the download" : m.notes;
    send(sys, job::DownloadUpdate{url, sha256});
}

void UpdatePage::ready(const std::string& build, UpdateSystem& sys) {
    stage = kStageInstalling;
    progress = 1;
    text = "installing the new build";
    // Kept on the page so that restart() relaunches the same file that was installed.
    target = sys.update_target();
    if (sys.has_admin_rights()) {
        send(sys, job::ApplyUpdate{build, target});
        return;
    }
    text = "waiting for administrator approval";
    sys.repaint_now();  // seen while the elevation prompt is up
    const auto exe = sys.running_exe();
    // A missing running executable is handled like a refused prompt: both fall through to the
    // failure below.
    if (exe && sys.start_elevated(*exe, elevated_apply_parameters(build, target, sha256))) {
        sys.end_launcher();  // the elevated `update apply` takes over and starts the new build
        return;
    }
    sys.log_line("update: elevation was refused");
    failed("elevation was refused");
    sys.repaint_now();
}

void UpdatePage::failed(std::string message) {
    stage = kStageFailed;
    error = std::move(message);
    failed_now_ = true;  // the caller stops further checks this session
}

void UpdatePage::restart(UpdateSystem& sys) {
    restart_deadline = 0;
    sys.repaint_now();
    sys.release_single_instance();
    // An empty target means no ready event was handled, so the target is worked out again.
    const bool started = sys.open_target(target.empty() ? sys.update_target() : target);
    sys.log_line(std::string("update: relaunch started=") + (started ? "true" : "false"));
    sys.end_launcher();
}

std::string update_target(const std::string& installed_exe, bool installed_readable,
                          const std::optional<std::string>& running_exe) {
    if (installed_readable) return installed_exe;
    if (running_exe && !running_exe->empty()) return *running_exe;
    return "nimbalo.exe";
}

std::string elevated_apply_parameters(const std::string& build, const std::string& target, const std::string& sha256) {
    // Example: build b.exe, target n.exe and digest abc give update apply "b.exe" "n.exe"
    // --sha256=abc.
    std::string params = "update apply \"" + build + "\" \"" + target + "\"";
    if (!sha256.empty()) params += " --sha256=" + sha256;  // a manifest without a digest asks for no check
    return params;
}

std::string update_amount_text(uint8_t stage, float progress) {
    if (stage == kStageInstalling || stage == kStageInstalled) return "installing";
    float pct = progress * 100;
    if (!(pct >= 0)) pct = 0;  // NaN too
    if (pct > 100) pct = 100;
    char buf[16];
    // %.0f rounds, so a progress of 0.996 shows as 100%; 16 bytes hold the longest result, 100%
    // plus the terminator.
    std::snprintf(buf, sizeof buf, "%.0f%%", static_cast<double>(pct));
    return buf;
}

float update_fill_width(uint8_t stage, float progress, float b, float s) {
    float f = (stage == kStageInstalling || stage == kStageInstalled) ? 1.0f : progress;
    if (std::isnan(f)) f = 0;
    f = std::fmin(std::fmax(f, 0.0f), 1.0f);
    const float w = f * b;
    // The 4 s stub keeps a sliver of fill visible at 0 %; with b = 300 and progress 0.5 the fill
    // is 150 wide.
    return std::isnan(w) ? 4 * s : std::fmax(4 * s, w);
}

bool update_key_hides(bool escape, bool visible, bool hiding) { return escape && visible && !hiding; }

}  // namespace nimbalo::gui
