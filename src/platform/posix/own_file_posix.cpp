// Own files on POSIX. The type is looked at with lstat before anything is opened, so a FIFO or a
// device is never opened at all; the open itself still uses O_NOFOLLOW | O_NONBLOCK and the
// checks are made again on the descriptor, so an entry swapped in between is caught as well.
// Folder trees are removed through descriptors (openat, unlinkat) with O_NOFOLLOW at every level:
// a folder replaced by a link half-way never takes the removal outside the tree.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "platform/own_file.h"
#include "platform/system.h"

namespace nimbalo::platform {

namespace {

// Deeper trees than this are not ours; removing one fails rather than recursing without end.
constexpr int kMaxDepth = 64;

std::string kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a regular file";
}

// Why st is not one of our files, or "" when it is.
std::string not_own(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return kind_of(st.st_mode);
    if (st.st_uid != ::geteuid()) return "a file of another account (uid " + std::to_string(st.st_uid) + ")";
    if (st.st_nlink != 1) return "a file with " + std::to_string(st.st_nlink) + " names";
    return {};
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;  // closes exactly once
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

Status errno_status(int e) { return fail(io_error_text(e)); }

// The names in the folder open at dfd, "." and ".." left out.
Result<std::vector<std::string>> names_in(int dfd) {
    const int copy = ::fcntl(dfd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return fail(io_error_text(errno));
    DIR* d = ::fdopendir(copy);
    if (!d) {
        const int e = errno;
        ::close(copy);
        return fail(io_error_text(e));
    }
    std::vector<std::string> out;
    while (const dirent* ent = ::readdir(d)) {
        const std::string name = ent->d_name;
        if (name != "." && name != "..") out.push_back(name);
    }
    ::closedir(d);
    return out;
}

Status remove_tree_at(int dfd, int depth);

// Remove the entry name of the folder at dfd, whatever it is.
Status remove_at(int dfd, const std::string& name, int depth) {
    struct stat st {};
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Status{} : errno_status(errno);
    if (S_ISDIR(st.st_mode)) {
        if (depth >= kMaxDepth) return fail("folder tree deeper than " + std::to_string(kMaxDepth) + " levels");
        Fd child(::openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (child.get() < 0) return errno_status(errno);
        if (auto s = remove_tree_at(child.get(), depth + 1); !s) return s;
        if (::unlinkat(dfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return errno_status(errno);
        return {};
    }
    if (::unlinkat(dfd, name.c_str(), 0) != 0 && errno != ENOENT) return errno_status(errno);
    return {};
}

Status remove_tree_at(int dfd, int depth) {
    auto names = names_in(dfd);
    if (!names) return std::move(names).take_error();
    for (const std::string& n : *names)
        if (auto s = remove_at(dfd, n, depth); !s) return s;
    return {};
}

// Keep what is ours (made private), remove the rest; counts the removed entries.
Status sort_out_at(int dfd, int depth, size_t& removed) {
    auto names = names_in(dfd);
    if (!names) return std::move(names).take_error();
    for (const std::string& n : *names) {
        struct stat st {};
        if (::fstatat(dfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            return errno_status(errno);
        }
        if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
            if (depth >= kMaxDepth) continue;  // kept, not walked
            Fd child(::openat(dfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.get() < 0) return errno_status(errno);
            if (::fchmod(child.get(), 0700) != 0) return errno_status(errno);
            if (auto s = sort_out_at(child.get(), depth + 1, removed); !s) return s;
        } else if (not_own(st).empty()) {
            // The owner's bits stay (a downloaded executable keeps its x); nobody else's.
            if ((st.st_mode & 077) != 0 && ::fchmodat(dfd, n.c_str(), st.st_mode & 0700, 0) != 0) return errno_status(errno);
        } else {
            if (auto s = remove_at(dfd, n, depth); !s) return s;
            ++removed;
        }
    }
    return {};
}

}  // namespace

Status remove_entry(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Status{} : errno_status(errno);
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno_status(errno);
        return {};
    }
    {
        Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.get() < 0) return errno_status(errno);
        if (auto s = remove_tree_at(dir.get(), 1); !s) return s;
    }
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return errno_status(errno);
    return {};
}

Result<std::string> remove_if_planted(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::string();
        return fail(io_error_text(errno));
    }
    std::string why = not_own(st);
    if (why.empty()) return why;
    if (auto s = remove_entry(path); !s) return fail(path + " is " + why + " and cannot be removed: " + s.error());
    return why;
}

Result<File> open_own_file(const std::string& path, OwnOpen how, std::string* planted) {
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    if (how == OwnOpen::read) flags |= O_RDONLY;
    if (how == OwnOpen::append) flags |= O_WRONLY | O_APPEND | O_CREAT;
    if (how == OwnOpen::rewrite) flags |= O_WRONLY | O_CREAT;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Looked at first, so that nothing but a regular file is ever opened.
        auto was = remove_if_planted(path);
        if (!was) return std::move(was).take_error();
        std::string why = std::move(*was);
        if (why.empty()) {
            Fd fd(::open(path.c_str(), flags, 0600));
            if (fd.get() < 0 && errno != ELOOP && errno != EISDIR && errno != ENXIO) return fail(io_error_text(errno));
            struct stat st {};
            if (fd.get() >= 0 && ::fstat(fd.get(), &st) != 0) return fail(io_error_text(errno));
            if (fd.get() >= 0 && (why = not_own(st)).empty()) {
                if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) return fail(io_error_text(errno));
                if (how != OwnOpen::read && (st.st_mode & 077) != 0 && ::fchmod(fd.get(), st.st_mode & 0700) != 0)
                    return fail(io_error_text(errno));
                if (how == OwnOpen::rewrite && ::ftruncate(fd.get(), 0) != 0) return fail(io_error_text(errno));
                return File(fd.release());
            }
            // Swapped in between the look and the open: whatever it is now goes.
            auto now = remove_if_planted(path);
            if (!now) return std::move(now).take_error();
            if (why.empty()) why = now->empty() ? std::string("not a regular file") : *now;
        }
        if (planted) *planted = why;
        if (how == OwnOpen::read) return fail(path + " was " + why + ": removed");
    }
    return fail(path + ": something else keeps appearing in its place");
}

Result<size_t> remove_foreign_entries(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return fail(io_error_text(errno));
    size_t removed = 0;
    if (auto s = sort_out_at(dir.get(), 1, removed); !s) return std::move(s).take_error();
    return removed;
}

}  // namespace nimbalo::platform
