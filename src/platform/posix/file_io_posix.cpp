/*
 * Wraps POSIX file descriptors in File and builds whole-file copy, no-replace rename and removal
 * on top of them. Every failure becomes an Error holding io_error_text of the errno.
 * File::open_read and File::create produce the descriptor that read, write_all, size and seek use
 * through handle(), and FileHandleTraits::close releases it. copy_file_over chains open_read,
 * create, read and write_all, and it unlinks the target whenever a later step fails, so a failed
 * copy leaves no partial file.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "platform/file_io.h"
#include "platform/system.h"

namespace nimbalo::platform {

namespace {

// Reads errno when called, so it must run before any other call that could change errno.
Error errno_error() { return fail(io_error_text(errno)); }

}  // namespace

void FileHandleTraits::close(intptr_t v) { ::close(int(v)); }

Result<File> File::open_read(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno_error();
    return File(fd);
}

Result<File> File::create(const std::string& path) {
    // O_TRUNC empties an existing file; the 0644 mode applies only when the file is created, and
    // the process umask can reduce it further.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno_error();
    return File(fd);
}

// Keeps reading until buf is full or end of file, and retries reads interrupted by a signal, so a
// short count always means end of file. For example, a 10-byte file read into a 64 KiB buffer
// returns 10, and the next call returns 0.
Result<size_t> File::read(std::span<char> buf) {
    size_t got = 0;
    while (got < buf.size()) {
        const ssize_t n = ::read(int(handle()), buf.data() + got, buf.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error();
        }
        if (n == 0) break;
        got += size_t(n);
    }
    return got;
}

// One write may accept only part of the span, so the call repeats until every byte is taken; EINTR
// restarts the same remaining chunk.
Status File::write_all(std::span<const char> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(int(handle()), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error();
        }
        done += size_t(n);
    }
    return {};
}

Result<uint64_t> File::size() const {
    struct stat st{};
    if (::fstat(int(handle()), &st) != 0) return errno_error();
    return uint64_t(st.st_size);
}

Status File::seek(uint64_t offset) {
    // Offsets above INT64_MAX are refused before the cast to off_t, which would make them
    // negative.
    if (offset > uint64_t(INT64_MAX) || ::lseek(int(handle()), off_t(offset), SEEK_SET) < 0) return fail(io_error_text(EINVAL));
    return {};
}

bool path_exists(const std::string& path) {
    struct stat st{};
    // Uses lstat, so a dangling symbolic link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

Status create_folders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(to_path(path), ec);
    if (ec) return fail(io_error_text(ec.value()));
    return {};
}

Status copy_file_over(const std::string& from, const std::string& to) {
    auto in = File::open_read(from);
    if (!in) return std::move(in).take_error();
    struct stat st{};
    // A folder can be opened read-only without error, so fstat on that same descriptor must refuse
    // it before the target is created.
    if (::fstat(int(in->handle()), &st) != 0) return errno_error();
    if (S_ISDIR(st.st_mode)) return fail(io_error_text(EISDIR));
    auto out = File::create(to);
    if (!out) return std::move(out).take_error();
    // Executables stay executable: the copy takes the source's read/write/execute bits, but never
    // set-user-ID, set-group-ID or sticky, which a copy made by root would turn into root's own.
    ::fchmod(int(out->handle()), st.st_mode & 0777);
    char buf[65536];
    for (;;) {
        // read fills the whole buffer except at the end of the file, so a result of 0 ends the
        // loop after the last write.
        auto n = in->read(buf);
        Status s;
        if (n && *n > 0) s = out->write_all(std::span<const char>(buf, *n));
        if (!n || !s) {
            // If n holds a value, the write step failed; otherwise the read step did.
            const std::string text = n ? s.error() : n.error();
            out->close();
            ::unlink(to.c_str());
            return fail(text);
        }
        if (*n == 0) break;
    }
    // The copy is flushed to storage before success is reported; if the flush fails, the target is
    // removed too.
    if (::fsync(int(out->handle())) != 0) {
        const int e = errno;
        out->close();
        ::unlink(to.c_str());
        return fail(io_error_text(e));
    }
    return {};
}

Status rename_file(const std::string& from, const std::string& to) {
    // Never replace: the same contract as MoveFileExW without MOVEFILE_REPLACE_EXISTING.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    // EINVAL or ENOSYS means the filesystem or kernel does not support RENAME_NOREPLACE; only then
    // does the code fall back to an existence check followed by a plain rename.
    if (errno != EINVAL && errno != ENOSYS) return errno_error();
    if (path_exists(to)) return fail(io_error_text(EEXIST));
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_error();
    return {};
}

Status remove_file(const std::string& path) {
    // A file that is already gone counts as removed.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return errno_error();
}

}  // namespace nimbalo::platform
