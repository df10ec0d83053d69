/*
 * Prepares the service's data folder before the service loads from or saves to it.
 * secure_service_folder keeps or creates a private folder; a folder other accounts could write to
 * is instead taken over, its foreign entries and the service's own index files are removed, and
 * any failed step logs the reason and returns false so the folder goes unused.
 * remove_planted_files is the per-name check that runs before each load and each save.
 */
#include "service/own_folder.h"

#include "index/index_store.h"
#include "platform/data_folder.h"
#include "platform/file_io.h"
#include "platform/own_file.h"
#include "platform/system.h"

namespace nimbalo {

bool secure_service_folder(const std::string& folder, const FolderLog& log) {
    const bool existed = platform::path_exists(folder);
    // A missing or already private folder is only created private, with no takeover. The result is
    // the trust test made afterwards, so a failed create is logged but still returns true when the
    // folder is private anyway.
    if (!existed || platform::folder_is_trusted(folder)) {
        if (auto st = platform::create_private_folder(folder, false); !st) log("cannot secure " + folder + ": " + st.error());
        return platform::folder_is_trusted(folder);
    }
    // Others could write here until now: take it over, then keep nothing they could have put in.
    if (auto st = platform::create_private_folder(folder, true); !st || !platform::folder_is_trusted(folder)) {
        log("not using " + folder + ": other users may write to it" + (st ? std::string() : " (" + st.error() + ")"));
        return false;
    }
    // On success this holds the count of removed entries, which the closing log line reports.
    auto removed = platform::remove_foreign_entries(folder);
    if (!removed) {
        log("not using " + folder + ": cannot remove what other users put in it: " + removed.error());
        return false;
    }
    // The service's own index files could have been swapped for older ones: rebuilt, not loaded.
    for (const char* name : {kIndexFileName, kRecordsFileName, kStateFileName}) {
        if (auto st = platform::remove_entry(platform::join_path(folder, name)); !st) {
            log("not using " + folder + ": cannot remove " + name + ": " + st.error());
            return false;
        }
    }
    log(folder + " was open to other users: made private, " + std::to_string(*removed) + (*removed == 1 ? " entry" : " entries") +
        " not written by the service removed; rebuilding the index");
    return true;
}

void remove_planted_files(const std::string& folder, std::initializer_list<const char*> names, const FolderLog& log) {
    for (const char* name : names) {
        // An error is logged as is. An empty text means nothing was removed. Any other text
        // describes what stood at the name and is logged as removed.
        auto was = platform::remove_if_planted(platform::join_path(folder, name));
        if (!was) log(was.error());
        else if (!was->empty()) log(std::string(name) + " was " + *was + ": removed");
    }
}

}  // namespace nimbalo
