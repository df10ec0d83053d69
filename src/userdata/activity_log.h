// The per-user data folder and the activity log `mcp.log` in it: the user-visible history of
// what the MCP server, the launcher and the updater did. One line per event,
// "{local date} {local time}  {text}", rotated at 196,608 bytes keeping mcp.log.1 .. mcp.log.3.
// Every file error is swallowed: logging never fails its caller. Several processes may append;
// nothing coordinates them beyond the system's append semantics. Thread-safe.
// The folder and its files are private (POSIX 0700 and 0600). Every file of it is opened as an own
// file (platform/own_file.h): a link, FIFO or another account's file planted in its place is
// removed, never followed or waited on, and mcp.log says so.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace nimbalo {

inline constexpr uint64_t kLogRotateBytes = 196608;
inline constexpr int kLogKeepFiles = 3;

// LOCALAPPDATA joined with "Nimbalo"; without LOCALAPPDATA: on Windows the temporary folder, on
// Linux $XDG_DATA_HOME (default ~/.local/share), joined with "Nimbalo".
std::string data_folder();

// Make the data folder ready before reading or writing in it (platform::secure_user_folder): created
// private, or made private with what is not ours removed, which mcp.log then records. False when
// it cannot be used (another account's, not a folder), with the reason: nothing is read or
// written there then.
Status prepare_data_folder(const std::string& folder);

// Local wall-clock time as "YYYY-MM-DD HH:MM:SS" (log lines, the MCP session start).
std::string local_time_text();

// Append one event line to mcp.log, rotating first when it has reached kLogRotateBytes.
void log_line(std::string_view text);

// The same in a given folder (tests).
void log_line_in(const std::string& folder, std::string_view text);

}  // namespace nimbalo
