#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/data_folder.h"
#include "platform/own_file.h"
#include "platform/system.h"

namespace nimbalo::platform {

std::string service_data_folder() {
    if (auto pd = get_env("ProgramData"); pd && !pd->empty()) return join_path(*pd, "Nimbalo");
    return "/var/lib/nimbalo";
}

Status create_private_folder(const std::string& path, bool reset_existing) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!reset_existing) {
            // Ours but open to others (made by an older build, or changed since): make it private
            // again. A folder of another owner stays as it is and is refused as untrusted.
            if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
                return fail(io_error_text(errno));
            return {};
        }
        if (!S_ISDIR(st.st_mode) && ::unlink(path.c_str()) != 0) return fail(io_error_text(errno));
        if (S_ISDIR(st.st_mode)) {
            // Taken over as it is, through a descriptor that is the folder itself, never a link.
            const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return fail(io_error_text(errno));
            const bool ok = (st.st_uid == ::geteuid() || ::fchown(fd, ::geteuid(), ::getegid()) == 0) && ::fchmod(fd, 0700) == 0;
            const int e = errno;
            ::close(fd);
            if (!ok) return fail(io_error_text(e));
            return {};
        }
    }
    std::error_code ec;
    const auto p = to_path(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(io_error_text(errno));
    if (::chmod(path.c_str(), 0700) != 0) return fail(io_error_text(errno));
    return {};
}

bool folder_is_trusted(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Nobody but the owner may add, replace or rename files in it.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

Result<UserFolder> secure_user_folder(const std::string& path) {
    UserFolder out;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return fail(io_error_text(errno));
        std::error_code ec;
        const auto p = to_path(path);
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
        if (::mkdir(path.c_str(), 0700) == 0) out.created = true;
        else if (errno != EEXIST) return fail(io_error_text(errno));
        if (::stat(path.c_str(), &st) != 0) return fail(io_error_text(errno));
    }
    if (!S_ISDIR(st.st_mode)) return fail("not a folder: " + path);
    if (st.st_uid != ::geteuid()) return fail(path + " belongs to another account (uid " + std::to_string(st.st_uid) + ")");
    if ((st.st_mode & 077) == 0) return out;
    // Private first, so that nothing new appears while the rest is sorted out.
    if (::chmod(path.c_str(), 0700) != 0) return fail(io_error_text(errno));
    auto removed = remove_foreign_entries(path);
    if (!removed) return std::move(removed).take_error();
    out.made_private = true;
    out.was_writable = (st.st_mode & 022) != 0;
    out.removed = *removed;
    return out;
}

}  // namespace nimbalo::platform
