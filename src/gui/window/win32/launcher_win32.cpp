// The launcher's window thread on Windows: the layered popup, the tray icon and menu, the
// hotkey, the 33 ms tick (start-up is in startup_win32.cpp). The window procedure only
// translates: each message becomes a call on LauncherState (the decisions) or on the drawing
// layer, and this file carries out what they return. Everything that waits runs on the
// "nimbalo-io" worker.
#include <windows.h>
#include <windowsx.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "gui/pixels/canvas.h"
#include "gui/pixels/text_engine.h"
#include "gui/pixels/animation.h"
#include "gui/pixels/glass.h"
#include "gui/pixels/geometry.h"
#include "gui/window/launcher_state.h"
#include "gui/window/markers.h"
#include "gui/window/tray_menu.h"
#include "gui/window/win32/launcher_app.h"
#include "gui/window/win32/pages_win32.h"
#include "gui/window/win32/search_win32.h"
#include "gui/window/win32/tray_pointer_win32.h"
#include "gui/gdi/present_surface.h"
#include "gui/worker/worker.h"
#include "platform/debug_log.h"
#include "platform/system.h"
#include "platform/win32/win32_util.h"

namespace nimbalo::gui {

// Registered on first use and cached. Every process registering the same name gets the same id,
// which is how a second start's broadcast reaches this window.
UINT show_message() {
    static const UINT id = RegisterWindowMessageW(L"Nimbalo.Show");
    return id;
}

// Example: 255 gives "0xff".
std::string hex(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

namespace {

using platform::debug_log;
using platform::win32::widen;

// Each id only has to be unique within this window: one timer and one hotkey.
constexpr UINT_PTR kTimerId = 1;
constexpr int kHotkeyId = 1;

UINT taskbar_created_message() {
    static const UINT id = RegisterWindowMessageW(L"TaskbarCreated");
    return id;
}

// Records whether RegisterHotKey succeeded (it fails when Alt+Space is already taken), so
// WM_DESTROY unregisters only a hotkey it holds. exchange makes that happen once.
std::atomic<bool> g_hotkey_registered{false};

// Null until start-up stores the pointer and again after WM_DESTROY clears it, which is why every
// handler checks app.
LauncherApp* app_of(HWND window) { return reinterpret_cast<LauncherApp*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

}  // namespace

// Undocumented uxtheme exports (by ordinal only): 135 SetPreferredAppMode, 136 FlushMenuThemes,
// 133 AllowDarkModeForWindow. A system without them keeps the default menu theme.
void request_dark_menus(HWND window) {
    // Each export is looked up separately and skipped when absent, so a system with only some of
    // them still gets those calls.
    HMODULE ux = LoadLibraryW(L"uxtheme.dll");
    if (!ux) return;
    using SetMode = int(WINAPI*)(int);
    using Flush = void(WINAPI*)();
    using AllowDark = bool(WINAPI*)(HWND, bool);
    if (auto f = reinterpret_cast<SetMode>(reinterpret_cast<void*>(GetProcAddress(ux, MAKEINTRESOURCEA(135))))) f(2);
    if (auto f = reinterpret_cast<Flush>(reinterpret_cast<void*>(GetProcAddress(ux, MAKEINTRESOURCEA(136))))) f();
    // The per-window calls need a window; without one, only the process-wide menu settings are
    // asked for.
    if (window) {
        if (auto f = reinterpret_cast<AllowDark>(reinterpret_cast<void*>(GetProcAddress(ux, MAKEINTRESOURCEA(133)))))
            f(window, true);
        using SetTheme = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
        // Looked up by name, unlike the ordinals above.
        if (auto f = reinterpret_cast<SetTheme>(reinterpret_cast<void*>(GetProcAddress(ux, "SetWindowTheme"))))
            f(window, L"DarkMode_Explorer", L"");
    }
    FreeLibrary(ux);
}

namespace {

// The foreground lock work-around: attach to the foreground window's input for the call.
bool force_foreground(HWND window) {
    const HWND fg = GetForegroundWindow();
    const DWORD current = GetCurrentThreadId();
    const DWORD fg_thread = fg ? GetWindowThreadProcessId(fg, nullptr) : 0;
    // Attaching is skipped when there is no foreground window or it belongs to this thread, since
    // attaching a thread's input to itself fails.
    const bool attached = fg && fg_thread != current && AttachThreadInput(current, fg_thread, TRUE);
    ShowWindow(window, SW_SHOWNORMAL);
    BringWindowToTop(window);
    SetForegroundWindow(window);
    SetFocus(window);
    // Detached right after the calls, so the two threads' input is joined only for the handoff.
    if (attached) AttachThreadInput(current, fg_thread, FALSE);
    const HWND after = GetForegroundWindow();
    debug_log("force_foreground: fg_before=" + hex(uint64_t(fg)) + " fg_after=" + hex(uint64_t(after)) +
              " hwnd=" + hex(uint64_t(window)) + " attached=" + (attached ? "true" : "false"));
    // Success is judged by the foreground window afterwards, not by SetForegroundWindow's return.
    // The caller records it, and the tick retries while it is false.
    return after == window;
}

void present(LauncherApp& app, uint64_t now) {
    const Canvas* out = &app.frame;
    if (app.state.show_animating()) {
        // The transformed frame depends on the time since show_tick_. The finishing step clears
        // show_animating_, so later presents send app.frame directly.
        const ShowStep step = show_animation_step(double(now - app.state.show_tick()), app.geometry.scale, app.frame.height);
        out = &apply_show_animation(app.frame, app.animation_frame, step);
        if (step.finished) app.state.show_animation_done();
    }
    present_frame(app.window, *app.surface, *out, app.origin.x, app.origin.y);
}

}  // namespace

// repaint has already copied the glass into app.frame, so each page draws only its own content
// over it.
void draw_view(LauncherApp& app) {
    switch (app.state.view()) {
        case View::Search:
            search_draw(app);
            break;
        case View::Settings:
            paint_settings_view(app);
            break;
        case View::Update:
            paint_update_view(app);
            break;
    }
}

namespace {

// Mouse coordinates: the signed 16-bit words of lParam.
float mouse_x(LPARAM lparam) { return float(int16_t(LOWORD(lparam))); }
// The cast to int16_t comes first, so a word of 0xFFFF gives -1, not 65535, for points left of or
// above the client area.
float mouse_y(LPARAM lparam) { return float(int16_t(HIWORD(lparam))); }

}  // namespace

void repaint(LauncherApp& app) {
    if (!app.state.visible()) return;
    const uint64_t start = platform::tick_count_ms();
    // Each repaint starts from the captured glass, so pages draw on a clean background. When the
    // sizes differ, the copy is skipped and the old pixels stay.
    if (app.frame.pixels.size() == app.glass_background.pixels.size()) app.frame.pixels = app.glass_background.pixels;
    draw_view(app);
    const uint64_t drawn = platform::tick_count_ms();
    // present gets the start time, so the show animation's step is the one for when this repaint
    // began.
    present(app, start);
    const uint64_t took = platform::tick_count_ms() - start;
    if (took >= 25)
        debug_log("paint took " + std::to_string(took) + " ms (drawing " + std::to_string(drawn - start) + " ms, present " +
                  std::to_string(took - (drawn - start)) + " ms)");
    // The free-form line above is only for reading; this marker is the form the outside checks
    // parse.
    if (took >= 25) debug_log(marker::slow_paint(took, drawn - start, took - (drawn - start)));
}

namespace {

// RECT gives edges and WorkArea gives origin and size: {10, 20, 110, 220} becomes 10, 20, 100,
// 200.
WorkArea area_of(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(monitor, &mi))
        reinterpret_cast<std::vector<Monitor>*>(list)->push_back({area_of(mi.rcMonitor), area_of(mi.rcWork)});
    // TRUE continues the enumeration; a monitor whose info cannot be read is left out.
    return TRUE;
}

// The work area of the monitor under the pointer (a hidden window has no monitor of its own).
WorkArea current_work_area(const WindowGeometry& g) {
    std::vector<Monitor> monitors;
    EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&monitors));
    POINT pt{};
    // Without a pointer position, the point (0, 0) is used to pick the monitor.
    if (!GetCursorPos(&pt)) pt = {0, 0};
    return work_area_at(monitors, {pt.x, pt.y}, {0, 0, g.width, g.height});
}

}  // namespace

