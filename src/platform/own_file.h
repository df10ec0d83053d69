// The files of the program's own data folders (the service's, the per-user one), opened so that
// nothing another account planted there is followed, waited on or used.
//
// An own file is a regular file owned by this process's account (Windows: the account itself,
// its token's default owner, SYSTEM or Administrators), with one name only (a second name could be
// a hard link to a file elsewhere). Opening never follows a link (POSIX O_NOFOLLOW; Windows
// FILE_FLAG_OPEN_REPARSE_POINT and an attribute check) and never blocks (POSIX O_NONBLOCK until
// the type is known, so a FIFO cannot hold the caller). Whatever else stands at the path (a link,
// a folder, a FIFO, a device, another account's file) is "planted": it is removed, never its
// target, and described in `planted` for the caller's log; a write then creates a fresh file.
// POSIX: files are created 0600, and an own file open to group or others is made 0600 when it
// is opened for writing (a read changes nothing).
// Thread-safe; a few system calls per call.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "platform/file_io.h"

namespace nimbalo::platform {

enum class OwnOpen {
    read,     // an existing file
    append,   // created when missing; every write lands at the end
    rewrite,  // created when missing, emptied after the checks
};

// Open path as one of our files. On a planted entry: *planted (when given) is set to what it was,
// e.g. "a symbolic link" or "a FIFO", the entry is removed, and read fails while append and
// rewrite go on with a new file. Other failures are the I/O error text.
Result<File> open_own_file(const std::string& path, OwnOpen how, std::string* planted = nullptr);

// The whole content of an own file, failing when it is larger than max_bytes.
Result<std::string> read_own_file(const std::string& path, uint64_t max_bytes, std::string* planted = nullptr);

// When what stands at path is not one of our files, remove it and say what it was; "" when the
// path is missing or holds an own file. Failing to remove it is an error.
Result<std::string> remove_if_planted(const std::string& path);

// Remove whatever is at path: a file, a link (never its target), a FIFO, or a folder with
// everything in it, never following a link on the way down. A missing path is success.
Status remove_entry(const std::string& path);

// Walk a folder that others could write to until now: remove every entry that is not ours (own
// files and folders owned by this account are kept and walked; links, FIFOs, files with more than
// one name and everything of another account go) and make the kept ones private (POSIX: files
// 0600, folders 0700). Returns how many entries were removed.
Result<size_t> remove_foreign_entries(const std::string& folder);

}  // namespace nimbalo::platform
