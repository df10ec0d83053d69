// The byte layouts of index.bin, spelled out in one place. Little-endian throughout.
//
// Format 2 (written since the names were kept apart from paths):
//
//   offset   size   content
//   0        8      magic "NIMBIDX\x1A"
//   8        4      u32 format version (2)
//   12       4      u32 drive letter (an ASCII byte)
//   16       8      u64 N: bytes of the name text
//   24       8      u64 C: entries
//   32       8      u64 G: ghost folders
//   40       8      u64 checksum of every byte from offset 48 on (body_checksum)
//   48       N      the name text
//   48+N     32*C   entries: u32 name_start, u32 name_len, u32 parent link, u32 flags (1: folder),
//                   u64 size, u64 modified
//   ...      12*G   ghost folders: u32 name_start, u32 name_len, u32 parent link
//   ...      4*C    the name order (entry indices)
//
// A file whose size is not exactly what its counts give is rejected.
//
// Format of 0.5.5 (no header, magic, version, checksum or padding), still read:
//
//   offset   size   content
//   0        L      drive letter, UTF-8 (L = 1..4; one byte for an ASCII letter)
//   L        8      u64 N: byte length of the names arena
//   L+8      N      names arena, UTF-8
//   L+8+N    8      u64 C: number of entries
//   L+16+N   29*C   entries (IndexEntryDisk), back to back
//
// A file whose size is not exactly L+16+N+29*C is rejected when loaded from disk.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nimbalo::index_file {

// One entry as stored: 29 bytes, unaligned; fields are read and written byte-wise.
struct IndexEntryDisk {
    uint8_t path_start[4];  // 0: u32 byte offset of the full path in names
    uint8_t path_len[4];    // 4: u32 bytes of the full path
    uint8_t name_len[4];    // 8: u32 bytes of the name (the path's tail)
    uint8_t is_dir;         // 12: 0 or 1
    uint8_t size[8];        // 13: u64 bytes
    uint8_t modified[8];    // 21: u64 FILETIME ticks
};
static_assert(sizeof(IndexEntryDisk) == 29);
static_assert(offsetof(IndexEntryDisk, path_start) == 0);
static_assert(offsetof(IndexEntryDisk, path_len) == 4);
static_assert(offsetof(IndexEntryDisk, name_len) == 8);
static_assert(offsetof(IndexEntryDisk, is_dir) == 12);
static_assert(offsetof(IndexEntryDisk, size) == 13);
static_assert(offsetof(IndexEntryDisk, modified) == 21);

inline constexpr size_t kEntryBytes = sizeof(IndexEntryDisk);

static_assert(std::endian::native == std::endian::little, "the checksum reads words as little-endian");

inline constexpr char kMagic[8] = {'N', 'I', 'M', 'B', 'I', 'D', 'X', '\x1A'};
inline constexpr uint32_t kFormatVersion = 2;
inline constexpr size_t kHeaderBytes = 48;
inline constexpr size_t kEntryBytes2 = 32;
inline constexpr size_t kGhostBytes = 12;

inline uint64_t get_le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline void put_le(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i, v >>= 8) p[i] = uint8_t(v & 0xFF);
}

// A 64-bit checksum 8 bytes at a time; every step is a bijection of the running value, so any
// change within one 8-byte word changes the result. Catches damage, not tampering.
inline uint64_t body_checksum(const uint8_t* p, size_t n) {
    auto mix = [](uint64_t h, uint64_t w) {
        h ^= w * 0x9E37'79B9'7F4A'7C15ull;
        h = (h << 31) | (h >> 33);
        return h * 0xC4CE'B9FE'1A85'EC53ull;
    };
    uint64_t h = 0x6A09'E667'F3BC'C909ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = mix(h, w);
    }
    if (i < n) {
        uint64_t w = 0;
        std::memcpy(&w, p + i, n - i);
        h = mix(h, w);
    }
    h ^= h >> 33;
    h *= 0xFF51'AFD7'ED55'8CCDull;
    h ^= h >> 33;
    return h;
}

}  // namespace nimbalo::index_file
