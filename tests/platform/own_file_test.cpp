// Own files: whatever another account plants at one of our names is removed, never followed,
// never waited on, and never used; our own regular files open as before.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <vector>

#include "platform/own_file.h"
#include "support/temp_dir.h"

using namespace nimbalo;
using platform::OwnOpen;
using nimbalo::fixtures::read_text;
using nimbalo::fixtures::write_text;
namespace fs = std::filesystem;

namespace {

// One kind of entry that another account could leave at one of our names, with what the test
// expects open_own_file to report about it.
struct Plant {
    const char* name;
    // Builds the entry at `at`, possibly pointing at targets inside the temp dir. Returning false
    // skips this plant for every mode, for example when links cannot be created or the process
    // cannot chown.
    std::function<bool(const fixtures::TempDir&, const std::string& at)> make;  // false: not possible here
    // Compared only as a prefix of the text open_own_file writes to its planted out-parameter, so
    // the link plants use just "a" to fit both wordings noted beside them.
    const char* kind;  // the start of the description
};

// Built fresh on each call. The three portable kinds come first, and the POSIX-only kinds are
// appended after them.
std::vector<Plant> plants() {
    std::vector<Plant> out = {
        {"folder", [](const fixtures::TempDir&, const std::string& at) {
             // The folder is not empty, so removing it must delete its contents too, not just an
             // empty directory.
             fs::create_directories(fs::path(at) / "inside");
             write_text(at + "/inside/x", "x");
             return true;
         }, "a folder"},
        {"link to a file elsewhere", [](const fixtures::TempDir& t, const std::string& at) {
             std::error_code ec;
             // The error_code overload turns a failure to make links into a skip instead of an
             // exception.
             fs::create_symlink(t / "elsewhere.txt", at, ec);
             return !ec;
         }, "a"},  // "a symbolic link" (POSIX), "a link (reparse point)" (Windows)
        {"link to a folder elsewhere", [](const fixtures::TempDir& t, const std::string& at) {
             std::error_code ec;
             fs::create_directory_symlink(t / "elsewhere", at, ec);
             return !ec;
         }, "a"},
    };
#ifndef _WIN32
    // A FIFO with no writer: a plain blocking open for reading would hang, so the test finishes
    // only if open_own_file does not wait on it.
    out.push_back({"FIFO", [](const fixtures::TempDir&, const std::string& at) { return ::mkfifo(at.c_str(), 0666) == 0; }, "a FIFO"});
    out.push_back({"file of another account", [](const fixtures::TempDir&, const std::string& at) {
                       write_text(at, "forged");
                       // The file is written before the check, but the plant only counts when
                       // running as root and chown succeeds. Otherwise it is skipped.
                       return ::geteuid() == 0 && ::chown(at.c_str(), 65534, 65534) == 0;
                   }, "a file of another account"});
    out.push_back({"hard link to a file elsewhere", [](const fixtures::TempDir& t, const std::string& at) {
                       // The hard link shares its data with elsewhere.txt, so writing through it
                       // would change that file. Its link count of 2 is what the expected
                       // description names.
                       return ::link((t / "elsewhere.txt").c_str(), at.c_str()) == 0;
                   }, "a file with 2 names"});
#endif
    return out;
}

}  // namespace

// Every plant is tried in each of the three modes. The last two checks prove that nothing outside
// the name was touched through the plant.
TEST(OwnFile, PlantedEntriesAreRemovedNeverFollowedOrUsed) {
    for (const Plant& p : plants()) {
        for (const OwnOpen how : {OwnOpen::read, OwnOpen::append, OwnOpen::rewrite}) {
            // A new directory for each mode, because the previous mode already removed or replaced
            // the plant.
            const fixtures::TempDir t("nimbalo_own_file");
            write_text(t / "elsewhere.txt", "not yours");
            fs::create_directories(t.path() / "elsewhere");
            write_text(t / "elsewhere/keep", "keep");
            const std::string at = t / "data.json";
            // break rather than continue, because a plant that cannot be made here cannot be made
            // in the other modes either.
            if (!p.make(t, at)) {
                std::cout << "skipped (cannot make one here): " << p.name << "\n";
                break;
            }
            SCOPED_TRACE(std::string(p.name) + ", mode " + std::to_string(int(how)));
            std::string planted;
            auto f = platform::open_own_file(at, how, &planted);
            EXPECT_TRUE(planted.starts_with(p.kind)) << planted;
            // In read mode, once the plant is gone there is nothing of ours to read. The open
            // fails with an error mentioning removal, and symlink_status makes a dangling link
            // left behind still count as existing.
            if (how == OwnOpen::read) {
                ASSERT_FALSE(f.ok());
                EXPECT_NE(f.error().find("removed"), std::string::npos) << f.error();
                EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
            } else {
                // append and rewrite both leave a new regular file of ours. After writing, it
                // holds exactly "ours", so append did not keep planted content such as "forged".
                ASSERT_TRUE(f.ok()) << f.error();
                ASSERT_TRUE(f->write_all(std::string_view("ours")).ok());
                f->close();
                // symlink_status, so a link to a regular file would fail this check.
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
                EXPECT_EQ(read_text(at), "ours");
            }
            // Nothing outside was written, moved or removed.
            EXPECT_EQ(read_text(t / "elsewhere.txt"), "not yours");
            // Unchanged targets show that the link and hard-link plants were never written
            // through.
            EXPECT_EQ(read_text(t / "elsewhere/keep"), "keep");
        }
    }
}

