// The launcher's start-up on Windows: the service check, the process settings, the window and its
// state, the first drawing off screen, then the message loop. The window procedure and the tick
// are in launcher_win32.cpp.
#include <windows.h>
#include <objbase.h>

#include <memory>
#include <string>
#include <thread>

#include "client/service_request.h"
#include "common/unicode.h"
#include "gui/window/ensure_service.h"
#include "gui/pixels/geometry.h"
#include "gui/window/launcher.h"
#include "gui/window/markers.h"
#include "gui/window/win32/launcher_app.h"
#include "gui/window/win32/pages_win32.h"
#include "gui/window/win32/search_win32.h"
#include "gui/gdi/gdiplus_text.h"
#include "gui/gdi/present_surface.h"
#include "gui/worker/worker.h"
#include "platform/debug_log.h"
#include "platform/file_io.h"
#include "platform/net.h"
#include "platform/program_paths.h"
#include "platform/service_manager.h"
#include "platform/system.h"
#include "setup/autostart.h"
#include "setup/desktop_shortcut.h"
#include "setup/install.h"
#include "update/apply.h"
#include "userdata/settings.h"

namespace nimbalo::gui {

using platform::debug_log;

// Deletes the file at the fallback path derived from the running executable. The result is
// ignored, so a missing file changes nothing.
void remove_leftover_build() {
    if (const auto self = platform::executable_path()) (void)platform::remove_file(update::fallback_path(*self));
}

namespace {

// Full paths compared after to_lower_full, so a difference in case alone still counts as the
// installed copy. False when the executable's own path is unknown.
bool is_installed_copy() {
    const auto self = platform::executable_path();
    return self && to_lower_full(*self) == to_lower_full(installed_exe());
}

void repair_shortcut_thread() {
    // Detached so that the shortcut repair never delays start-up; nothing joins or waits for it.
    std::thread([] { repair_desktop_shortcut(system_shortcut()); }).detach();
}

EnsureServiceSystem system_ensure_service() {
    EnsureServiceSystem s;
    s.is_installed_copy = [] { return is_installed_copy(); };
    s.service_answers = [] {
        platform::net_startup();
        return platform::connect_tcp("127.0.0.1", client::service_port(), 180).ok();
    };
    s.service_running_or_starting = [] { return platform::service_running_or_starting(kServiceName); };
    s.has_admin_rights = [] { return has_admin_rights(); };
    s.install_in_process = [] { return install_service(real_install_system(), program_folder(), installed_exe()); };
    s.start_elevated_install = [] {
        const auto self = platform::executable_path();
        return self && platform::start_elevated(*self, "install");
    };
    return s;
}

}  // namespace

// A tray start skips the service check and the first show, and sends RefreshStatus to the worker
// instead.
Status run_launcher(bool tray_start) {
    // The shell calls below (tray, ShellExecuteW, known folders) want COM on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (!tray_start) {
        static const char* const outcomes[] = {"nothing to do", "installed", "install failed", "elevated installer started",
                                               "elevation refused"};
        const EnsureService outcome = ensure_service(system_ensure_service());
        // Indexed by the EnsureService value, so the strings must follow the enum's order.
        debug_log(std::string("service check: ") + outcomes[int(outcome)]);
        debug_log(marker::service_check(outcome));
    }
    remove_leftover_build();
    using SetContext = BOOL(WINAPI*)(HANDLE);
    // Looked up at run time; where user32 lacks the function, the process keeps its default DPI
    // awareness.
    if (auto f = reinterpret_cast<SetContext>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext"))))
        f(reinterpret_cast<HANDLE>(-4));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    request_dark_menus(nullptr);
    debug_log("dark menus requested");

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    // CS_DBLCLKS is required for the window to receive double-click messages at all.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"Nimbalo.Launcher";
    if (!RegisterClassW(&wc)) return fail("RegisterClassW failed");
    // A layered, topmost popup that has WS_EX_TOOLWINDOW, so it gets no taskbar button.
    const HWND window = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"Nimbalo.Launcher", L"Nimbalo",
                                        WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, instance, nullptr);
    if (!window) return fail(platform::last_system_error_text());

    auto app = std::make_unique<LauncherApp>();
    app->window = window;
    using GetDpi = UINT(WINAPI*)(HWND);
    const auto get_dpi = reinterpret_cast<GetDpi>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    // GetDpiForWindow is also looked up at run time; when it is missing, 0 goes to scale_for_dpi,
    // which decides the scale.
    app->geometry = window_geometry(scale_for_dpi(get_dpi ? get_dpi(window) : 0));
    const int w = app->geometry.width, h = app->geometry.height;
    // Every canvas matches the window's pixel size taken from the geometry.
    app->frame = Canvas(w, h);
    app->animation_frame = Canvas(w, h);
    app->hide_snapshot = Canvas(w, h);
    app->glass_background = Canvas(w, h);
    auto surface = PresentSurface::create(w, h);
    auto backend = make_gdiplus_text_backend(w, h, app->geometry.scale);
    // On either failure the window is destroyed and start-up fails; app is still owned by the
    // unique_ptr at that point, so it is freed.
    if (!surface || !backend) {
        DestroyWindow(window);
        return fail("GDI+ text engine unavailable");
    }
    app->surface = std::make_unique<PresentSurface>(std::move(*surface));
    app->text = std::make_unique<TextEngine>(std::move(*backend));
    app->state = LauncherState(platform::tick_count_ms());
    const SwitchSystem switches = system_switches();
    app->settings.switches_read(switch_on(switches, Switch::Mcp), switch_on(switches, Switch::Autostart));
    app->jobs = std::make_shared<Channel<WorkerJob>>();
    app->events = std::make_shared<Channel<WorkerEvent>>();
    // The worker and the app share both channels: jobs go one way and events the other.
    start_worker(app->jobs, app->events, system_worker_deps());
    LauncherApp& a = *app;
    // GDI+ loads its fonts on the first drawing: done here, off screen, the first show's paint
    // finds them (and the idle page's texts) ready instead of taking some 30 ms.
    draw_view(a);
    search_warm_up(a);
    // From here on the window's user data owns the LauncherApp, and a is only a reference to it.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(app.release()));
    debug_log("show message id = " + hex(show_message()));
    // Autostart is repaired only for the installed copy; any other copy leaves the Run entry
    // alone.
    if (is_installed_copy()) {
        repair_autostart(system_autostart());
        a.settings.autostart_enabled = switch_on(system_switches(), Switch::Autostart);  // the repair may have switched it on
    }
    repair_shortcut_thread();
    if (tray_start)
        a.send_job(job::RefreshStatus{});
    else
        show(a);
    debug_log(marker::ready());

    MSG msg;
    // GetMessageW returns 0 on WM_QUIT and -1 on error, and both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return {};
}

}  // namespace nimbalo::gui
