// The Search page's Win32 side. Every shell, clipboard and menu failure is ignored: the page
// simply stays as it is (an icon that cannot be extracted is cached as missing and drawn as a
// glyph).
#include "gui/window/win32/search_win32.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "gui/window/markers.h"
#include "gui/pages/search_paint.h"
#include "gui/pages/search_texts.h"
#include "gui/window/win32/clipboard.h"
#include "gui/gdi/surface_impl_win32.h"
#include "platform/debug_log.h"
#include "platform/system.h"
#include "platform/win32/win32_util.h"

namespace nimbalo::gui {

namespace {

using platform::debug_log;
using platform::win32::narrow;
using platform::win32::widen;

// Command ids that TrackPopupMenu returns under TPM_RETURNCMD. They only need to be distinct and
// nonzero, because a return of 0 means the menu was dismissed, and that falls to the default case
// in context_menu.
constexpr UINT kMenuOpen = 11, kMenuLocation = 12, kMenuCopy = 13, kMenuProperties = 14;
// Rows scrolled per wheel message, whatever the size of its delta: search_wheel uses only the
// delta's sign.
constexpr int kWheelRows = 3;

// Computed again from the window geometry on every call, not stored, so painting, hit-testing and
// paging all use the geometry as it is now.
SearchLayout layout_of(const LauncherApp& app) { return search_layout(app.geometry); }

// The disk check handed to apply_results. It returns nullopt when the attributes cannot be read,
// for example when the file is gone. Each 64-bit field is joined from two 32-bit halves: a high of
// 1 and a low of 5 give 4294967301.
std::optional<DiskEntry> inspect_path(const std::string& path) {
    const std::wstring w = widen(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    DiskEntry e;
    e.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    e.attributes = data.dwFileAttributes;
    e.last_write = (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    // Reparse points only: FindFirstFileW on the path reports the reparse tag in dwReserved0,
    // which the attribute call does not give. If the lookup fails, the tag keeps its default.
    if (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        WIN32_FIND_DATAW find{};
        const HANDLE h = FindFirstFileW(w.c_str(), &find);
        if (h != INVALID_HANDLE_VALUE) {
            e.reparse_tag = find.dwReserved0;
            FindClose(h);
        }
    }
    return e;
}

// The row's small shell icon as 32 x 32 premultiplied pixels (none when any step fails).
std::optional<Icon> extract_icon(const ResultRow& row) {
    SHFILEINFOW info{};
    // With SHGFI_USEFILEATTRIBUTES the shell picks the icon from these attributes and the name
    // without touching the file, so a folder row gets a folder icon even if the path no longer
    // exists.
    const DWORD attributes = row.is_folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if (!SHGetFileInfoW(widen(row.path).c_str(), attributes, &info, sizeof info,
                        SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES) ||
        !info.hIcon)
        return std::nullopt;
    std::optional<Icon> icon;
    // The result of GetIconInfo only gates the drawing; the bitmaps it hands back are deleted
    // below and are never drawn from.
    ICONINFO parts{};
    if (GetIconInfo(info.hIcon, &parts)) {
        // A top-down 32-bit DIB in a memory DC, as the panel presents through.
        if (auto surface = PresentSurface::create(kIconSize, kIconSize)) {
            const HDC dc = surface->impl().dc;
            uint32_t* px = surface->bits();
            const size_t n = size_t{kIconSize} * kIconSize;
            // The icon is drawn twice onto a cleared surface, normally and then as its mask, and
            // icon_from_drawings combines the two copies. GdiFlush after each draw makes GDI
            // finish writing the DIB before its bits are copied.
            std::fill(px, px + n, 0u);
            const bool drawn = DrawIconEx(dc, 0, 0, info.hIcon, kIconSize, kIconSize, 0, nullptr, DI_NORMAL) != 0;
            GdiFlush();
            const std::vector<uint32_t> normal(px, px + n);
            std::fill(px, px + n, 0u);
            const bool masked = DrawIconEx(dc, 0, 0, info.hIcon, kIconSize, kIconSize, 0, nullptr, DI_MASK) != 0;
            GdiFlush();
            const std::vector<uint32_t> mask(px, px + n);
            // If the normal drawing fails, the result stays empty. A failed mask drawing only
            // passes nullopt in place of the mask.
            if (drawn)
                icon = icon_from_drawings(normal, masked ? std::optional<std::span<const uint32_t>>(mask) : std::nullopt);
        }
        if (parts.hbmColor) DeleteObject(parts.hbmColor);
        if (parts.hbmMask) DeleteObject(parts.hbmMask);
    }
    // Reached on every path after the first check, including when GetIconInfo or the surface
    // fails, so the HICON is always destroyed.
    DestroyIcon(info.hIcon);
    return icon;
}

// On a cache miss the icon is extracted and inserted even when extraction fails (stored as
// nullopt). A row whose icon cannot be extracted is therefore never retried, and the painter gets
// nullptr. Rows with the same icon_cache_key share one entry.
const Icon* icon_for(SearchPage& page, const ResultRow& row) {
    const std::string key = icon_cache_key(row);
    const std::optional<Icon>* cached = page.icon_cache.find(key);
    if (!cached) cached = &page.icon_cache.insert(key, extract_icon(row));
    return cached->has_value() ? &**cached : nullptr;
}

// Does nothing without a selected row. Otherwise the panel starts hiding whether or not the shell
// managed to open the path.
void open_row(LauncherApp& app) {
    const ResultRow* row = app.search.selected_row();
    if (!row) return;
    ShellExecuteW(app.window, L"open", widen(row->path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    begin_hide(app);
}

// Explorer from the Windows folder, never found through the search path.
void open_location(LauncherApp& app) {
    const ResultRow* row = app.search.selected_row();
    if (!row) return;
    wchar_t folder[MAX_PATH + 1] = {};
    // The call returns the length copied, a larger needed size, or 0 on failure. Only 1 to
    // MAX_PATH is accepted; otherwise explorer stays empty and nothing is launched, but the panel
    // still hides.
    const UINT n = GetWindowsDirectoryW(folder, MAX_PATH + 1);
    const std::string explorer = n > 0 && n <= MAX_PATH ? explorer_path(narrow(std::wstring_view(folder, n))) : std::string();
    if (!explorer.empty())
        ShellExecuteW(app.window, L"open", widen(explorer).c_str(), widen(explorer_select_parameters(row->path)).c_str(),
                      nullptr, SW_SHOWNORMAL);
    begin_hide(app);
}

void copy_path(LauncherApp& app) {
    // The clipboard result is discarded; nothing on the page reports it.
    if (const ResultRow* row = app.search.selected_row()) (void)copy_to_clipboard(app.window, row->path);
}

void properties(LauncherApp& app) {
    if (const ResultRow* row = app.search.selected_row())
        SHObjectProperties(app.window, SHOP_FILEPATH, widen(row->path).c_str(), nullptr);
}

// Carries out what SearchPage decided for a key or a click. Paste reads at most kPasteMaxUnits
// UTF-16 units. An empty or unreadable clipboard leaves the query untouched.
void carry_out(LauncherApp& app, SearchCommand command) {
    switch (command) {
        case SearchCommand::Open: return open_row(app);
        case SearchCommand::OpenLocation: return open_location(app);
        case SearchCommand::CopyPath: return copy_path(app);
        case SearchCommand::Paste:
            if (auto text = clipboard_text(app.window, kPasteMaxUnits))
                app.search.paste(*text, platform::tick_count_ms());
            return;
        case SearchCommand::Rebuild: return rebuild_index(app);
        case SearchCommand::Hide: return begin_hide(app);
        case SearchCommand::None: return;
    }
}

void context_menu(LauncherApp& app) {
    const HMENU menu = CreatePopupMenu();
    if (!menu) return;
    AppendMenuW(menu, MF_STRING, kMenuOpen, L"Open");
    AppendMenuW(menu, MF_STRING, kMenuLocation, L"Open file location");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kMenuCopy, L"Copy path");
    AppendMenuW(menu, MF_STRING, kMenuProperties, L"Properties");
    SetMenuDefaultItem(menu, kMenuOpen, FALSE);
    POINT pt{};
    GetCursorPos(&pt);
    // The window is brought to the foreground before tracking, so that the popup menu closes when
    // the user clicks elsewhere.
    SetForegroundWindow(app.window);
    (void)app.state.menu_opened();  // the focus the menu takes must not hide the panel
    // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, and TPM_NONOTIFY
    // suppresses the menu's notifications. The choice is therefore handled here, once the modal
    // loop has returned.
    const UINT chosen =
        UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, pt.x, pt.y, 0, app.window, nullptr));
    // Paired with menu_opened above, and runs before the choice is acted on, so the begin_hide
    // calls in open_row and open_location happen with the menu already closed.
    app.state.menu_closed();
    DestroyMenu(menu);
    switch (chosen) {
        case kMenuOpen: return open_row(app);
        case kMenuLocation: return open_location(app);
        case kMenuCopy: return copy_path(app);
        case kMenuProperties: return properties(app);
        default: return;
    }
}

}  // namespace

// Draws nothing until the text engine exists. Icons are fetched through the cache only when the
// painter asks for them.
void search_draw(LauncherApp& app) {
    if (!app.text) return;
    const SearchPaintContext ctx{app.state.focused(), app.state.caret_on(), platform::tick_count_ms()};
    paint_search(app.frame, *app.text, layout_of(app), app.search, ctx,
                 [&app](const ResultRow& row) { return icon_for(app.search, row); });
}

// Each WM_CHAR unit goes in on its own, so a character outside the BMP arrives as two calls, one
// per surrogate. The timestamp feeds the debounce that search_tick runs.
void search_char(LauncherApp& app, WPARAM unit) {
    app.search.type_unit(static_cast<char16_t>(unit), platform::tick_count_ms());
    repaint(app);
}

void search_key(LauncherApp& app, WPARAM virtual_key) {
    // A negative GetKeyState value means Ctrl was down when this key message was generated.
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const SearchCommand command =
        app.search.key(static_cast<uint32_t>(virtual_key), ctrl, layout_of(app).rows_per_page, platform::tick_count_ms());
    carry_out(app, command);
    repaint(app);
}

void search_mouse_move(LauncherApp& app, float x, float y) {
    int cursor = 0;
    // Repaints only when mouse_move reports a change; the cursor kind it writes is stored in every
    // case.
    if (app.search.mouse_move(layout_of(app), x, y, cursor)) repaint(app);
    app.cursor_kind = cursor;
}

void search_click(LauncherApp& app, float x, float y, bool double_click) {
    if (!app.text) return;
    // Requires the text engine because click is given it along with the layout; every click
    // repaints, even when the command is None.
    carry_out(app, app.search.click(layout_of(app), *app.text, x, y, double_click));
    repaint(app);
}

void search_right_button_up(LauncherApp& app, float x, float y) {
    // Returns when right_click refuses the point. Otherwise the first repaint shows the page's new
    // state before the menu appears, and the second shows whatever the chosen command changed.
    if (!app.search.right_click(layout_of(app), x, y)) return;
    repaint(app);
    context_menu(app);
    repaint(app);
}

void search_wheel(LauncherApp& app, int wheel_delta) {
    if (wheel_delta == 0) return;
    // Turning the wheel away from the user shows earlier rows, as everywhere else on Windows.
    app.search.wheel(wheel_delta > 0 ? -kWheelRows : kWheelRows, layout_of(app).rows_per_page);
    // Another row now lies under the pointer.
    POINT pt{};
    // If either conversion fails, the hover stays as it was until the next mouse move.
    if (GetCursorPos(&pt) && ScreenToClient(app.window, &pt)) {
        int cursor = 0;
        (void)app.search.mouse_move(layout_of(app), float(pt.x), float(pt.y), cursor);
        app.cursor_kind = cursor;
    }
    repaint(app);
}

// Only these two event kinds are handled; any other returns without a repaint.
void search_apply_event(LauncherApp& app, const WorkerEvent& e) {
    bool changed = false;
    if (const auto* results = std::get_if<event::SearchResults>(&e)) {
        debug_log(search_result_log(*results, app.search.search_id));
        const uint64_t start = platform::tick_count_ms();
        const uint32_t page = layout_of(app).rows_per_page;
        // The page checks hits on disk through inspect_path and is given the page size in rows.
        changed = app.search.apply_results(*results, inspect_path, page);
        // The marker reports 0 hits when the results carry no hit list.
        if (changed) debug_log(marker::results(results->id, results->hits ? results->hits->size() : 0));
        const uint64_t rows_done = platform::tick_count_ms();
        // The first page's icons now, not in the repaint: the shell's extraction of a new kind
        // of icon can take tens of milliseconds; the cache then keeps it.
        for (size_t i = app.search.scroll; i < app.search.rows.size() && i < app.search.scroll + page; ++i)
            (void)icon_for(app.search, app.search.rows[i]);
        const uint64_t took = platform::tick_count_ms() - start;
        // Timing is logged only when the whole step took 16 ms or more, split at rows_done. For
        // example, start 100, rows_done 104 and end 130 log "rows in 4 ms, icons 26 ms".
        if (took >= 16)
            debug_log("search rows: " + std::to_string(app.search.rows.size()) + " rows in " +
                      std::to_string(rows_done - start) + " ms, icons " + std::to_string(took - (rows_done - start)) + " ms");
    } else if (const auto* status = std::get_if<event::ServiceStatus>(&e)) {
        changed = app.search.apply_status(*status);
    } else {
        return;
    }
    if (changed) repaint(app);
}

bool search_tick(LauncherApp& app, uint64_t now) {
    // A debounced search request, when tick yields one, is logged and moved to the worker. The
    // return value is true on every tick while a rebuild runs.
    SearchPage::Tick t = app.search.tick(now);
    if (t.search) {
        debug_log(search_request_log(*t.search));
        app.send_job(std::move(*t.search));
    }
    return t.repaint || app.search.rebuilding();
}

// Only resets the page; the panel itself is shown elsewhere.
void search_show(LauncherApp& app) { app.search.reset_for_show(); }

void search_warm_up(LauncherApp& app) {
    // A synthetic row with only path, name and is_folder set; its cached icon serves later rows
    // that produce the same cache key.
    ResultRow folder;
    folder.path = "C:\\Windows";
    folder.name = "Windows";
    folder.is_folder = true;
    (void)icon_for(app.search, folder);
}

void rebuild_index(LauncherApp& app) {
    (void)app.send_job(job::Reindex{});
    app.search.rebuild_requested();
}

}  // namespace nimbalo::gui
