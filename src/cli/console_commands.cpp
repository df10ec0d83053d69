// Console index commands: each opens the volume itself, builds a fresh index, answers and exits.
// Results go to standard output, progress and timing lines to standard error.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "cli/console_format.h"
#include "cli/console_commands.h"
#include "common/text.h"
#include "indexing/change_feed.h"
#include "indexing/index_volume.h"
#include "indexing/live_follower.h"
#include "index/index_store.h"
#include "index/lookups.h"
#include "mft/journal.h"
#include "mft/mft_reader.h"
#include "mft/volume.h"
#include "platform/console.h"
#include "query/search.h"

namespace nimbalo {

namespace {

using Clock = std::chrono::steady_clock;

// Elapsed seconds since t, as a fraction, measured on the steady clock so that wall-clock changes
// do not skew timings.
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Progress and timing lines: the outcome of the write is not checked, so a closed standard error
// never fails a command.
void err_line(const std::string& text) { platform::write_stderr(text + "\n"); }

// An index together with the seconds taken from opening the volume to the end of the build.
struct TimedIndex {
    Index index;
    double seconds = 0;
};

// index_volume with a report line after each step.
Result<TimedIndex> index_volume_timed(char letter) {
    // All timings count from here, so the collect_names line includes opening the volume as well
    // as reading the MFT.
    const auto t0 = Clock::now();
    auto volume = open_volume(letter);
    if (!volume) return std::move(volume).take_error();
    err_line("opened " + std::string(1, letter) + " (" + std::to_string(volume->bytes_per_cluster) + " bytes/cluster, " +
             std::to_string(volume->bytes_per_record) + " bytes/record)");
    auto records = read_mft(*volume);
    // The device is released as soon as the MFT read returns, even when that read failed, so the
    // build below runs without the volume open.
    volume->device.reset();
    if (!records) return std::move(records).take_error();
    err_line("collect_names: " + fixed(seconds_since(t0), 2) + "s (" + std::to_string(records->size()) + " names)");
    const auto t1 = Clock::now();
    TimedIndex out;
    // The records are moved into the build; if the build fails, its error is returned and no
    // index_build line is printed.
    auto index = build_index_or_fail(std::move(*records), letter);
    if (!index) return std::move(index).take_error();
    out.index = std::move(*index);
    err_line("index_build: " + fixed(seconds_since(t1), 2) + "s (" + std::to_string(out.index.entries.size()) + " entries)");
    // The total covers both steps, unlike the two partial lines above.
    out.seconds = seconds_since(t0);
    return out;
}

// All lines are joined first and written in one call, so a failed write fails the command through
// print_out.
Status print_hits(const std::vector<SearchHit>& hits) {
    std::string out;
    for (const auto& h : hits) out += hit_line(h);
    return print_out(out);
}

}  // namespace

Status print_out(std::string_view text) {
    auto written = platform::put_stdout(text);
    if (!written) return fail("cannot write to standard output: " + written.error());
    return {};
}

Status cmd_build(char drive) {
    auto built = index_volume_timed(drive);
    if (!built) return std::move(built).take_error();
    const auto& entries = built->index.entries;
    size_t dirs = 0;
    // Directories are counted and files are the rest: 10 entries with 3 directories print as "(3
    // dirs, 7 files)".
    for (const auto& e : entries) dirs += e.is_dir ? 1 : 0;
    return print_out("indexed " + std::string(1, drive) + ": " + std::to_string(entries.size()) + " entries (" +
                     std::to_string(dirs) + " dirs, " + std::to_string(entries.size() - dirs) + " files) in " +
                     fixed(built->seconds, 2) + "s\n");
}

Status cmd_search(const std::string& query, char drive, bool path_mode) {
    auto built = index_volume_timed(drive);
    if (!built) return std::move(built).take_error();
    err_line("indexed " + std::to_string(built->index.entries.size()) + " entries in " + fixed(built->seconds, 2) + "s");
    const auto t = Clock::now();
    auto hits = search(built->index, query, 100, path_mode);
    // A query that cannot run is reported on standard error only, and the command still returns
    // success.
    if (!hits) {
        err_line("query: " + hits.error());
        return {};
    }
    // Search time alone, in milliseconds with three decimals, kept separate from the indexing time
    // printed above.
    err_line("matched " + std::to_string(hits->size()) + " in " + fixed(seconds_since(t) * 1000.0, 3) + "ms");
    return print_hits(*hits);
}

Status cmd_prefix(const std::string& prefix, char drive) {
    auto built = index_volume_timed(drive);
    if (!built) return std::move(built).take_error();
    err_line("indexed " + std::to_string(built->index.entries.size()) + " entries in " + fixed(built->seconds, 2) + "s");
    return print_hits(prefix_search(built->index, prefix));
}

Status cmd_recent(uint64_t n, char drive) {
    // No index is built here: the last n changes come straight from the journal, each line with
    // its reason flags turned into names.
    auto changes = latest_changes(drive, n);
    if (!changes) return std::move(changes).take_error();
    std::string out;
    for (const auto& c : *changes) out += change_line(c, reason_names(c.reason));
    return print_out(out);
}
// The drive's journal followed by the program's one follower (exact: the FILE records of the
// changed files are read), every change printed as it is read. A failed look at the journal ends
// the command with its error; a journal that can no longer be followed (re-created, wrapped past
// the position held) is answered with one rebuild, as the service does, and following goes on.
Status cmd_watch(char drive) {
    auto built = index_volume_timed(drive);
    if (!built) return std::move(built).take_error();
    err_line("indexed " + std::to_string(built->index.entries.size()) + " entries in " + fixed(built->seconds, 2) +
             "s; watching " + std::string(1, drive) + " for changes (Ctrl+C to stop)...");
    auto feed = open_change_feed(drive);
    if (!feed) return std::move(feed).take_error();
    // The journal's current end is where following starts, so the freshly built index takes up the
    // changes made after it.
    auto end = (*feed)->query();
    if (!end) return std::move(end).take_error();

    // State shared with the hooks, read and written under m, because the hooks signal this thread
    // through wake.
    std::mutex m;
    std::condition_variable wake;
    std::optional<std::string> failed;
    bool rebuild = false;
    FollowHooks hooks;
    // Each batch of changes is formatted and written at once; the outcome of the write is not
    // checked.
    hooks.changes = [](std::span<const UsnChange> changes) {
        std::string out;
        for (const UsnChange& c : changes) out += change_line(c, reason_names(c.reason));
        platform::write_stdout(out);
    };
    hooks.log = [](std::string_view text) { err_line(std::string(text)); };
    // This only sets a flag; the rebuild itself runs on this thread in the loop below.
    hooks.rebuild = [&] {
        std::lock_guard lock(m);
        rebuild = true;
        wake.notify_all();
    };
    hooks.failed = [&](const std::string& error) {
        std::lock_guard lock(m);
        failed = error;
        wake.notify_all();
    };
    LiveFollower follower(std::move(*feed), std::move(hooks));
    follower.adopt(std::move(built->index), JournalPosition{end->journal_id, uint64_t(end->next)}, false);
    for (;;) {
        {
            std::unique_lock lock(m);
            // Waits for either signal; a failure takes priority over a pending rebuild and ends
            // the loop.
            wake.wait(lock, [&] { return failed.has_value() || rebuild; });
            if (failed) break;
            // The flag is cleared before the rebuild starts, so a request raised during the
            // rebuild leads to one more rebuild.
            rebuild = false;
        }
        // Where the journal stands before the MFT is read: nothing changed meanwhile is missed.
        auto at = follower.position_now();
        // A failure to read the position, or a failed rebuild, ends the watch with that error.
        if (!at) return std::move(at).take_error();
        auto index = index_volume(drive);
        if (!index) return std::move(index).take_error();
        follower.adopt(std::move(*index), *at, false);
    }
    // The follower is stopped before the recorded failure is returned as the command's error.
    follower.stop();
    return fail(*failed);
}

Status cmd_drives() {
    std::string out;
    // One "X:" line per NTFS volume; with no volumes the output is empty.
    for (char letter : list_ntfs_volumes()) out += std::string(1, letter) + ":\n";
    return print_out(out);
}

}  // namespace nimbalo
