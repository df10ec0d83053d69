/*
 * Appends one time-stamped line to the service log in a given folder, rotating the log first once
 * it has reached the limit. A process-wide mutex keeps the lines of concurrent callers whole and
 * in order.
 */
#include "service/service_log.h"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "platform/data_folder.h"
#include "platform/own_file.h"
#include "platform/system.h"

namespace nimbalo {

namespace {

constexpr uint64_t kRotateBytes = 196608;
std::mutex log_lock;

std::string stamp() {
    const platform::CivilTime t = platform::local_time_now();
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

}  // namespace

void service_log(const std::string& folder, std::string_view text) {
    // An empty or untrusted folder gets nothing written.
    if (folder.empty() || !platform::folder_is_trusted(folder)) return;
    std::lock_guard lock(log_lock);
    const std::string path = platform::join_path(folder, kServiceLogName);
    // Never through a link, never into a FIFO or another account's file: such a thing is removed
    // and the log starts afresh, saying so.
    std::string planted;
    auto file = platform::open_own_file(path, platform::OwnOpen::append, &planted);
    if (!file) return;
    // The size is checked before writing, so the file may pass kRotateBytes by one entry; if the
    // rename fails, the reopen finds the same file and appends to it.
    if (auto size = file->size(); size && *size >= kRotateBytes) {
        file->close();
        std::error_code ec;
        std::filesystem::rename(platform::to_path(path), platform::to_path(path + ".1"), ec);
        file = platform::open_own_file(path, platform::OwnOpen::append, &planted);
        if (!file) return;
    }
    std::string lines;
    // The note about a replaced entry comes first, so it precedes the event line written with it.
    if (!planted.empty()) lines = stamp() + "  " + kServiceLogName + " was " + planted + ": replaced\n";
    lines += stamp() + "  ";
    lines += text;
    lines += '\n';
    (void)file->write_all(lines);
}

}  // namespace nimbalo
