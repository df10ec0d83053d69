// The process entry's dispatch: from the argument list (program name dropped) to the role
// that implements it, and from the role's outcome to the exit status. Console attach and the
// single-instance check go through the platform layer.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace nimbalo::cli {

inline constexpr const char* kVersion = "0.5.5";

// The 17-line usage text, each line ending in a line feed.
const std::string& usage_text();

// Run the role chosen by args; returns the process exit status.
int run_entry(std::vector<std::string> args);

// A failed role's "error: {}" line: on standard error, or, when standard error takes nothing (not
// set, closed, full), on standard output, so that a failure is never silent while either stream
// is read. The writers are the platform's streams, passed in for the tests.
using StreamWriter = std::function<Status(std::string_view)>;
void report_error(std::string_view text, const StreamWriter& err, const StreamWriter& out);

}  // namespace nimbalo::cli
