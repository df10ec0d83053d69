// index_volume: open a drive, read its MFT, close the drive, build its index. The quiet form used
// by the service and the MCP tools, reporting into build_progress (indexing/progress.h); the
// console has a timed form that reports each step. Out of memory anywhere on the way fails with
// "not enough memory" (common/memory_guard.h).
#pragma once

#include <vector>

#include "common/result.h"
#include "index/index.h"
#include "mft/records.h"

namespace nimbalo {

Result<Index> index_volume(char letter);

// build_index, with running out of memory as an error.
Result<Index> build_index_or_fail(std::vector<MftRecord>&& records, char letter);

}  // namespace nimbalo