void show(LauncherApp& app) {
    // The position comes first, because the glass background is a capture of exactly that
    // rectangle.
    app.origin = window_origin(current_work_area(app.geometry), app.geometry);
    // A show message during a visible or hiding panel gets here too. Hiding it first keeps the
    // panel itself out of the capture.
    if (app.state.visible()) ShowWindow(app.window, SW_HIDE);  // the desktop behind it is captured next
    auto capture = capture_screen(app.origin.x, app.origin.y, app.geometry.width, app.geometry.height);
    // A failed capture passes an empty span instead of failing the show.
    app.glass_background = render_glass_background(capture ? std::span<const uint32_t>(*capture) : std::span<const uint32_t>(),
                                                   app.geometry.scale, app.geometry.width, app.geometry.height);
    const uint64_t now = platform::tick_count_ms();
    // The state is set first, so the repaint below sees the panel visible and on the Search view.
    // Then the page is reset and the worker is asked for status.
    app.state.show(now);
    search_show(app);
    app.send_job(job::RefreshStatus{});
    // show and the tick share update_check_due and its recorded stamp, so neither sends a check
    // within the other's minimum gap.
    if (app.state.update_check_due(now)) app.send_job(job::CheckUpdate{});
    app.frame.reset_clip();
    // The frame is presented before SetWindowPos shows the window, so the first visible frame is
    // the new one.
    repaint(app);
    SetWindowPos(app.window, HWND_TOPMOST, app.origin.x, app.origin.y, app.geometry.width, app.geometry.height, SWP_SHOWWINDOW);
    // The outcome feeds the tick's retries and the focus-loss rule in LauncherState.
    app.state.foreground_attempted(force_foreground(app.window));
    debug_log("show: rect=(" + std::to_string(app.origin.x) + ", " + std::to_string(app.origin.y) + ") " +
              std::to_string(app.geometry.width) + "x" + std::to_string(app.geometry.height) +
              " active=" + (app.state.active() ? "true" : "false") + " visible=true");
    debug_log(marker::shown(app.origin.x, app.origin.y, app.geometry.width, app.geometry.height));
}

