// The index.bin layout of version 0.5.5 (index_file_layout.h): the drive letter, one arena of full
// paths and 29-byte entries pointing into it. Files of this layout still load: each path is split
// at its last backslash into its folder and its name (parent_links.h makes the links). Writing it
// stays for tests and tools that need a file as 0.5.5 wrote it.
// Loading checks what 0.5.5 checked (sizes, letter, UTF-8, is_dir bytes, every range inside the
// arena and on character boundaries, entries in arena order) and also that every path lies below
// the root and its name follows a backslash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "index/index.h"

namespace nimbalo::index_file {

std::string serialize_index_055(const Index& index);
Result<Index> parse_index_file_055(std::string_view bytes, char expected_letter);
// The header check before anything is read: the counts must give exactly `size`.
Result<uint64_t> check_index_file_header_055(const std::string& path, uint64_t size, char expected_letter);

bool valid_utf8_fast(std::string_view text);

}  // namespace nimbalo::index_file
