/*
 * Implements the process-entry calls on POSIX. Arguments are argv without the program name.
 * Console attach and the single-instance calls do nothing. Both output calls share one loop that
 * writes to descriptor 1 or 2 until every byte is taken.
 */
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/system.h"

namespace nimbalo::platform {

std::vector<std::string> process_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

void attach_parent_console() {}

namespace {
Status write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The wait on a full stream has no timeout; an interrupted wait retries too.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {  // a non-blocking pipe that is full
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
        }
        // A write that takes zero bytes would loop forever, so it fails.
        return fail(n < 0 ? io_error_text(errno) : "the stream takes no more bytes");
    }
    return {};
}
}  // namespace

Status put_stdout(std::string_view text) { return write_all(1, text); }
Status put_stderr(std::string_view text) { return write_all(2, text); }

// There is no launcher on this platform, so there is nothing to keep single.
InstanceCheck claim_single_instance() { return InstanceCheck::Unprotected; }
void release_single_instance() {}

}  // namespace nimbalo::platform