void begin_hide(LauncherApp& app) {
    // The current frame becomes the hide animation's starting image. It is copied before
    // begin_hide's checks, and only when the sizes match.
    if (app.hide_snapshot.pixels.size() == app.frame.pixels.size()) app.hide_snapshot.pixels = app.frame.pixels;
    if (!app.state.begin_hide(platform::tick_count_ms())) return;
    // Cleared so the next show does not start with a stale hover.
    app.search.clear_hover();
    debug_log("hide: animation");
}

void finish_hide(LauncherApp& app) {
    // The state is set first: repaints from later messages then return at once, since the panel is
    // no longer visible.
    app.state.hidden();
    debug_log("hide");
    ShowWindow(app.window, SW_HIDE);
    debug_log(marker::hidden());
}

namespace {

void advance_hide(LauncherApp& app, uint64_t now) {
    // Frames follow the elapsed time since hide_tick_, so a late tick skips ahead rather than
    // slowing the animation.
    const HideStep step = hide_animation_step(double(now - app.state.hide_tick()));
    draw_hide_frame(app.frame, app.glass_background, app.hide_snapshot, step, app.geometry.scale);
    present(app, now);
    if (step.finished) finish_hide(app);
}

void toggle(LauncherApp& app) {
    switch (app.state.toggle()) {
        case LauncherState::Toggle::Show: return show(app);
        case LauncherState::Toggle::BeginHide: return begin_hide(app);
        case LauncherState::Toggle::Ignore: return;
    }
}

void apply_event(LauncherApp& app, WorkerEvent& e) {
    search_apply_event(app, e);  // SearchResults, ServiceStatus
    // Each handler takes only the events it knows. The update handler's result is discarded;
    // whether the launcher ends is asked after the queue is drained.
    if (const auto* selftest = std::get_if<event::SelfTestFinished>(&e)) settings_selftest_finished(app, *selftest);
    (void)apply_update_event(app, e);
}

void run_tick(LauncherApp& app, uint64_t now);

// A tick that takes 16 ms or more (a frame at 60 Hz) is logged: the window thread must never wait.
void on_tick(LauncherApp& app) {
    const uint64_t now = platform::tick_count_ms();
    run_tick(app, now);
    const uint64_t took = platform::tick_count_ms() - now;
    // The time is measured around the whole tick, event handling and repaint included.
    if (took >= 16) debug_log("tick took " + std::to_string(took) + " ms");
}

void run_tick(LauncherApp& app, uint64_t now) {
    // The rebuilding flag comes from the Search page, so a running rebuild repaints every tick.
    const LauncherState::Tick t = app.state.tick(now, app.search.rebuilding());
    if (t.remove_leftover) remove_leftover_build();
    while (auto e = app.events->try_receive()) apply_event(app, *e);
    if (update_ends_launcher(app, now)) return;  // the window is gone
    // A hiding tick only draws the next hide frame. LauncherState has left the other flags false
    // anyway.
    if (t.advance_hide) return advance_hide(app, now);
    if (t.retry_foreground) app.state.foreground_attempted(force_foreground(app.window));
    if (t.check_update) app.send_job(job::CheckUpdate{});
    if (t.reload_settings) reload_settings(app);
    // search_tick runs only while visible, and its repaint request merges with the tick's, so one
    // repaint covers both.
    const bool search_repaint = app.state.visible() && search_tick(app, now);  // debounce; rebuild bar
    if (t.refresh_status) app.send_job(job::RefreshStatus{});
    if (t.repaint || search_repaint) repaint(app);
}

}  // namespace

