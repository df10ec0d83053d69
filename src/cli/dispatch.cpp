/*
 * Maps the argument list to a role and the role's status to an exit code. run_entry attaches the
 * parent console for console roles, takes out tray flags, and passes the rest to dispatch, which
 * matches the first argument against fixed command names. Each role runs inside a catch for
 * std::bad_alloc, which becomes "not enough memory". A failed status becomes one "error:" line and
 * exit status 1.
 */
#include "cli/dispatch.h"

#include <new>

#include "cli/args.h"
#include "cli/console_commands.h"
#include "common/text.h"
#include "gui/launcher_command.h"
#include "mcp/mcp_command.h"
#include "platform/console.h"
#include "service/service_command.h"
#include "setup/setup_commands.h"
#include "update/update_command.h"

namespace nimbalo::cli {

// Built once on first call and kept for the life of the process.
const std::string& usage_text() {
    static const std::string text =
        "Nimbalo - instant NTFS file search\n"
        "\n"
        "USAGE:\n"
        "nimbalo                     launch the GUI launcher (portable)\n"
        "nimbalo install             self-elevate (UAC) + install service\n"
        "nimbalo service install|uninstall|run   manage the Windows service\n"
        "nimbalo mcp                 run as an MCP server over stdio\n"
        "nimbalo gui [drive]         launch the GUI launcher\n"
        "nimbalo build [drive]       index a drive and report stats\n"
        "nimbalo search <q> [drive]  index + substring search on names\n"
        "nimbalo path <q> [drive]    index + substring search on full path\n"
        "nimbalo prefix <p> [drive]  index + prefix search on names\n"
        "nimbalo recent [n] [drive]  last n changes from the USN journal\n"
        "nimbalo watch [drive]       live-monitor the USN journal\n"
        "nimbalo drives              list NTFS volumes\n"
        "\n"
        "Raw NTFS access needs Administrator rights; otherwise use the service.\n";
    return text;
}

namespace {

Status launcher_path(bool tray_start) {
    // When another instance already holds the claim, this returns success without starting a
    // launcher; Unprotected starts one just as First does.
    switch (platform::claim_single_instance()) {
        case platform::InstanceCheck::AlreadyRunning:
            return {};
        case platform::InstanceCheck::First:
        case platform::InstanceCheck::Unprotected:
            break;
    }
    return cmd_launcher(tray_start);
}

Status usage_success() {
    // Usage goes to standard error and counts as success, also for a service call whose subcommand
    // is missing or unknown.
    platform::write_stderr(usage_text());
    return {};
}

Status dispatch(const std::vector<std::string>& args, bool tray_start) {
    // args must not be empty; run_entry calls this only when at least one argument is left.
    const std::string& cmd = args[0];
    if (cmd == "gui") return launcher_path(tray_start);
    if (cmd == "install") return cmd_install();
    if (cmd == "service") {
        const std::string sub = args.size() > 1 ? args[1] : "";
        if (sub == "install") return cmd_service_install();
        if (sub == "uninstall") return cmd_service_uninstall();
        if (sub == "run") return cmd_service_run();
        return usage_success();
    }
    if (cmd == "mcp") return cmd_mcp();
    if (cmd == "update") return cmd_update(args);
    if (cmd == "build") return cmd_build(drive_arg(args, 1));
    if (cmd == "search" || cmd == "path") {
        if (args.size() < 2) return fail("usage: nimbalo " + cmd + " <query> [drive]");
        return cmd_search(args[1], drive_arg(args, 2), cmd == "path");
    }
    if (cmd == "prefix") {
        if (args.size() < 2) return fail("usage: nimbalo prefix <prefix> [drive]");
        return cmd_prefix(args[1], drive_arg(args, 2));
    }
    if (cmd == "recent") {
        uint64_t n = 50;
        // A count that does not parse falls back to 50 instead of failing; the drive is still read
        // from the third argument.
        if (args.size() > 1 && !parse_u64_plus(args[1], n)) n = 50;
        return cmd_recent(n, drive_arg(args, 2));
    }
    if (cmd == "watch") return cmd_watch(drive_arg(args, 1));
    if (cmd == "drives") return cmd_drives();
    if (cmd == "help" || cmd == "-h" || cmd == "--help") return usage_success();
    if (cmd == "version" || cmd == "--version") return print_out(std::string(kVersion) + "\n");
    return fail("unknown command: " + cmd);
}

}  // namespace

int run_entry(std::vector<std::string> args) {
    // With no arguments at all, the launcher starts directly, without attaching a console or
    // looking for tray flags.
    if (args.empty()) {
        Status s;
        try {
            s = launcher_path(false);
        } catch (const std::bad_alloc&) {
            s = fail("not enough memory");
        }
        if (!s) {
            report_error(s.error(), platform::put_stderr, platform::put_stdout);
            return 1;
        }
        return 0;
    }
    const std::string& first = args[0];
    // The service, GUI and MCP roles stay off the parent console; every other command attaches to
    // it for its output.
    if (first != "service" && first != "gui" && first != "mcp") platform::attach_parent_console();

    const bool tray_start = take_tray_flags(args);
    // Every role starts here: running out of memory ends it with an error, never an abort.
    Status s;
    try {
        // Tray flags may have been the only arguments, which leaves args empty, and then the
        // launcher is chosen.
        s = args.empty() ? launcher_path(tray_start) : dispatch(args, tray_start);
    } catch (const std::bad_alloc&) {
        s = fail("not enough memory");
    }
    if (!s) {
        report_error(s.error(), platform::put_stderr, platform::put_stdout);
        return 1;
    }
    return 0;
}

void report_error(std::string_view text, const StreamWriter& err, const StreamWriter& out) {
    std::string line = "error: ";
    line += text;
    line += '\n';
    // For example, the line reads "error: unknown command: foo"; standard output is tried only
    // when the write to standard error fails.
    if (err(line)) return;
    (void)out(line);  // neither stream takes it: nothing is left to tell, the status says it
}

}  // namespace nimbalo::cli
