// The service's data folder under hostile local conditions: files another account planted while
// the folder was open to it, and entries at the service's names that are not regular files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>

#include "index/index_store.h"
#include "service/lifecycle.h"
#include "service/service_log.h"
#include "support/index_fixtures.h"
#include "support/temp_dir.h"

using namespace nimbalo;
using nimbalo::fixtures::read_text;
using nimbalo::fixtures::write_text;
namespace fs = std::filesystem;
using nimbalo::testing::files;

namespace {

// A service over dir whose builds yield `size` entries and whose log lines are kept (and, with
// to_file, also written to service.log as the real service does).
struct Service {
    std::vector<std::string> lines;
    std::atomic<int> builds{0};
    std::unique_ptr<IndexService> s;
    Service(const fs::path& dir, int size, bool to_file = false) {
        IndexSource src{[this, size]() -> Result<Index> {
                            ++builds;
                            return files(size);
                        },
                        dir.string(), 'C'};
        src.log = [this, dir, to_file](std::string_view text) {
            lines.emplace_back(text);
            if (to_file) service_log(dir.string(), text);
        };
        s = std::make_unique<IndexService>(std::move(src));
    }
    bool logged(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }
};

uid_t owner_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

}  // namespace

// A forged index set (checksums recomputed) and a service.log linked to a file elsewhere, left by
// another account in a folder that was open to it (ours but writable by all, or another owner's).
TEST(PlantedFiles, Issue23_UntrustedFolderIsTakenOverEmptiedAndRebuilt) {
    for (const bool theirs : {false, true}) {
        SCOPED_TRACE(theirs ? "another owner's folder" : "our folder, writable by all");
        const fixtures::TempDir tmp("nimbalo_planted_takeover");
        const fs::path dir = tmp.path() / "data";
        fs::create_directories(dir);
        ASSERT_TRUE(save_index_set(files(6), dir.string(), JournalPosition{1, 2}).ok());
        for (const auto& e : fs::directory_iterator(dir)) ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0);
        write_text(tmp / "elsewhere", "root's own\n");
        fs::create_symlink(tmp.path() / "elsewhere", dir / "service.log");
        ::chmod(dir.c_str(), theirs ? 0755 : 0777);
        if (theirs) {
            ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
        }

        Service svc(dir, 2, true);
        ASSERT_TRUE(svc.s->start().ok());
        EXPECT_EQ(svc.s->current()->entries.size(), 2u);  // built, not the forged 6
        EXPECT_EQ(svc.builds.load(), 1);
        EXPECT_EQ(read_text(tmp / "elsewhere"), "root's own\n");
        EXPECT_EQ(owner_of(dir), ::geteuid());
        EXPECT_EQ(mode_of(dir), 0700u);
        const std::string said = dir.string() + " was open to other users: made private, 3 entries not written by the service removed; rebuilding the index";
        EXPECT_TRUE(svc.logged(said));
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "service.log")));
        EXPECT_NE(read_text((dir / "service.log").string()).find(said), std::string::npos);
        EXPECT_EQ(owner_of(dir / "index.bin"), ::geteuid());  // saved afresh by the service
        auto reloaded = load_index_set(dir.string(), 'C');
        ASSERT_TRUE(reloaded.ok()) << reloaded.error();
        EXPECT_EQ(reloaded->index.entries.size(), 2u);
    }
}

// In a private folder: a link at service.log is replaced, never appended through; a file of
// another account at index.bin is not loaded.
TEST(PlantedFiles, Issue23_LinksAndForeignFilesInAPrivateFolderAreNotUsed) {
    const fixtures::TempDir tmp("nimbalo_planted_private");
    const fs::path dir = tmp.path() / "data";
    {
        Service first(dir, 3);
        ASSERT_TRUE(first.s->start().ok());
    }
    write_text(tmp / "elsewhere", "root's own\n");
    fs::create_symlink(tmp.path() / "elsewhere", dir / "service.log");
    service_log(dir.string(), "a line");
    EXPECT_EQ(read_text(tmp / "elsewhere"), "root's own\n");
    const std::string log = read_text((dir / "service.log").string());
    EXPECT_NE(log.find("  service.log was a symbolic link: replaced\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  a line\n"), std::string::npos) << log;

    ASSERT_EQ(::chown((dir / "index.bin").c_str(), 65534, 65534), 0);
    Service second(dir, 4);
    ASSERT_TRUE(second.s->start().ok());
    EXPECT_EQ(second.s->current()->entries.size(), 4u);
    EXPECT_TRUE(second.logged("index.bin was a file of another account (uid 65534): removed"));
}

// A FIFO at index.bin.state held start-up forever (the listener never opened); a folder there
// failed every later save. Each is logged and replaced, and the next start loads the new files.
TEST(PlantedFiles, Issue23_NonRegularStateFileNeverHangsAndIsReplaced) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        const fixtures::TempDir tmp("nimbalo_planted_state");
        const fs::path dir = tmp.path() / "data";
        const fs::path state = dir / kStateFileName;
        {
            Service first(dir, 3);
            ASSERT_TRUE(first.s->start().ok());
        }
        fs::remove(state);
        if (fifo) {
            ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0);
        } else {
            fs::create_directories(state / "inside");
        }
        Service second(dir, 5);
        auto started = std::async(std::launch::async, [&] { return second.s->start(); });
        if (started.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "start-up is waiting on the FIFO";
            ::close(::open(state.c_str(), O_WRONLY | O_NONBLOCK));  // lets it go on, to end the test
        }
        ASSERT_TRUE(started.get().ok());
        EXPECT_EQ(second.s->current()->entries.size(), 5u);
        EXPECT_TRUE(second.logged(std::string(kStateFileName) + " was " + (fifo ? "a FIFO" : "a folder") + ": removed"));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state)));
        second.s->stop();

        Service third(dir, 7);
        ASSERT_TRUE(third.s->start().ok());
        EXPECT_EQ(third.s->current()->entries.size(), 5u);  // loaded: the save went through
    }
}

TEST(PlantedFiles, Issue23_AFolderAppearingAtAFileNameDoesNotStopLaterSaves) {
    const fixtures::TempDir tmp("nimbalo_planted_later");
    const fs::path dir = tmp.path() / "data";
    Service svc(dir, 3);
    ASSERT_TRUE(svc.s->start().ok());
    for (const char* name : {kStateFileName, kIndexFileName}) {
        fs::remove(dir / name);
        fs::create_directories(dir / name / "inside");
    }
    svc.s->reindex();
    svc.s->wait_for_rebuilds();
    for (const char* name : {kStateFileName, kIndexFileName}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name))) << name;
        EXPECT_TRUE(svc.logged(std::string(name) + " was a folder: removed")) << name;
    }
    for (const std::string& l : svc.lines) EXPECT_FALSE(l.starts_with("index not saved")) << l;
    auto reloaded = load_index_set(dir.string(), 'C');
    EXPECT_TRUE(reloaded.ok()) << reloaded.error();
}
