/*
 * Tests the MCP on/off switch kept in settings.json and the client configuration fragment. Reading
 * treats the server as enabled unless the file is a JSON object whose mcp_enabled is the boolean
 * false. Writing through set_mcp_enabled_in rewrites the file with that one key, logs the change
 * to mcp.log and leaves no temporary file behind. A failed write leaves whatever stood at the path
 * as it was. The fragment test checks how the command is JSON-escaped and how its arguments are
 * listed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "userdata/client_config.h"
#include "userdata/settings.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace nimbalo;

namespace {
std::string read_all(const fs::path& p) { return nimbalo::fixtures::read_text(p.string()); }
}  // namespace

TEST(Settings, SwitchReadsEnabledUnlessPlainlyOff) {
    const nimbalo::fixtures::TempDir tmp("nimbalo_settings_read");
    const fs::path dir = tmp.path() / "data";  // made by the code under test
    // A missing folder and file read as enabled.
    EXPECT_TRUE(mcp_enabled_in(dir.string())) << "no file";
    fs::create_directories(dir);
    // Only well-formed JSON with mcp_enabled set to the boolean false disables the server; a
    // string, a number, another key, an array, an empty file or a torn file all read as enabled.
    const std::vector<std::pair<std::string, bool>> rows = {
        {"", true},
        {"[]", true},
        {R"({"mcp_enabled": "no"})", true},
        {R"({"mcp_enabled": 0})", true},
        {R"({"other": false})", true},
        {R"({"mcp_enabled": false)", true},  // torn
        {R"({"mcp_enabled": true})", true},
        {R"({"mcp_enabled": false, "other": 1})", false},
        {"{\n  \"mcp_enabled\": false\n}\n", false},
    };
    for (const auto& [text, want] : rows) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is read.
        std::ofstream(dir / "settings.json", std::ios::binary) << text;
        EXPECT_EQ(mcp_enabled_in(dir.string()), want) << text;
    }
}

TEST(Settings, SwitchWritesOnlyItsKeyAndLogs) {
    const nimbalo::fixtures::TempDir tmp("nimbalo_settings_write");
    const fs::path dir = tmp.path() / "data";  // made by the code under test
    fs::create_directories(dir);
    std::ofstream(dir / "settings.json", std::ios::binary) << R"({"mcp_enabled": false, "other": 1})";
    // Called with false on a file saying false, this writes true and yields true; the call with
    // true below writes false and yields false. Both rewrites drop the other key.
    auto r = set_mcp_enabled_in(dir.string(), false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(*r);
    EXPECT_EQ(read_all(dir / "settings.json"), "{\n  \"mcp_enabled\": true\n}\n");
    r = set_mcp_enabled_in(dir.string(), true);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_EQ(read_all(dir / "settings.json"), "{\n  \"mcp_enabled\": false\n}\n");
    EXPECT_FALSE(mcp_enabled_in(dir.string()));
    const std::string log = read_all(dir / "mcp.log");
    EXPECT_NE(log.find("  settings: MCP server enabled by the launcher\n"), std::string::npos);
    EXPECT_NE(log.find("  settings: MCP server disabled by the launcher\n"), std::string::npos);
    // No temporary file is left behind by the replace.
    size_t files = 0;
    // Two regular files remain: settings.json and mcp.log.
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u);
}

TEST(Settings, WriteFailureChangesNothing) {
    const nimbalo::fixtures::TempDir tmp("nimbalo_settings_fail");
    // A file where the data folder should be (a folder at settings.json itself is replaced:
    // PrivateFolder.Issue23_FifoAtSettingsNeverHangs).
    const fs::path dir = tmp.path() / "data";
    // A plain file stands where the data folder should be, so the folder cannot be made.
    nimbalo::fixtures::write_text(dir.string(), "not a folder");
    const auto r = set_mcp_enabled_in(dir.string(), true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cannot write settings: not a folder: " + dir.string());
    EXPECT_EQ(nimbalo::fixtures::read_text(dir.string()), "not a folder");
}

TEST(ClientConfig, Fragment) {
    // Backslashes and quotes in the command are JSON-escaped, and arguments are joined by a comma
    // with no space.
    EXPECT_EQ(client_config_fragment_for({"C:\\Program Files\\Nimbalo\\nimbalo.exe", {"mcp"}}),
              R"("nimbalo": { "command": "C:\\Program Files\\Nimbalo\\nimbalo.exe", "args": ["mcp"] })");
    EXPECT_EQ(client_config_fragment_for({"/opt/a \"b\"/nimbalo", {"mcp", "x"}}),
              R"("nimbalo": { "command": "/opt/a \"b\"/nimbalo", "args": ["mcp","x"] })");
    EXPECT_EQ(mcp_command().args, std::vector<std::string>{"mcp"});
}
