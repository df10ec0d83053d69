// The Update page on Windows: the administrator test, the elevated `update apply`, the restart
// into the new build. The flow and the drawing are the page's own (gui/pages/update_page.h,
// update_paint.h).
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "gui/window/markers.h"
#include "gui/window/win32/launcher_app.h"
#include "gui/window/win32/pages_win32.h"
#include "gui/pages/update_paint.h"
#include "platform/console.h"
#include "platform/debug_log.h"
#include "platform/file_info.h"
#include "platform/program_paths.h"
#include "platform/service_manager.h"
#include "platform/system.h"
#include "platform/win32/win32_util.h"
#include "setup/install.h"
#include "userdata/activity_log.h"

namespace nimbalo::gui {

namespace {

// Gathers the callbacks the update flow uses to reach the launcher and the platform. The lambdas
// for send_job, repaint_now and end_launcher hold app by reference, so no copy of the result may
// outlive app.
UpdateSystem update_system(LauncherApp& app) {
    UpdateSystem sys;
    sys.send_job = [&app](WorkerJob job) { return app.send_job(std::move(job)); };
    sys.has_admin_rights = [] { return has_admin_rights(); };
    sys.update_target = [] {
        const std::string installed = installed_exe();
        // update_target is given three facts: the installed exe's path, whether a file exists
        // there, and the path of the running exe.
        return update_target(installed, platform::file_info(installed).has_value(), platform::executable_path());
    };
    sys.running_exe = [] { return platform::executable_path(); };
    sys.repaint_now = [&app] { repaint(app); };
    sys.start_elevated = [](const std::string& exe, const std::string& params) {
        return platform::start_elevated(exe, params);
    };
    sys.release_single_instance = [] { platform::release_single_instance(); };
    sys.open_target = [](const std::string& exe) {
        const HINSTANCE r = ShellExecuteW(nullptr, L"open", platform::win32::widen(exe).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        // ShellExecuteW reports success with a value above 32; 32 and below are error codes.
        return reinterpret_cast<INT_PTR>(r) > 32;
    };
    sys.log_line = [](std::string_view line) { log_line(line); };
    sys.debug_log = [](std::string_view line) { platform::debug_log(std::string(line)); };
    // This only sets a flag. update_ends_launcher reads it on a later check and destroys the
    // window then.
    sys.end_launcher = [&app] { app.end_requested = true; };
    return sys;
}

}  // namespace

// Logs a marker when an update is found, then hands every event to the page's flow. Only NotMine
// returns false, so the caller can route the event elsewhere. Announced and Failed also update the
// shared launcher state; Changed needs nothing more.
bool apply_update_event(LauncherApp& app, const WorkerEvent& e) {
    if (const auto* found = std::get_if<event::UpdateAvailable>(&e))
        platform::debug_log(marker::update_found(found->manifest.version));
    UpdateSystem sys = update_system(app);
    switch (app.update.apply(e, sys, platform::tick_count_ms())) {
        case UpdateTurn::NotMine: return false;
        case UpdateTurn::Announced: app.state.update_announced(); break;
        case UpdateTurn::Failed: app.state.update_failed(); break;
        case UpdateTurn::Changed: break;
    }
    return true;
}

// A due restart hands off through restart and never returns, because ExitProcess ends the process.
// Otherwise a pending end_requested destroys the window and returns true; with neither, it returns
// false.
bool update_ends_launcher(LauncherApp& app, uint64_t now) {
    if (app.update.restart_due(now)) {
        UpdateSystem sys = update_system(app);
        app.update.restart(sys);
        DestroyWindow(app.window);  // removes the tray icon and the hotkey; app is gone
        ExitProcess(0);
    }
    if (!app.end_requested) return false;
    DestroyWindow(app.window);  // the elevated update takes over; the message loop ends
    return true;
}

// update_key_hides decides from three inputs: whether the key is Escape, whether the panel is
// visible and whether it is already hiding.
void update_key_down(LauncherApp& app, WPARAM key) {
    if (update_key_hides(key == VK_ESCAPE, app.state.visible(), app.state.hiding())) begin_hide(app);
}

void paint_update_view(LauncherApp& app) { paint_update(app.frame, *app.text, app.geometry, app.update); }

}  // namespace nimbalo::gui