LRESULT CALLBACK window_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    LauncherApp* app = app_of(window);
    switch (msg) {
        case WM_NCCREATE:
            // The user-data slot starts cleared; returning 1 lets window creation go on.
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            return 1;
        case WM_CREATE:
            if (app) app->window = window;
            request_dark_menus(window);
            add_tray_icon(window);
            start_tray_pointer(window);
            g_hotkey_registered = RegisterHotKey(window, kHotkeyId, MOD_ALT, VK_SPACE) != 0;
            // This timer drives every animation, poll and retry through on_tick.
            SetTimer(window, kTimerId, UINT(kTickMs), nullptr);
            return 0;
        case WM_DESTROY:
            // Teardown order: the timer stops so no tick reaches a deleted app; then the hotkey
            // and tray icon are released and the slot is cleared. Last, the app is deleted, which
            // closes the worker's channels, and the message loop is ended.
            KillTimer(window, kTimerId);
            if (g_hotkey_registered.exchange(false)) UnregisterHotKey(window, kHotkeyId);
            delete_tray_icon(window);
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            delete app;
            PostQuitMessage(0);
            return 0;
        case WM_PAINT:
            // The window is validated without drawing, so WM_PAINT does not repeat; the shown
            // pixels come from present_frame.
            ValidateRect(window, nullptr);
            return 0;
        case WM_ERASEBKGND:
            // Returning 1 reports the background erased, so nothing is painted over the presented
            // frame.
            return 1;
        case WM_TIMER:
            if (app && wparam == kTimerId) on_tick(*app);
            return 0;
        case WM_HOTKEY:
            if (app && wparam == kHotkeyId) toggle(*app);
            return 0;
        case kTrayMessage:
            if (!app) return 0;
            // A left click toggles the panel and a right click opens the tray menu; other tray
            // notifications do nothing.
            if (LOWORD(lparam) == WM_LBUTTONUP) toggle(*app);
            if (LOWORD(lparam) == WM_RBUTTONUP) tray_menu_command(*app);
            return 0;
        case WM_ACTIVATE: {
            if (!app) return 0;
            // Activation restores the flag and caret and repaints. Deactivation hides the panel
            // only when LauncherState says so.
            if (LOWORD(wparam) != WA_INACTIVE) {
                debug_log("WM_ACTIVATE active");
                app->state.activated();
                repaint(*app);
                return 0;
            }
            const uint64_t now = platform::tick_count_ms();
            debug_log("WM_ACTIVATE inactive (active_flag=" + std::string(app->state.active() ? "true" : "false") +
                      " menu=" + (app->state.menu_open() ? "true" : "false") +
                      " age=" + std::to_string(now - app->state.show_tick()) + ")");
            if (app->state.deactivated(now)) begin_hide(*app);
            return 0;
        }
        case WM_KILLFOCUS:
            if (app) {
                app->state.focus_lost();
                repaint(*app);
            }
            return 0;
        case WM_SETCURSOR: {
            static const LPCWSTR cursors[] = {IDC_ARROW, IDC_HAND, IDC_IBEAM};
            // The modulo keeps the table index in range, and the arrow is used before an app
            // exists.
            SetCursor(LoadCursorW(nullptr, cursors[app ? app->cursor_kind % 3 : 0]));
            return 1;
        }
        case WM_MOUSEACTIVATE:
            // A click activates the panel, so WM_ACTIVATE follows and the caret comes back.
            return MA_ACTIVATE;
        case WM_CONTEXTMENU:
        case WM_SYSKEYDOWN:
            return 0;  // no system menu on Alt+Space or F10
        case WM_KEYDOWN:
            if (!app) return 0;
            switch (app->state.view()) {
                case View::Search:
                    // Escape hides from Search only; Settings and Update pass every key to their
                    // own handlers.
                    if (wparam == VK_ESCAPE)
                        begin_hide(*app);
                    else
                        search_key(*app, wparam);
                    break;
                case View::Settings:
                    settings_key_down(*app, wparam);
                    break;
                case View::Update:
                    update_key_down(*app, wparam);
                    break;
            }
            return 0;
        case WM_CHAR:  // typed text: the Search page's; ignored on Settings and Update
            if (app && app->state.view() == View::Search) search_char(*app, wparam);
            return 0;
        case WM_MOUSEMOVE: {
            if (!app) return 0;
            const float x = mouse_x(lparam), y = mouse_y(lparam);
            switch (app->state.view()) {
                case View::Search:
                    search_mouse_move(*app, x, y);
                    break;
                case View::Settings:
                    settings_mouse_move(*app, x, y);
                    break;
                case View::Update:
                    app->cursor_kind = 0;  // nothing to point at
                    break;
            }
            // The cursor is set here as well, right after the page updated cursor_kind, so it
            // changes on this move.
            static const LPCWSTR cursors[] = {IDC_ARROW, IDC_HAND, IDC_IBEAM};
            SetCursor(LoadCursorW(nullptr, cursors[app->cursor_kind % 3]));
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (!app) return 0;
            const float x = mouse_x(lparam), y = mouse_y(lparam);
            switch (app->state.view()) {
                case View::Search:
                    search_click(*app, x, y, msg == WM_LBUTTONDBLCLK);
                    break;
                case View::Settings:
                    settings_click(*app, x, y);
                    break;
                case View::Update:
                    // The Update view has no click targets; a click only redraws it.
                    repaint(*app);
                    break;
            }
            return 0;
        }
        case WM_RBUTTONUP:
            if (app && app->state.view() == View::Search) search_right_button_up(*app, mouse_x(lparam), mouse_y(lparam));
            return 0;
        case WM_MOUSEWHEEL:
            if (app && app->state.view() == View::Search) search_wheel(*app, GET_WHEEL_DELTA_WPARAM(wparam));
            return 0;
        case WM_LBUTTONUP:
            // Clicks act on the press, so the release needs no handling.
            return 0;
        default:
            break;
    }
    // A registered id is not a constant and cannot be a case label, so it is matched after the
    // switch. Without an app it is only logged.
    if (app && msg == show_message()) {
        debug_log("show message received");
        debug_log(marker::show_message());
        show(*app);
        return 0;
    }
    if (msg == show_message()) {
        debug_log("show message: no app pointer");
        return 0;
    }
    if (msg == taskbar_created_message()) {
        // Explorer restarted: its new taskbar has no icon of ours, and the tray menu is the
        // launcher's only way to exit.
        add_tray_icon(window);
        return 0;
    }
    // Registered (string) messages have ids from 0xC000 up; only unhandled ones in that range are
    // logged, to keep ordinary traffic out of the log.
    if (msg > 0xBFFF) debug_log("unhandled message " + hex(msg));
    return DefWindowProcW(window, msg, wparam, lparam);
}

}  // namespace nimbalo::gui
