// The index.bin layout of version 0.5.5 (full paths in one arena), read and written.
#include "index/index_file_055.h"

#include <algorithm>
#include <cstring>

#include "common/text.h"
#include "index/build.h"
#include "index/index_file_layout.h"
#include "index/parent_links.h"
#include "index/path_cursor.h"
#include "platform/large_buffer.h"
#include "platform/own_file.h"
#include "platform/system.h"

namespace nimbalo::index_file {

std::string serialize_index_055(const Index& index) {
    // The layout keeps full paths: the root, then each entry's path (a folder's followed by a
    // backslash), in entry order.
    const std::string root = index.root_path();
    uint64_t arena = root.size();
    {
        PathCursor cursor(index);
        for (const IndexEntry& e : index.entries) arena += cursor.path(e).size() + (e.is_dir ? 1 : 0);
    }
    const std::string letter(1, index.letter);
    const size_t total = letter.size() + 16 + size_t(arena) + kEntryBytes * index.entries.size();
    std::string out(total, '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    std::memcpy(p, letter.data(), letter.size());
    p += letter.size();
    put_le(p, arena, 8);
    p += 8;
    uint8_t* text = p;
    std::memcpy(p, root.data(), root.size());
    p += root.size();
    uint8_t* table = text + arena;
    put_le(table, index.entries.size(), 8);
    table += 8;
    PathCursor cursor(index);
    for (const IndexEntry& e : index.entries) {
        const std::string_view path = cursor.path(e);
        const auto start = uint32_t(p - text);
        std::memcpy(p, path.data(), path.size());
        p += path.size();
        if (e.is_dir) *p++ = '\\';
        put_le(table + offsetof(IndexEntryDisk, path_start), start, 4);
        put_le(table + offsetof(IndexEntryDisk, path_len), path.size(), 4);
        put_le(table + offsetof(IndexEntryDisk, name_len), e.name_len, 4);
        table[offsetof(IndexEntryDisk, is_dir)] = e.is_dir ? 1 : 0;
        put_le(table + offsetof(IndexEntryDisk, size), e.size, 8);
        put_le(table + offsetof(IndexEntryDisk, modified), e.modified, 8);
        table += kEntryBytes;
    }
    return out;
}

namespace {

// A cursor over the file image that never reads past its end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    size_t left() const { return bytes_.size() - pos_; }
    bool u64(uint64_t& out) {
        if (left() < 8) return false;
        out = get_le(at(), 8);
        pos_ += 8;
        return true;
    }
    const uint8_t* at() const { return reinterpret_cast<const uint8_t*>(bytes_.data() + pos_); }
    std::string_view take(size_t n) {
        const auto s = bytes_.substr(pos_, n);
        pos_ += n;
        return s;
    }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

}  // namespace

// UTF-8 validation with an 8-bytes-at-a-time skip over ASCII, which paths mostly are. Splitting at
// ASCII bytes is exact: no multibyte sequence contains one, so the text is valid exactly when each
// run of non-ASCII bytes is valid on its own.
bool valid_utf8_fast(std::string_view text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        uint64_t word;
        while (i + 8 <= n) {
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        while (i < n && static_cast<unsigned char>(text[i]) < 0x80) ++i;
        size_t j = i;
        while (j < n && static_cast<unsigned char>(text[j]) >= 0x80) ++j;
        if (j > i && !is_valid_utf8(text.substr(i, j - i))) return false;
        i = j;
    }
    return true;
}

namespace {

struct DiskEntry {
    uint32_t path_start, path_len, name_len;
};

// The entry's range, its name and both ends of each on character boundaries; 64-bit sums so a
// start near 2^32 cannot wrap.
bool entry_fits(const DiskEntry& e, std::string_view names) {
    const uint64_t end = uint64_t(e.path_start) + e.path_len;
    if (end > names.size() || e.name_len > e.path_len) return false;
    const size_t name_start = size_t(end - e.name_len);
    return is_utf8_boundary(names, e.path_start) && is_utf8_boundary(names, size_t(end)) &&
           is_utf8_boundary(names, name_start);
}

}  // namespace

Result<Index> parse_index_file_055(std::string_view bytes, char expected_letter) {
    if (bytes.empty()) return fail("index file is empty");
    const int letter_len = utf8_sequence_length(static_cast<unsigned char>(bytes[0]));
    if (letter_len == 0) return fail("index file: bad drive letter byte");
    if (size_t(letter_len) > bytes.size() || !is_valid_utf8(bytes.substr(0, size_t(letter_len))))
        return fail("index file: drive letter is not valid UTF-8");
    if (letter_len != 1 || bytes[0] != expected_letter)
        return fail(std::string("index file is for another drive, not ") + expected_letter);

    Reader r(bytes.substr(1));
    uint64_t names_len = 0;
    if (!r.u64(names_len)) return fail("index file: truncated before the names length");
    if (names_len > r.left()) return fail("index file: names length exceeds the file");
    const std::string_view arena = r.take(size_t(names_len));
    if (!valid_utf8_fast(arena)) return fail("index file: names are not valid UTF-8");

    uint64_t count = 0;
    if (!r.u64(count)) return fail("index file: truncated before the entry count");
    // The bytes present bound what a count can make us reserve.
    std::vector<PathRow> rows;
    platform::reserve_huge(rows, size_t(std::min<uint64_t>(count, r.left() / kEntryBytes)));
    uint64_t last_end = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (r.left() < kEntryBytes) return fail("index file: truncated in entry " + std::to_string(i));
        const uint8_t* p = r.at();
        DiskEntry e;
        e.path_start = uint32_t(get_le(p + offsetof(IndexEntryDisk, path_start), 4));
        e.path_len = uint32_t(get_le(p + offsetof(IndexEntryDisk, path_len), 4));
        e.name_len = uint32_t(get_le(p + offsetof(IndexEntryDisk, name_len), 4));
        const uint8_t dir = p[offsetof(IndexEntryDisk, is_dir)];
        if (dir > 1) return fail("index file: entry " + std::to_string(i) + " has a bad directory flag");
        if (!entry_fits(e, arena))
            return fail("index file: entry " + std::to_string(i) + " lies outside the names");
        // Entries lie in the text in their order, and a name is the path's tail after a backslash.
        const std::string_view path = arena.substr(e.path_start, e.path_len);
        if (e.path_start < last_end || e.name_len == 0 || e.name_len >= e.path_len || path[e.path_len - e.name_len - 1] != '\\' ||
            path.substr(e.path_len - e.name_len).find('\\') != std::string_view::npos)
            return fail("index file: entries are not in arena order");
        last_end = uint64_t(e.path_start) + e.path_len;
        rows.push_back({path, dir == 1, get_le(p + offsetof(IndexEntryDisk, size), 8), get_le(p + offsetof(IndexEntryDisk, modified), 8)});
        r.take(kEntryBytes);
    }
    auto index = index_from_paths(expected_letter, rows);
    if (!index) return fail("index file: " + index.error());
    if (!entries_in_arena_order(*index)) return fail("index file: entries are not in arena order");
    return index;
}

Result<uint64_t> check_index_file_header_055(const std::string& path, uint64_t size, char expected_letter) {
    // Only a regular file of the service's own, opened without following a link or waiting.
    auto in = platform::open_own_file(path, platform::OwnOpen::read);
    if (!in) return fail("index file: " + in.error());
    uint8_t head[9];
    if (auto n = in->read({reinterpret_cast<char*>(head), sizeof head}); !n || *n != sizeof head)
        return fail("index file: truncated before the names length");
    if (head[0] != uint8_t(expected_letter)) return fail(std::string("index file is for another drive, not ") + expected_letter);
    const uint64_t names_len = get_le(head + 1, 8);
    if (names_len > kArenaLimit || names_len > size) return fail("index file: names length exceeds the file");
    uint8_t count_bytes[8];
    auto n = in->seek(9 + names_len) ? in->read({reinterpret_cast<char*>(count_bytes), sizeof count_bytes}) : Result<size_t>(size_t(0));
    if (!n || *n != sizeof count_bytes) return fail("index file: truncated before the entry count");
    const uint64_t count = get_le(count_bytes, 8);
    // Every path holds at least "X:\" and a name, so there are fewer entries than arena bytes.
    if (count > names_len || count > RefMap::kMaxEntry) return fail("index file: implausible entry count");
    if (17 + names_len + count * kEntryBytes != size) return fail("index file: its counts do not give its size");
    return size;
}

}  // namespace nimbalo::index_file
