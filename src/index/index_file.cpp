/*
 * Reads and writes the index file image in format 2. serialize_index lays out a 48-byte header
 * (magic, version, letter, three counts, body checksum), then the name text, fixed-size entries,
 * ghost folders and the name order, and parse_format2 checks and decodes them in that same order.
 * parse_index_file picks the reader by the magic and hands anything else to the _055 reader.
 * load_index first runs check_index_file_header, which reads only the header and requires the
 * counts to give exactly the file's size, so the full read and every reservation are bounded by a
 * size already checked. size_for is where the writer and both format-2 checks get the expected
 * length.
 */
#include "index/index_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>

#include "common/text.h"
#include "index/build.h"
#include "index/index_file_055.h"
#include "index/index_file_layout.h"
#include "index/lookups.h"
#include "index/name_order.h"
#include "platform/large_buffer.h"
#include "platform/own_file.h"
#include "platform/system.h"

namespace nimbalo {

using index_file::get_le;
using index_file::kEntryBytes2;
using index_file::kGhostBytes;
using index_file::kHeaderBytes;
using index_file::put_le;

namespace {

// The three header counts: names in bytes, entries and ghosts in records.
struct Counts {
    uint64_t names = 0, entries = 0, ghosts = 0;
};

// The size a format-2 file with these counts has, or 0 when the counts are beyond any index.
uint64_t size_for(const Counts& c) {
    // Capping each count before the arithmetic keeps the sum from wrapping, and 0 can mark failure
    // because any real file is at least kHeaderBytes long.
    if (c.names > kArenaLimit || c.entries > RefMap::kMaxEntry || c.ghosts > RefMap::kMaxEntry) return 0;
    // Each entry costs its record plus 4 bytes for its slot in the name order; for 10 name bytes,
    // 2 entries and 1 ghost this gives 48 + 10 + 2*36 + 12 = 142.
    return kHeaderBytes + c.names + c.entries * (kEntryBytes2 + 4) + c.ghosts * kGhostBytes;
}

bool has_magic(std::string_view bytes) {
    // Input shorter than the magic is not format 2 and goes to the other reader.
    return bytes.size() >= sizeof index_file::kMagic && std::memcmp(bytes.data(), index_file::kMagic, sizeof index_file::kMagic) == 0;
}

// Header fields of a format-2 file (at least kHeaderBytes long).
Status check_header(const uint8_t* h, char expected_letter, Counts& c) {
    // The offsets follow the header layout; the checksum at offset 40 is left to parse_format2,
    // which has the body.
    const auto version = uint32_t(get_le(h + 8, 4));
    if (version != index_file::kFormatVersion) return fail("index file: format version " + std::to_string(version) + " is not known");
    // The letter is one byte stored in a 4-byte field, so any higher bits set make this comparison
    // fail.
    if (get_le(h + 12, 4) != uint8_t(expected_letter)) return fail(std::string("index file is for another drive, not ") + expected_letter);
    c = {get_le(h + 16, 8), get_le(h + 24, 8), get_le(h + 32, 8)};
    if (size_for(c) == 0) return fail("index file: implausible counts");
    return {};
}

Result<Index> parse_format2(std::string_view bytes, char expected_letter) {
    if (bytes.size() < kHeaderBytes) return fail("index file: truncated in its header");
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
    Counts c;
    if (auto s = check_header(h, expected_letter, c); !s) return std::move(s).take_error();
    // Extra bytes past the counted size pass here; only check_index_file_header demands an exact
    // size, for files read from disk.
    if (bytes.size() < size_for(c)) return fail("index file: shorter than its counts say");
    const uint64_t body = size_for(c) - kHeaderBytes;
    // The checksum covers exactly the counted body and is checked before any field in it is used.
    if (index_file::body_checksum(h + kHeaderBytes, size_t(body)) != get_le(h + 40, 8)) return fail("index file: checksum mismatch");

    Index ix;
    ix.letter = expected_letter;
    const uint8_t* p = h + kHeaderBytes;
    platform::reserve_huge(ix.names, size_t(c.names));
    ix.names.assign(reinterpret_cast<const char*>(p), size_t(c.names));
    p += c.names;
    // The whole text is validated once, so each name only needs its two ends checked for character
    // boundaries.
    if (!index_file::valid_utf8_fast(ix.names)) return fail("index file: names are not valid UTF-8");
    auto on_boundaries = [&](uint32_t start, uint32_t len) {
        // The 64-bit sum keeps a start near 2^32 from wrapping past the end of the text.
        return uint64_t(start) + len <= ix.names.size() && is_utf8_boundary(ix.names, start) && is_utf8_boundary(ix.names, size_t(start) + len);
    };
    platform::reserve_huge(ix.entries, size_t(c.entries));
    for (uint64_t i = 0; i < c.entries; ++i, p += kEntryBytes2) {
        IndexEntry e;
        e.name_start = uint32_t(get_le(p, 4));
        e.name_len = uint32_t(get_le(p + 4, 4));
        e.parent = uint32_t(get_le(p + 8, 4));
        const uint64_t flags = get_le(p + 12, 4);
        // Flags must be exactly 0 (file) or 1 (folder).
        if (flags > 1) return fail("index file: entry " + std::to_string(i) + " has bad flags");
        e.is_dir = flags == 1;
        e.size = get_le(p + 16, 8);
        e.modified = get_le(p + 24, 8);
        if (!on_boundaries(e.name_start, e.name_len)) return fail("index file: entry " + std::to_string(i) + " lies outside the names");
        ix.entries.push_back(e);
    }
    ix.ghosts.reserve(size_t(c.ghosts));
    for (uint64_t g = 0; g < c.ghosts; ++g, p += kGhostBytes) {
        const GhostFolder ghost{uint32_t(get_le(p, 4)), uint32_t(get_le(p + 4, 4)), uint32_t(get_le(p + 8, 4))};
        if (!on_boundaries(ghost.name_start, ghost.name_len)) return fail("index file: a ghost folder lies outside the names");
        ix.ghosts.push_back(ghost);
    }
    // Runs only once the whole index is decoded, since parent links refer across entries.
    if (!entries_in_arena_order(ix)) return fail("index file: entries are not in order or their folders do not lead to the root");
    // The name order: a permutation of the entries (its order itself is only a matter of results).
    platform::reserve_huge(ix.sorted, size_t(c.entries));
    // With C slots, each value below C and none repeated, the C values form a permutation of the
    // entries.
    std::vector<bool> seen(size_t(c.entries), false);
    for (uint64_t k = 0; k < c.entries; ++k, p += 4) {
        const auto i = uint32_t(get_le(p, 4));
        if (i >= c.entries || seen[i]) return fail("index file: the name order is not a permutation");
        seen[i] = true;
        ix.sorted.push_back(i);
    }
    return ix;
}

}  // namespace

std::string serialize_index(const Index& index) {
    // The counts come from the index's own vectors, so the header matches the body by
    // construction.
    const Counts c{index.names.size(), index.entries.size(), index.ghosts.size()};
    std::string out(size_t(size_for(c)), '\0');
    auto* h = reinterpret_cast<uint8_t*>(out.data());
    std::memcpy(h, index_file::kMagic, sizeof index_file::kMagic);
    put_le(h + 8, index_file::kFormatVersion, 4);
    put_le(h + 12, uint8_t(index.letter), 4);
    put_le(h + 16, c.names, 8);
    put_le(h + 24, c.entries, 8);
    put_le(h + 32, c.ghosts, 8);
    uint8_t* p = h + kHeaderBytes;
    std::memcpy(p, index.names.data(), index.names.size());
    p += index.names.size();
    for (const IndexEntry& e : index.entries) {
        put_le(p, e.name_start, 4);
        put_le(p + 4, e.name_len, 4);
        put_le(p + 8, e.parent, 4);
        put_le(p + 12, e.is_dir ? 1 : 0, 4);
        put_le(p + 16, e.size, 8);
        put_le(p + 24, e.modified, 8);
        p += kEntryBytes2;
    }
    for (const GhostFolder& g : index.ghosts) {
        put_le(p, g.name_start, 4);
        put_le(p + 4, g.name_len, 4);
        put_le(p + 8, g.parent, 4);
        p += kGhostBytes;
    }
    // An index whose order is not in step with its entries gets a fresh one.
    std::vector<uint32_t> fresh;
    // The only test is the length; an order of the right length is written as it stands.
    const std::vector<uint32_t>* order = &index.sorted;
    if (index.sorted.size() != index.entries.size()) {
        fresh = sort_by_name(index);
        order = &fresh;
    }
    for (uint32_t i : *order) {
        put_le(p, i, 4);
        p += 4;
    }
    // Written last, once every body byte from the names to the name order is in place.
    put_le(h + 40, index_file::body_checksum(h + kHeaderBytes, out.size() - kHeaderBytes), 8);
    return out;
}

Result<Index> parse_index_file(std::string_view bytes, char expected_letter) {
    // Input without the magic is taken as the other layout.
    if (has_magic(bytes)) return parse_format2(bytes, expected_letter);
    return index_file::parse_index_file_055(bytes, expected_letter);
}

Status save_index(const Index& index, const std::string& path) {
    return platform::write_file_atomic(path, serialize_index(index));
}

Result<uint64_t> check_index_file_header(const std::string& path, char expected_letter) {
    // Only a regular file of the service's own, opened without following a link or waiting.
    auto in = platform::open_own_file(path, platform::OwnOpen::read);
    if (!in) return fail("index file: " + in.error());
    auto file_size = in->size();
    if (!file_size) return fail("index file: cannot read its size: " + file_size.error());
    const uint64_t size = *file_size;
    // Zeroed so a short read leaves no stray bytes; only the *n bytes actually read are looked at.
    char head[kHeaderBytes] = {};
    auto n = in->read(head);
    if (!n) return fail("index file: " + n.error());
    // Closed before the _055 header check, which opens the file again itself.
    in->close();
    const std::string_view got(head, *n);
    if (!has_magic(got)) return index_file::check_index_file_header_055(path, size, expected_letter);
    if (got.size() < kHeaderBytes) return fail("index file: truncated in its header");
    Counts c;
    if (auto s = check_header(reinterpret_cast<const uint8_t*>(head), expected_letter, c); !s) return std::move(s).take_error();
    // Requires equality, so both a short and a long file are rejected before anything else is
    // read.
    if (size_for(c) != size) return fail("index file: its counts do not give its size");
    return size;
}

Result<Index> load_index(const std::string& path, char expected_letter) {
    try {
        auto size = check_index_file_header(path, expected_letter);
        if (!size) return std::move(size).take_error();
        auto bytes = platform::read_own_file(path, *size);
        if (!bytes) return std::move(bytes).take_error();
        auto index = parse_index_file(*bytes, expected_letter);
        if (!index) return index;
        // The raw image is freed before the name order can be rebuilt, so both are not held at
        // once.
        bytes->clear();
        bytes->shrink_to_fit();
        // A file decoded by the other reader leaves sorted empty, so it is sorted here.
        if (index->sorted.size() != index->entries.size()) rebuild_sorted(*index);
        return index;
    } catch (const std::bad_alloc&) {
        return fail("index file: not enough memory to load it");
    }
}

}  // namespace nimbalo