TEST(OwnFile, OwnFilesOpenAsBeforeAndBecomePrivate) {
    const fixtures::TempDir t("nimbalo_own_file_ours");
    const std::string at = t / "mcp.log";
    std::string planted;
    // A missing file is an error but is not reported as a plant, so planted stays empty.
    auto missing = platform::read_own_file(at, 100, &planted);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(planted, "");

    write_text(at, "one\n");
    {
        // Appending to a genuine own file keeps "one\n". The block scope destroys f before the
        // file is read back.
        auto f = platform::open_own_file(at, OwnOpen::append, &planted);
        ASSERT_TRUE(f.ok()) << f.error();
        ASSERT_TRUE(f->write_all(std::string_view("two\n")).ok());
    }
    auto both = platform::read_own_file(at, 100, &planted);
    ASSERT_TRUE(both.ok()) << both.error();
    EXPECT_EQ(*both, "one\ntwo\n");
    // The file now holds 8 bytes ("one\ntwo\n"), so a limit of 7 fails while 100 succeeded.
    EXPECT_FALSE(platform::read_own_file(at, 7).ok());  // larger than the limit
    {
        auto f = platform::open_own_file(at, OwnOpen::rewrite, &planted);
        ASSERT_TRUE(f.ok()) << f.error();
        ASSERT_TRUE(f->write_all(std::string_view("new")).ok());
    }
    EXPECT_EQ(read_text(at), "new");
    // Still empty after read, append and rewrite on a file that really is ours.
    EXPECT_EQ(planted, "");
    {
        // A name that does not exist yet is created by rewrite.
        auto f = platform::open_own_file(t / "fresh.json", OwnOpen::rewrite);
        ASSERT_TRUE(f.ok()) << f.error();
    }
#ifndef _WIN32
    // Created 0600; an older file of ours open to others is made 0600 when written, not when read.
    struct stat st {};
    ASSERT_EQ(::stat((t / "fresh.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::chmod(at.c_str(), 0644);
    // Reading leaves the 0644 mode as it was. Only the append open below tightens it to 0600.
    ASSERT_TRUE(platform::read_own_file(at, 100).ok());
    ASSERT_EQ(::stat(at.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_TRUE(platform::open_own_file(at, OwnOpen::append).ok());
    ASSERT_EQ(::stat(at.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

// Removing a tree never leaves it through a link; sorting out keeps ours and drops the rest.
TEST(OwnFile, TreesAreRemovedAndSortedOutWithoutFollowingLinks) {
    const fixtures::TempDir t("nimbalo_own_file_tree");
    fs::create_directories(t.path() / "outside");
    write_text(t / "outside/precious", "keep");
    fs::create_directories(t.path() / "tree/sub/deeper");
    write_text(t / "tree/sub/deeper/a", "a");
    std::error_code ec;
    // The link inside the tree points at outside. If it cannot be made, `links` is false and the
    // link entries in the sort-out part are skipped too.
    fs::create_directory_symlink(t.path() / "outside", t.path() / "tree/sub/link", ec);
    const bool links = !ec;
    // Must delete the link itself, not descend through it into outside/precious.
    ASSERT_TRUE(platform::remove_entry(t / "tree").ok());
    EXPECT_FALSE(fs::exists(t.path() / "tree"));
    EXPECT_EQ(read_text(t / "outside/precious"), "keep");
    // A second removal of the now-missing tree still succeeds.
    EXPECT_TRUE(platform::remove_entry(t / "tree").ok());  // missing: nothing to do

    const fs::path d = t.path() / "data";
    fs::create_directories(d / "update");
    write_text((d / "settings.json").string(), "{}");
    write_text((d / "update" / "nimbalo.new.exe").string(), "exe");
    fs::create_directories(d / "planted-folder");  // ours too: kept and walked
    // Counts the entries remove_foreign_entries should report: 2 links when they can be made, plus
    // 3 on POSIX (the FIFO, the file chowned away, and their-folder).
    size_t expected = 0;
    if (links) {
        // mcp.log is a link to precious, so removing it must leave precious intact.
        fs::create_symlink(t.path() / "outside" / "precious", d / "mcp.log", ec);
        fs::create_directory_symlink(t.path() / "outside", d / "update" / "dl", ec);
        expected += 2;
    }
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((d / "mcp-status.json").c_str(), 0666), 0);
    write_text((d / "update" / "theirs").string(), "forged");
    ASSERT_EQ(::chown((d / "update" / "theirs").c_str(), 65534, 65534), 0);
    // x stays owned by us, but only their-folder is chowned. The whole subtree goes, and it counts
    // as one removal in `expected`.
    fs::create_directories(d / "their-folder" / "x");
    ASSERT_EQ(::chown((d / "their-folder").c_str(), 65534, 65534), 0);
    ::chmod((d / "settings.json").c_str(), 0644);
    expected += 3;
#endif
    auto removed = platform::remove_foreign_entries(d.string());
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ(*removed, expected);
    std::vector<std::string> left;
    for (auto it = fs::recursive_directory_iterator(d); it != fs::recursive_directory_iterator(); ++it)
        left.push_back(fs::relative(it->path(), d).generic_string());
    std::sort(left.begin(), left.end());
    // Only our regular files and folders remain, including planted-folder and its walked parent
    // update.
    EXPECT_EQ(left, (std::vector<std::string>{"planted-folder", "settings.json", "update", "update/nimbalo.new.exe"}));
    EXPECT_EQ(read_text(t / "outside/precious"), "keep");
#ifndef _WIN32
    struct stat st {};
    // settings.json was made 0644 above. Sorting out tightened it to 0600 and the update folder to
    // 0700.
    ASSERT_EQ(::stat((d / "settings.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((d / "update").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
}
