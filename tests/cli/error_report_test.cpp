#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "cli/dispatch.h"
#include "support/temp_dir.h"

using namespace nimbalo;

namespace {

// A stream that takes everything, or refuses everything with a reason.
struct FakeStream {
    std::string taken;
    bool full = false;
    cli::StreamWriter writer() {
        return [this](std::string_view text) -> Status {
            if (full) return fail("No space left on device (os error 28)");
            taken += text;
            return {};
        };
    }
};

}  // namespace

TEST(ErrorReport, GoesToStandardErrorOrElseToStandardOutput) {
    FakeStream err, out;
    cli::report_error("unknown command: x", err.writer(), out.writer());
    EXPECT_EQ(err.taken, "error: unknown command: x\n");
    EXPECT_EQ(out.taken, "");

    err = {};
    err.full = true;
    cli::report_error("journal: no such volume", err.writer(), out.writer());
    EXPECT_EQ(out.taken, "error: journal: no such volume\n");

    out = {};
    out.full = true;
    cli::report_error("x", err.writer(), out.writer());  // nowhere to go: nothing breaks, the status tells
    EXPECT_EQ(out.taken, "");
}

// The process itself, with a standard stream that takes nothing (a full disk): the failure is
// still told, and results that cannot be written fail the command instead of passing for success.
TEST(ErrorReport, AFailingCommandIsNeverSilent) {
#ifdef _WIN32
    GTEST_SKIP() << "the Wine smoke suite runs nimbalo.exe with a full standard error";
#else
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const std::string exe = std::string(NIMBALO_BINARY_DIR) + "/nimbalo";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe << " is built with the tests";
    fixtures::TempDir dir("error_report");
    const std::string captured = dir / "captured.txt";
    const auto run = [&](const std::string& redirections) {
        const int rc = std::system(("'" + exe + "' " + redirections).c_str());
        return std::make_pair(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, fixtures::read_text(captured));
    };
    // Standard error full: the error line comes on standard output.
    EXPECT_EQ(run("frobnicate 2>/dev/full >'" + captured + "'"),
              std::make_pair(1, std::string("error: unknown command: frobnicate\n")));
    // Standard output full: the command fails and says why on standard error.
    const auto [status, err] = run("version >/dev/full 2>'" + captured + "'");
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(err.starts_with("error: cannot write to standard output: ")) << err;
    EXPECT_NE(err.find("(os error 28)"), std::string::npos) << err;
    // Both full: nothing can be told, and the status still says it failed.
    EXPECT_EQ(run("frobnicate >/dev/full 2>/dev/full").first, 1);
#endif
}
