/*
 * Tests reading and writing a drive's index file in two layouts: the 0.5.5 layout from
 * index_file::serialize_index_055, and format 2 from serialize_index. parse_index_file reads both
 * and checks them against the expected drive letter. Small helpers build 0.5.5 bytes by hand
 * (little-endian integers, 29-byte entries, whole files), so each bad case changes a single field.
 * The tests check exact bytes, round trips of every field, rejection of malformed, truncated and
 * bit-flipped input, and tolerance of trailing bytes. They also check that save_index replaces its
 * file without leaving a temporary file behind.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "index/index_file.h"
#include "index/index_file_055.h"
#include "index/index_file_layout.h"
#include "index/parent_links.h"
#include "support/temp_dir.h"

using namespace nimbalo;
namespace fs = std::filesystem;

namespace {

// Bytes of v with the low byte first, so u32(11) gives 0B 00 00 00.
std::string u32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// The low 32 bits come first, then the high 32, giving eight little-endian bytes.
std::string u64(uint64_t v) { return u32(uint32_t(v)) + u32(uint32_t(v >> 32)); }
// One 0.5.5 entry of 4+4+4+1+8+8 = 29 bytes: path start and length in the arena, the name's byte
// length at the path's end, the is_dir byte, then size and time. For example, entry(3, 8, 5, ...)
// over C:\C:\a.txt covers C:\a.txt, and its last 5 bytes are a.txt.
std::string entry(uint32_t start, uint32_t len, uint32_t name, uint8_t dir, uint64_t size, uint64_t mod) {
    return u32(start) + u32(len) + u32(name) + std::string(1, char(dir)) + u64(size) + u64(mod);
}
// The letter is taken as raw bytes so that invalid or multibyte letters can be tried; then come
// the arena length, the arena, the entry count and the entries.
std::string file_of(std::string_view letter, std::string_view names, const std::vector<std::string>& entries) {
    std::string out(letter);
    out += u64(names.size());
    out += names;
    out += u64(entries.size());
    for (auto& e : entries) out += e;
    return out;
}

// The one-file index of the format's documentation: C:\ then C:\a.txt.
Index one_file_index() {
    // names holds only a.txt, and the parent is kRootParent, so the full path is C:\a.txt. Every
    // byte of the size and time differs, so any byte-order slip changes the output.
    Index ix;
    ix.letter = 'C';
    ix.names = "a.txt";
    ix.entries.push_back({0, 5, kRootParent, false, 0x0102030405060708ull, 0x1112131415161718ull});
    return ix;
}

}  // namespace

TEST(IndexFile, OneFileExampleIsExactly57Bytes) {
    const std::string bytes = index_file::serialize_index_055(one_file_index());
    std::string want = "C" + u64(11) + "C:\\C:\\a.txt" + u64(1);
    want += std::string("\x03\x00\x00\x00\x08\x00\x00\x00\x05\x00\x00\x00\x00", 13);
    want += "\x08\x07\x06\x05\x04\x03\x02\x01";
    want += "\x18\x17\x16\x15\x14\x13\x12\x11";
    ASSERT_EQ(bytes.size(), 57u);
    EXPECT_EQ(bytes, want);

    // Parsing maps the full-path arena back to final names only, so names comes back as a.txt
    // alone.
    auto back = parse_index_file(want, 'C');
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->letter, 'C');
    EXPECT_EQ(back->names, "a.txt");
    EXPECT_EQ(back->entries, one_file_index().entries);
    EXPECT_EQ(back->path_of(back->entries[0]), "C:\\a.txt");
}

TEST(IndexFile, RoundTripKeepsEveryField) {
    std::vector<PathRow> rows;
    // Sizes and times at the extremes of their widths; multibyte names.
    rows.push_back({"C:\\Users", true, 0, 0});
    // Zero on the first row and UINT64_MAX here and below exercise both ends of the 64-bit size
    // and time fields.
    rows.push_back({"C:\\Users\\Zo\xC3\xAB", true, 1, UINT64_MAX});
    rows.push_back({"C:\\Users\\Zo\xC3\xAB\\\xE6\x97\xA5\xE6\x9C\xAC.txt", false, UINT64_MAX, 132000000000000000ull});
    const Index ix = *index_from_paths('C', rows);
    // index_from_paths keeps only the last component of each row and joins them with no separator.
    EXPECT_EQ(ix.names, "UsersZo\xC3\xAB\xE6\x97\xA5\xE6\x9C\xAC.txt");
    auto back = parse_index_file(index_file::serialize_index_055(ix), 'C');
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->names, ix.names);
    EXPECT_EQ(back->entries, ix.entries);
    EXPECT_TRUE(back->sorted.empty()) << "a 0.5.5 file holds no name order";
    back = parse_index_file(serialize_index(ix), 'C');
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->names, ix.names);
    EXPECT_EQ(back->entries, ix.entries);
    EXPECT_EQ(back->sorted.size(), 3u) << "format 2 holds the name order";
}

TEST(IndexFile, RejectsEveryBadFile) {
    const std::string names = "C:\\C:\\a.txt";
    // The only valid entry over names: C:\a.txt as a file. Repeating it gives the overlap case.
    const std::string ok_entry = entry(3, 8, 5, 0, 1, 2);
    // The 20th entry stops after 20 of its 29 bytes, so the count of 20 claims more than the file
    // holds.
    std::string twenty;  // 19 whole entries and part of the 20th
    for (int i = 0; i < 19; ++i) twenty += ok_entry;
    twenty += ok_entry.substr(0, 20);
    // Over this 12-byte arena, entry(3, 9, 6) spans C:\é.txt with the name é.txt. The bad cases
    // start at 7, end after 6, or take a 5-byte name starting at 7, and each of these splits é.
    const std::string multi = "C:\\C:\\é.txt";  // é is 2 bytes at offset 6..7
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"letter byte 0xFF", file_of("\xFF", names, {ok_entry})},
        {"letter a continuation byte", file_of("\x80", names, {ok_entry})},
        {"letter sequence cut short", std::string("\xC3")},
        {"letter of another drive", file_of("D", names, {ok_entry})},
        {"lower-case letter", file_of("c", names, {ok_entry})},
        {"non-ASCII letter", file_of("\xC3\x89", names, {ok_entry})},
        {"names length short", "C" + u64(11).substr(0, 5)},
        {"names length beyond the file", "C" + u64(1000) + names},
        {"names length near 2^64", "C" + u64(UINT64_MAX) + names},
        {"names not UTF-8", file_of("C", "C:\\\xFF", {})},
        {"count missing", "C" + u64(names.size()) + names + "\x01"},
        {"ends in the 20th entry", file_of("C", names, {}).substr(0, 1 + 8 + names.size()) + u64(20) + twenty},
        {"is_dir 2", file_of("C", names, {entry(3, 8, 5, 2, 0, 0)})},
        {"range past names", file_of("C", names, {entry(3, 9, 5, 0, 0, 0)})},
        {"start past names", file_of("C", names, {entry(12, 0, 0, 0, 0, 0)})},
        {"range wraps in 32 bits", file_of("C", names, {entry(0xFFFFFFF0u, 0x20, 1, 0, 0, 0)})},
        {"name longer than path", file_of("C", names, {entry(3, 8, 9, 0, 0, 0)})},
        {"path starts inside a character", file_of("C", multi, {entry(7, 5, 4, 0, 0, 0)})},
        {"path ends inside a character", file_of("C", multi, {entry(3, 4, 1, 0, 0, 0)})},
        {"name starts inside a character", file_of("C", multi, {entry(3, 9, 5, 0, 0, 0)})},
        {"entries overlap", file_of("C", names, {ok_entry, ok_entry})},
        {"entries run backwards", file_of("C", "C:\\C:\\a.txtC:\\b.txt", {entry(11, 8, 5, 0, 0, 0), entry(3, 8, 5, 0, 0, 0)})},
    };
    // Each case must fail with a non-empty message. The message is read only after a failure, so a
    // file that is wrongly accepted reports one failure, not two.
    for (const auto& c : cases) {
        auto r = parse_index_file(c.bytes, 'C');
        EXPECT_FALSE(r.ok()) << c.what;
        if (!r.ok()) {
            EXPECT_FALSE(r.error().empty()) << c.what;
        }
    }
    // Sanity of the fixtures: the multibyte arena with boundary-true ranges loads.
    EXPECT_TRUE(parse_index_file(file_of("C", multi, {entry(3, 9, 6, 0, 0, 0)}), 'C').ok());
}

TEST(IndexFile, ExtraBytesAfterTheLastEntryAreIgnored) {
    // In both layouts, bytes after the last entry are skipped and the single entry still loads.
    for (const std::string& good : {index_file::serialize_index_055(one_file_index()), serialize_index(one_file_index())}) {
        auto r = parse_index_file(good + "trailing garbage", 'C');
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->entries.size(), 1u);
    }
}

TEST(IndexFile, HugeCountDoesNotReserveForIt) {
    // A count of 2^40 over an empty rest must fail quickly on the missing bytes, not on memory.
    const std::string bytes = "C" + u64(0) + u64(uint64_t(1) << 40);
    EXPECT_FALSE(parse_index_file(bytes, 'C').ok());
}

TEST(IndexFile, EveryTruncationOfAValidFileIsRejected) {
    // Every strict prefix must fail in both layouts, from the empty string up to one byte short.
    for (const std::string& bytes : {index_file::serialize_index_055(one_file_index()), serialize_index(one_file_index())})
        for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(parse_index_file(bytes.substr(0, n), 'C').ok()) << n;
}

// Format 2: everything the index holds comes back, the name order without a sort.
TEST(IndexFile, Format2KeepsEntriesGhostsAndOrder) {
    std::vector<PathRow> rows{{"C:\\Users", true, 0, 0},
                              {"C:\\Users\\Zo\xC3\xAB\\\xE6\x97\xA5\xE6\x9C\xAC.txt", false, UINT64_MAX, 132000000000000000ull},
                              {"C:\\gone\\kept.txt", false, 1, UINT64_MAX}};
    Index ix = *index_from_paths('C', rows);
    // A hand-set order shows that the parser returns what is stored rather than recomputing it.
    ix.sorted = {2, 0, 1};  // whatever it holds comes back as it was
    const std::string bytes = serialize_index(ix);
    EXPECT_EQ(bytes.substr(0, 8), std::string("NIMBIDX\x1A", 8));
    // The expected size is 48 header bytes, plus the names, plus 36 bytes per entry and 12 per
    // ghost.
    EXPECT_EQ(bytes.size(), 48 + ix.names.size() + 36 * 3 + 12 * ix.ghosts.size());
    auto back = parse_index_file(bytes, 'C');
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->names, ix.names);
    EXPECT_EQ(back->entries, ix.entries);
    EXPECT_EQ(back->ghosts, ix.ghosts);
    EXPECT_EQ(back->sorted, ix.sorted);
    // The third row's folder, C:\gone, has no row of its own, yet its full path comes back after
    // the round trip.
    EXPECT_EQ(back->path_of(back->entries[2]), "C:\\gone\\kept.txt");
    // An index whose order is out of step is written with a fresh one.
    ix.sorted.clear();
    // With the order cleared, serialize_index writes a fresh one, and it equals {2, 0, 1}, the
    // order set by hand above.
    EXPECT_EQ(parse_index_file(serialize_index(ix), 'C')->sorted, (std::vector<uint32_t>{2, 0, 1}));
}

// Every flipped bit of a format-2 file is caught (the checksum, or the header before it), and so
// is an unknown version, a letter of another drive and a broken link, even with a good checksum.
TEST(IndexFile, Format2RejectsDamage) {
    const Index ix = *index_from_paths('C', std::vector<PathRow>{{"C:\\a", true, 1, 2}, {"C:\\a\\b.txt", false, 3, 4}});
    const std::string good = serialize_index(ix);
    // Each bit of the file is flipped in turn, and every variant must fail.
    for (size_t bit = 0; bit < good.size() * 8; ++bit) {
        std::string bad = good;
        bad[bit / 8] = char(bad[bit / 8] ^ (1 << (bit % 8)));
        EXPECT_FALSE(parse_index_file(bad, 'C').ok()) << "bit " << bit;
    }
    EXPECT_FALSE(parse_index_file(good, 'D').ok());
    // Rewrites bytes 40..47, little-endian, with body_checksum over everything after the 48-byte
    // header, so a change past the header is judged only by the other checks.
    auto resealed = [](std::string bytes) {
        const uint64_t sum = index_file::body_checksum(reinterpret_cast<const uint8_t*>(bytes.data()) + 48, bytes.size() - 48);
        for (int i = 0; i < 8; ++i) bytes[size_t(40 + i)] = char(sum >> (8 * i));
        return bytes;
    };
    ASSERT_TRUE(parse_index_file(resealed(good), 'C').ok());
    std::string version = good;
    // Byte 8 holds the version. With a good checksum, the error text must name version 3.
    version[8] = 3;
    EXPECT_NE(parse_index_file(resealed(version), 'C').error().find("version 3"), std::string::npos);
    // Entries begin right after the 48-byte header and the names arena.
    const size_t first_entry = 48 + ix.names.size();
    std::string loop = good;
    for (size_t k = 8; k < 12; ++k) loop[first_entry + k] = 0;  // the folder a becomes its own folder
    EXPECT_FALSE(parse_index_file(resealed(loop), 'C').ok());
    // The name order is the file's last two 4-byte values. These two entries are 0 and 1, so
    // zeroing the low byte of each makes both 0.
    std::string order = good;
    order[order.size() - 4] = 0;  // the name order names entry 0 twice
    order[order.size() - 8] = 0;
    EXPECT_FALSE(parse_index_file(resealed(order), 'C').ok());
}

TEST(IndexFile, SaveReplacesAtomicallyAndLeavesNoTemporaryFile) {
    const nimbalo::fixtures::TempDir tmp("nimbalo_index_file_save");
    const fs::path dir = tmp.path();
    // The sub folder does not exist yet, so the first save must create it.
    const std::string path = (dir / "sub" / "index.bin").string();
    ASSERT_TRUE(save_index(one_file_index(), path).ok());
    Index bigger = one_file_index();
    IndexEntry second = bigger.entries[0];
    // The second entry copies the first but points at b.txt, which is appended to the arena.
    second.name_start = uint32_t(bigger.names.size());
    bigger.names += "b.txt";
    bigger.entries.push_back(second);
    ASSERT_TRUE(save_index(bigger, path).ok());
    auto back = load_index(path, 'C');
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->entries.size(), 2u);
    EXPECT_EQ(back->sorted.size(), 2u);  // the name order is rebuilt on load
    // Only the index itself remains in sub: neither save left a temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sub"), fs::directory_iterator()), 1);
    EXPECT_FALSE(load_index((dir / "missing.bin").string(), 'C').ok());
    fs::remove_all(dir);
}
