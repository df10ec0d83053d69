// An index set saved by version 0.5.5 (tests/data/index-0.5.5) still loads: every entry with its
// path, size and time, the maps for live updates, the journal position, and the same answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "index/index_store.h"
#include "index/live_update.h"
#include "query/search.h"
#include "support/temp_dir.h"

namespace nimbalo {
namespace {

namespace fs = std::filesystem;

using Row = std::tuple<std::string, bool, uint64_t, uint64_t>;

// The entries as 0.5.5 listed them, in index order.
std::vector<Row> expected_rows() {
    // Rows are listed in the saved index order, which the loaded entries must match exactly. They
    // cover a chain of folders twelve deep, a multibyte name, a 255-byte name (251 x's plus .txt),
    // folders of size 0, and a file of exactly 2^32 bytes.
    return {
        {"C:\\$MFT", false, 262144, 133000000000000000},
        {"C:\\$Extend", true, 0, 133000000000000011},
        {"C:\\Users", true, 0, 133000000000000040},
        {"C:\\pagefile.sys", false, 4294967296, 133100000000000007},
        {"C:\\Users\\alice", true, 0, 133000000000000041},
        {"C:\\Users\\d0", true, 0, 133000000000000070},
        {"C:\\Users\\d0\\d1", true, 0, 133000000000000071},
        {"C:\\Users\\d0\\d1\\d2", true, 0, 133000000000000072},
        {"C:\\Users\\d0\\d1\\d2\\d3", true, 0, 133000000000000073},
        {"C:\\Users\\d0\\d1\\d2\\d3\\d4", true, 0, 133000000000000074},
        {"C:\\Users\\d0\\d1\\d2\\d3\\d4\\d5", true, 0, 133000000000000075},
        {"C:\\Users\\d0\\d1\\d2\\d3\\d4\\d5\\d6", true, 0, 133000000000000076},
        {"C:\\Users\\d0\\d1\\d2\\d3\\d4\\d5\\d6\\d7", true, 0, 133000000000000077},
        {"C:\\Users\\d0\\d1\\d2\\d3\\d4\\d5\\d6\\d7\\d8", true, 0, 133000000000000078},
        {"C:\\Users\\d0\\d1\\d2\\d3\\d4\\d5\\d6\\d7\\d8\\d9", true, 0, 133000000000000079},
        {"C:\\Users\\d0\\d1\\d2\\d3\\d4\\d5\\d6\\d7\\d8\\d9\\d10", true, 0, 133000000000000080},
        {"C:\\Users\\d0\\d1\\d2\\d3\\d4\\d5\\d6\\d7\\d8\\d9\\d10\\d11", true, 0, 133000000000000081},
        {"C:\\Users\\d0\\d1\\d2\\d3\\d4\\d5\\d6\\d7\\d8\\d9\\d10\\d11\\deep.txt", false, 1, 133100000000000005},
        {"C:\\Users\\alice\\Documents", true, 0, 133000000000000042},
        {"C:\\Users\\alice\\Projects", true, 0, 133000000000000043},
        {"C:\\Users\\alice\\Projects\\nimbalo", true, 0, 133000000000000044},
        {"C:\\Users\\alice\\Projects\\notes.txt", false, 77, 133100000000000004},
        {"C:\\Users\\alice\\Projects\\nimbalo\\src", true, 0, 133000000000000045},
        {"C:\\Users\\alice\\Projects\\nimbalo\\src\\index.h", false, 300, 133100000000000003},
        {"C:\\Users\\alice\\Documents\\report.docx", false, 12345, 133100000000000000},
        {"C:\\Users\\alice\\Documents\\R\xC3\xA9" "sum\xC3\xA9" ".pdf", false, 2048, 133100000000000001},
        {"C:\\Users\\alice\\Documents\\notes.txt", false, 77, 133100000000000004},
        {"C:\\Users\\alice\\Documents\\" + std::string(251, 'x') + ".txt", false, 5, 133100000000000006},
        {"C:\\Users\\alice\\new.txt", false, 0, 133200000000000000},
    };
}

// A failed search becomes a one-element list holding its error text, so the comparison fails and
// prints why instead of reading an empty result.
std::vector<std::string> paths(const Result<std::vector<SearchHit>>& hits) {
    std::vector<std::string> out;
    if (!hits) return {"error: " + hits.error()};
    for (const SearchHit& h : *hits) out.emplace_back(h.path);
    return out;
}

// A copy of the saved set, so nothing the test does can touch the data folder.
struct SavedSet {
    nimbalo::fixtures::TempDir tmp{"nimbalo_index_055"};
    SavedSet() {
        // copy_file makes no parent folders, so the folder is created before the three files are
        // copied into it.
        fs::create_directories(tmp.path());
        for (const char* name : {"index.bin", "index.bin.records", "index.bin.state"})
            fs::copy_file(fs::path(NIMBALO_SOURCE_DIR) / "tests" / "data" / "index-0.5.5" / name, tmp.path() / name);
    }
};

TEST(Index055, LoadsWithEveryEntryMapsAndPosition) {
    const SavedSet saved;
    auto loaded = load_index_set(saved.tmp.path().string(), 'C');
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const Index& ix = loaded->index;
    std::vector<Row> got;
    // path_of builds each full path from the entry, so one comparison checks names, parent links,
    // is_dir, size and time together.
    for (const IndexEntry& e : ix.entries) got.emplace_back(std::string(ix.path_of(e)), e.is_dir, e.size, e.modified);
    EXPECT_EQ(got, expected_rows());
    // A 0.5.5 index file holds no name order, so this shows that load_index_set supplies one for
    // every entry.
    ASSERT_EQ(ix.sorted.size(), ix.entries.size());
    ASSERT_TRUE(loaded->has_maps);
    ASSERT_TRUE(loaded->position.has_value());
    EXPECT_EQ(*loaded->position, (JournalPosition{0x1d5a0000beefull, 123456}));
    EXPECT_EQ(ix.by_ref.list(60).size(), 2u) << "both names of the hard link";
}

TEST(Index055, AnswersAsBefore) {
    const SavedSet saved;
    auto loaded = load_index_set(saved.tmp.path().string(), 'C');
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const Index& ix = loaded->index;
    const std::string deep = "C:\\Users\\d0\\d1\\d2\\d3\\d4\\d5\\d6\\d7\\d8\\d9\\d10\\d11";
    const std::string docs = "C:\\Users\\alice\\Documents";
    const std::string long_name = docs + "\\" + std::string(251, 'x') + ".txt";
    using V = std::vector<std::string>;
    // Only names holding txt match. Both notes.txt rows come back, in the same order as
    // expected_rows.
    EXPECT_EQ(paths(search(ix, "txt", 100, false)),
              (V{deep + "\\deep.txt", "C:\\Users\\alice\\Projects\\notes.txt", docs + "\\notes.txt", long_name, "C:\\Users\\alice\\new.txt"}));
    // path: matches against full paths, ignoring case, so the Documents folder itself and
    // everything under it match alice\doc.
    EXPECT_EQ(paths(search(ix, "path:alice\\doc", 100, false)),
              (V{docs, docs + "\\report.docx", docs + "\\R\xC3\xA9sum\xC3\xA9.pdf", docs + "\\notes.txt", long_name}));
    // The lower-case query finds the capitalised multibyte name, so case is ignored beyond ASCII
    // too.
    EXPECT_EQ(paths(search(ix, "r\xC3\xA9sum\xC3\xA9", 100, false)), (V{docs + "\\R\xC3\xA9sum\xC3\xA9.pdf"}));
    EXPECT_EQ(paths(search(ix, "*.h", 100, false)), (V{"C:\\Users\\alice\\Projects\\nimbalo\\src\\index.h"}));
    // d1 matches names, not paths: d1, d10 and d11 come back, while d2..d9 and deep.txt, whose
    // paths run through d1, do not.
    EXPECT_EQ(paths(search(ix, "d1", 100, false)), (V{"C:\\Users\\d0\\d1", deep.substr(0, deep.size() - 4), deep}));
    EXPECT_EQ(paths(search(ix, "size:>1mb", 100, false)), (V{"C:\\pagefile.sys"}));
    // With the last argument true the query runs over full paths. Below d7 lie d8, d9, d10, d11
    // and deep.txt, which makes five.
    EXPECT_EQ(paths(search(ix, "d5\\d6\\d7\\", 100, true)).size(), 5u) << "everything below d7";

    // Live updates go on below a loaded folder.
    Index live = ix;
    // The change is applied to a copy so ix stays as loaded. The new file appears under
    // C:\Users\alice, so the loaded maps resolve its folder.
    EXPECT_TRUE(apply_change(live, UsnChange{"later.txt", 95, 41, 7, 0x100, false}));
    EXPECT_EQ(paths(search(live, "later", 100, false)), (V{"C:\\Users\\alice\\later.txt"}));
}

// The next save writes the new format; it loads to the same entries, maps and position.
TEST(Index055, NextSaveWritesTheNewFormat) {
    const SavedSet saved;
    auto loaded = load_index_set(saved.tmp.path().string(), 'C');
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const nimbalo::fixtures::TempDir again("nimbalo_index_055_again");
    // Writes into a fresh folder with the position read from the 0.5.5 set, leaving the copied
    // files as they were.
    ASSERT_TRUE(save_index_set(loaded->index, again.path().string(), loaded->position).ok());
    std::ifstream in(again.path() / "index.bin", std::ios::binary);
    // The first eight bytes must be the same magic that serialize_index output starts with in the
    // format tests.
    std::string magic(8, '\0');
    in.read(magic.data(), 8);
    EXPECT_EQ(magic, std::string("NIMBIDX\x1A", 8));
    auto back = load_index_set(again.path().string(), 'C');
    ASSERT_TRUE(back.ok()) << back.error();
    std::vector<Row> got;
    for (const IndexEntry& e : back->index.entries) got.emplace_back(back->index.path_of(e), e.is_dir, e.size, e.modified);
    EXPECT_EQ(got, expected_rows());
    // The name order read back equals the one load_index_set supplied for the 0.5.5 set.
    EXPECT_EQ(back->index.sorted, loaded->index.sorted);
    EXPECT_TRUE(back->has_maps);
    EXPECT_EQ(back->position, loaded->position);
    EXPECT_EQ(back->index.by_ref.list(60).size(), 2u);
}

}  // namespace
}  // namespace nimbalo
