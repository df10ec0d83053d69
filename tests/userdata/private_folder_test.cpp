// The per-user folder under hostile local conditions: links planted at the files the MCP server
// writes, a folder another account can write to, a FIFO at settings.json; and private modes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "userdata/activity_log.h"
#include "userdata/settings.h"
#include "userdata/status.h"
#include "support/temp_dir.h"

using namespace nimbalo;
using nimbalo::fixtures::read_text;
using nimbalo::fixtures::write_text;
namespace fs = std::filesystem;

namespace {

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

bool has_line(const std::string& log, const std::string& text) { return log.find("  " + text + "\n") != std::string::npos; }

}  // namespace

// mcp-status.json was opened with truncation and mcp.log appended through links planted there.
TEST(PrivateFolder, Issue23_PlantedLinksAreReplacedNeverWrittenThrough) {
    const fixtures::TempDir tmp("nimbalo_user_links");
    const fs::path dir = tmp.path() / "data";
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);  // private: the links are met when the files are opened
    write_text(tmp / "victim-log", "precious log\n");
    write_text(tmp / "victim-status", "precious status\n");
    fs::create_symlink(tmp.path() / "victim-log", dir / "mcp.log");
    fs::create_symlink(tmp.path() / "victim-status", dir / "mcp-status.json");

    log_line_in(dir.string(), "mcp: start");
    StatusRecord status(dir.string(), [] { return uint64_t(1000); });
    status.write_status();

    EXPECT_EQ(read_text(tmp / "victim-log"), "precious log\n");
    EXPECT_EQ(read_text(tmp / "victim-status"), "precious status\n");
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "mcp.log")));
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "mcp-status.json")));
    const std::string log = read_text((dir / "mcp.log").string());
    EXPECT_TRUE(has_line(log, "mcp.log was a symbolic link: replaced")) << log;
    EXPECT_TRUE(has_line(log, "mcp: start")) << log;
    EXPECT_TRUE(has_line(log, "mcp-status.json was a symbolic link: replaced")) << log;
    ASSERT_TRUE(read_status_in(dir.string()).has_value());
    EXPECT_EQ(read_status_in(dir.string())->last_ms, 1000u);
}

// A folder another account could write to is made private; what it put there goes, ours stays.
TEST(PrivateFolder, Issue23_FolderOpenToOthersIsMadePrivate) {
    const fixtures::TempDir tmp("nimbalo_user_open");
    const fs::path dir = tmp.path() / "data";
    fs::create_directories(dir);
    write_text((dir / "settings.json").string(), "{\n  \"mcp_enabled\": false\n}\n");
    write_text((dir / "mcp-status.json").string(), "{\"pid\":1}");
    ASSERT_EQ(::chown((dir / "mcp-status.json").c_str(), 65534, 65534), 0);  // forged by another account
    ::chmod(dir.c_str(), 0777);

    EXPECT_FALSE(mcp_enabled_in(dir.string()));  // our switch is kept
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir / "settings.json"), 0600u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "mcp-status.json")));
    EXPECT_FALSE(read_status_in(dir.string()).has_value());
    const std::string log = read_text((dir / "mcp.log").string());
    EXPECT_TRUE(has_line(log, "data folder " + dir.string() + " was open to other users: made private, 1 entry not written by Nimbalo removed")) << log;

    // Another account's folder is not used at all: nothing read from it, nothing written to it.
    const fs::path theirs = tmp.path() / "theirs";
    fs::create_directories(theirs);
    write_text((theirs / "settings.json").string(), "{\"mcp_enabled\": false}");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(mcp_enabled_in(theirs.string()));
    log_line_in(theirs.string(), "not here");
    EXPECT_FALSE(fs::exists(theirs / "mcp.log"));
    EXPECT_FALSE(set_mcp_enabled_in(theirs.string(), true).ok());
}

// Created 0755 and 0644 before, so other local users could read the activity log.
TEST(PrivateFolder, Issue23_FolderAndFilesAreCreatedPrivate) {
    const fixtures::TempDir tmp("nimbalo_user_modes");
    const fs::path dir = tmp.path() / "local" / "Nimbalo";  // made by the code under test
    log_line_in(dir.string(), "settings: first line");
    ASSERT_TRUE(set_mcp_enabled_in(dir.string(), true).ok());
    StatusRecord status(dir.string());
    status.write_status();
    EXPECT_EQ(mode_of(dir), 0700u);
    for (const char* name : {"mcp.log", "settings.json", "mcp-status.json"}) EXPECT_EQ(mode_of(dir / name), 0600u) << name;

    // A folder of an older build (0755, files 0644) is made private on its next use.
    ::chmod(dir.c_str(), 0755);
    ::chmod((dir / "mcp.log").c_str(), 0644);
    ::chmod((dir / "settings.json").c_str(), 0644);
    EXPECT_FALSE(mcp_enabled_in(dir.string()));
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir / "mcp.log"), 0600u);
    EXPECT_EQ(mode_of(dir / "settings.json"), 0600u);
}

// A FIFO at settings.json made `nimbalo mcp` wait forever before answering anything.
TEST(PrivateFolder, Issue23_FifoAtSettingsNeverHangs) {
    const fixtures::TempDir tmp("nimbalo_user_fifo");
    const fs::path dir = tmp.path() / "data";
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    const fs::path settings = dir / "settings.json";
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    auto enabled = std::async(std::launch::async, [&] { return mcp_enabled_in(dir.string()); });
    if (enabled.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "reading the switch is waiting on the FIFO";
        ::close(::open(settings.c_str(), O_WRONLY | O_NONBLOCK));  // lets it go on, to end the test
    }
    EXPECT_TRUE(enabled.get());
    EXPECT_FALSE(fs::exists(fs::symlink_status(settings)));
    EXPECT_TRUE(has_line(read_text((dir / "mcp.log").string()), "settings.json was a FIFO: removed (the MCP server counts as enabled)"));

    // The launcher's switch writes over a folder standing at the name.
    fs::create_directories(settings / "inside");
    auto now = set_mcp_enabled_in(dir.string(), true);
    ASSERT_TRUE(now.ok()) << now.error();
    EXPECT_FALSE(mcp_enabled_in(dir.string()));
}
