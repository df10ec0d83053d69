// index.bin: the service's copy of its index on disk (layouts in index_file_layout.h).
// Written in format 2: a magic, the format version, the counts, a checksum of the body, then the
// name text, the entries with their parent links, the ghost folders and the name order, so a load
// is one pass with no sort and no path work. The record-number maps are not stored here (see
// index_store.h). Files of 0.5.5 (full paths, no header) still load and are converted (their name
// order is sorted afresh); the next save writes format 2.
//
// Loading trusts nothing: a file that is short, has a bad magic, version, letter or checksum,
// counts that do not give its size, invalid UTF-8 in its names, bad flags, a name outside the text
// or cut through a character, entries out of order, a parent link that does not lead to the root,
// or a name order that is not a permutation is rejected as a whole. A corrupt count cannot force a
// large allocation: the header is checked against the file's size before anything is read.
//
// Saving goes through a temporary file that is flushed and renamed over index.bin, so a crash leaves
// either the old or the new file. Pure functions apart from the file I/O; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "index/index.h"

namespace nimbalo {

// The exact bytes of the file for this index (format 2). An index whose `sorted` is not in step
// with its entries is written with a fresh name order.
std::string serialize_index(const Index& index);

// Decode a file image of either format. The maps stay empty; `sorted` is filled from a format-2
// file and stays empty for a 0.5.5 one.
Result<Index> parse_index_file(std::string_view bytes, char expected_letter);

// Write the index to path atomically (creating missing folders).
Status save_index(const Index& index, const std::string& path);

// The header check made before anything else is read or reserved: magic and version (or the 0.5.5
// layout), the letter, then the counts, which must be plausible and give exactly the file's size.
// Returns that size.
Result<uint64_t> check_index_file_header(const std::string& path, char expected_letter);

// Check the header, read and decode path (sorting the names of a 0.5.5 file). Running out of
// memory fails like a bad file.
Result<Index> load_index(const std::string& path, char expected_letter);

}  // namespace nimbalo
