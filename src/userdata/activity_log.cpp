/*
 * Locates the per-user data folder, makes it private before use and appends time-stamped event
 * lines to its mcp.log. Each public append goes through prepare_data_folder first, so a folder
 * that cannot be secured receives nothing. append_event assumes the folder is already prepared,
 * and rotates by shifting numbered copies before it writes.
 */
#include "userdata/activity_log.h"

#include <cstdio>
#include <filesystem>

#include "platform/data_folder.h"
#include "platform/file_io.h"
#include "platform/own_file.h"
#include "platform/system.h"

namespace nimbalo {

std::string local_time_text() {
    // snprintf rather than string concatenation: GCC 12 reports a false -Wrestrict on the latter.
    const auto t = platform::local_time_now();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

std::string data_folder() {
    // An empty LOCALAPPDATA counts as unset.
    if (auto local = platform::get_env("LOCALAPPDATA"); local && !local->empty())
        return platform::join_path(*local, "Nimbalo");
    return platform::join_path(platform::fallback_data_home(), "Nimbalo");
}

namespace {

// Append one event to mcp.log of a prepared folder, rotating first when it is full.
void append_event(const std::string& folder, std::string_view text) {
    namespace fs = std::filesystem;
    const std::string log = platform::join_path(folder, "mcp.log");
    std::string planted;
    auto file = platform::open_own_file(log, platform::OwnOpen::append, &planted);
    if (!file) return;
    if (auto size = file->size(); size && *size >= kLogRotateBytes) {
        file->close();
        std::error_code ec;
        // Renames move whatever stands at a name (a link moves as a link); nothing is opened.
        fs::remove(platform::to_path(log + "." + std::to_string(kLogKeepFiles)), ec);
        // With kLogKeepFiles 3, mcp.log.3 is removed, then .2 becomes .3 and .1 becomes .2, and
        // finally mcp.log becomes .1; going downward keeps each rename from landing on a copy not
        // yet moved.
        for (int i = kLogKeepFiles - 1; i >= 1; --i) {
            const std::string from = log + "." + std::to_string(i);
            if (platform::path_exists(from)) fs::rename(platform::to_path(from), platform::to_path(log + "." + std::to_string(i + 1)), ec);
        }
        fs::rename(platform::to_path(log), platform::to_path(log + ".1"), ec);
        file = platform::open_own_file(log, platform::OwnOpen::append, &planted);
        if (!file) return;
    }
    std::string lines;
    if (!planted.empty()) lines = local_time_text() + "  mcp.log was " + planted + ": replaced\n";
    lines += local_time_text() + "  " + std::string(text) + "\n";
    (void)file->write_all(lines);
}

}  // namespace

Status prepare_data_folder(const std::string& folder) {
    auto found = platform::secure_user_folder(folder);
    if (!found) return std::move(found).take_error();
    // Only a folder that needed securing is recorded; with removed 1 the line ends "1 entry not
    // written by Nimbalo removed".
    if (found->was_writable || found->removed > 0)
        append_event(folder, "data folder " + folder + " was open to other users: made private, " + std::to_string(found->removed) +
                                 (found->removed == 1 ? " entry" : " entries") + " not written by Nimbalo removed");
    return {};
}

void log_line_in(const std::string& folder, std::string_view text) {
    // A folder that cannot be prepared gets no line, and the failure is dropped.
    if (prepare_data_folder(folder)) append_event(folder, text);
}

void log_line(std::string_view text) { log_line_in(data_folder(), text); }

}  // namespace nimbalo
