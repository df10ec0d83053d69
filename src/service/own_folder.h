// The service's data folder as the service finds it: at start, a folder that other accounts could
// write to (another owner, open access, a link in its place) is taken over (made private, owned
// by the service's account), emptied of everything the service did not write, and its index files
// dropped so that the index is rebuilt: a file planted or swapped in while it was open is never
// loaded or appended to. Before each load and save, whatever stands at one of the service's own
// file names and is not a regular file of its own (a link, a folder, a FIFO) is removed.
// Every finding is one line of the service's log. Thread-safe as far as the file system is; the
// callers hold the save lock for the per-save check.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace nimbalo {

using FolderLog = std::function<void(std::string_view)>;

// True when the folder can be used: it was private already, was created private, or was taken
// over and emptied. False (with the reason logged) when it cannot be made private.
bool secure_service_folder(const std::string& folder, const FolderLog& log);

// Remove what stands at each name of the folder when it is not one of the service's own files.
void remove_planted_files(const std::string& folder, std::initializer_list<const char*> names, const FolderLog& log);

}  // namespace nimbalo
