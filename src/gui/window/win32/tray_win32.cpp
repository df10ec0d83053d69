// The tray icon and its menu: the launcher's way back when the panel is hidden, and its only
// way to exit.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "gui/window/tray_menu.h"
#include "gui/window/win32/launcher_app.h"
#include "gui/window/win32/pages_win32.h"
#include "gui/window/win32/search_win32.h"
#include "platform/file_io.h"
#include "platform/program_paths.h"
#include "platform/system.h"
#include "platform/win32/win32_util.h"
#include "userdata/activity_log.h"

namespace nimbalo::gui {

using platform::win32::widen;

void add_tray_icon(HWND window) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = window;
    nid.uID = kTrayIconId;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = kTrayMessage;
    nid.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    const std::wstring tip = widen(kTrayTip);
    wcsncpy(nid.szTip, tip.c_str(), 127);
    Shell_NotifyIconW(NIM_ADD, &nid);
}

void delete_tray_icon(HWND window) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = window;
    nid.uID = kTrayIconId;
    Shell_NotifyIconW(NIM_DELETE, &nid);
}

void open_mcp_log(std::string_view created_line) {
    const std::string folder = data_folder();
    (void)platform::create_folders(folder);
    const std::string path = platform::join_path(folder, "mcp.log");
    if (!platform::path_exists(path)) log_line(created_line);
    ShellExecuteW(nullptr, L"open", widen(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void tray_menu_command(LauncherApp& app) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    const SwitchSystem switches = system_switches();
    for (const auto& item : tray_menu(switch_on(switches, Switch::Mcp), switch_on(switches, Switch::Autostart))) {
        if (item.id == kTraySeparator)
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu, MF_STRING, item.id, widen(item.text).c_str());
    }
    POINT pt{};
    GetCursorPos(&pt);
    // The click on the taskbar took the focus from a shown panel, which has begun to hide. The
    // menu's owner must not change under the menu (hidden mid-track, it takes the menu with it):
    // the panel stays while the menu is up, and no focus change then starts another hide.
    if (app.state.menu_opened()) repaint(app);
    SetForegroundWindow(app.window);
    const UINT chosen = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, pt.x, pt.y, 0, app.window, nullptr));
    app.state.menu_closed();
    DestroyMenu(menu);
    switch (tray_action(chosen)) {
        case TrayAction::Show:
            show(app);
            break;
        case TrayAction::Exit:
            DestroyWindow(app.window);
            break;
        case TrayAction::Rebuild:
            rebuild_index(app);
            break;
        case TrayAction::OpenSettings:
            open_settings(app);
            break;
        case TrayAction::FlipMcp:
            flip_setting_switch(app, Switch::Mcp, true);
            break;
        case TrayAction::OpenLog:
            open_mcp_log("log opened from the tray (empty)");
            break;
        case TrayAction::FlipAutostart:
            flip_setting_switch(app, Switch::Autostart, true);
            break;
        case TrayAction::None:
            break;
    }
}

}  // namespace nimbalo::gui
