// The console index commands: each indexes a drive in-process and prints to standard output,
// timings to standard error. Results that standard output does not take fail the command (a
// full disk or a closed pipe must not pass for success); progress lines are best effort.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace nimbalo {

// Results to standard output; fails with "cannot write to standard output: {reason}".
Status print_out(std::string_view text);

Status cmd_build(char drive);
Status cmd_search(const std::string& query, char drive, bool path_mode);
Status cmd_prefix(const std::string& prefix, char drive);
Status cmd_recent(uint64_t n, char drive);
Status cmd_watch(char drive);
Status cmd_drives();

}  // namespace nimbalo
