// Own files on Windows. Every open passes FILE_FLAG_OPEN_REPARSE_POINT, so a symbolic link or a
// junction is opened as itself and then refused by its attributes; folders fail to open without
// FILE_FLAG_BACKUP_SEMANTICS and are refused by their attributes as well. The owner comes from the
// open handle (READ_CONTROL), never from the name, so nothing swapped in after a check is used.
// Removal deletes a link itself (RemoveDirectoryW / DeleteFileW on the reparse point), never its
// target, and walks real folders only.
#include <windows.h>
#include <aclapi.h>

#include <vector>

#include "platform/own_file.h"
#include "platform/system.h"
#include "platform/win32/win32_util.h"

namespace nimbalo::platform {

namespace {

using win32::OwnedHandle;
using win32::widen;

// Limit on folder nesting for removal and sorting; remove_entry and remove_foreign_entries start
// counting at depth 1.
constexpr int kMaxDepth = 64;

Error last_io_error() { return fail(io_error_text(last_error_code())); }

// Reads the owner from the open handle; a failed query counts as not ours.
bool owned_by_us(HANDLE h) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    const bool ours = win32::is_own_account(owner);
    LocalFree(sd);
    return ours;
}

// Names the kind of entry that is never accepted as an own file, or returns empty for anything
// else.
std::string kind_of(DWORD attrs) {
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return "a link (reparse point)";
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return "a folder";
    if (attrs & FILE_ATTRIBUTE_DEVICE) return "a device";
    return {};
}

// Why the open handle is not one of our files, or "" when it is.
std::string not_own(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return "not a regular file";
    if (std::string k = kind_of(info.dwFileAttributes); !k.empty()) return k;
    if (GetFileType(h) != FILE_TYPE_DISK) return "not a regular file";
    if (!owned_by_us(h)) return "a file of another account";
    // A file reachable under more than one name is refused: an nNumberOfLinks of 2 gives "a file
    // with 2 names".
    if (info.nNumberOfLinks != 1) return "a file with " + std::to_string(info.nNumberOfLinks) + " names";
    return {};
}

// Shares read, write and delete, so holding this handle does not stop other opens of the entry for
// reading, writing or deletion.
OwnedHandle open_as_itself(const std::wstring& w, DWORD access, DWORD disposition, bool folder) {
    return OwnedHandle(CreateFileW(w.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0),
                                   nullptr));
}

Status remove_tree(const std::wstring& w, int depth);

Status remove_wide(const std::wstring& w, int depth) {
    const DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? Status{} : fail(io_error_text(int(e)));
    }
    // DeleteFileW and RemoveDirectoryW fail on a read-only entry, so the flag is cleared first.
    if (attrs & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(w.c_str(), attrs & ~DWORD(FILE_ATTRIBUTE_READONLY));
    const bool dir = attrs & FILE_ATTRIBUTE_DIRECTORY;
    if (dir && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // At kMaxDepth the removal stops with an error instead of recursing further.
        if (depth >= kMaxDepth) return fail("folder tree deeper than " + std::to_string(kMaxDepth) + " levels");
        if (auto s = remove_tree(w, depth + 1); !s) return s;
    }
    // On a reparse point both calls remove the link itself.
    if (dir ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str())) return {};
    const DWORD e = GetLastError();
    // An entry that vanished after the attribute read counts as removed.
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? Status{} : fail(io_error_text(int(e)));
}

// The names in a folder, "." and ".." left out.
Result<std::vector<std::wstring>> names_in(const std::wstring& w) {
    WIN32_FIND_DATAW fd{};
    const HANDLE find = FindFirstFileExW((w + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return last_io_error();
    std::vector<std::wstring> out;
    do {
        const std::wstring n = fd.cFileName;
        if (n != L"." && n != L"..") out.push_back(n);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return out;
}

// Removes every entry of a real folder, stopping at the first failure; the folder itself is
// removed afterwards by remove_wide.
Status remove_tree(const std::wstring& w, int depth) {
    auto names = names_in(w);
    if (!names) return std::move(names).take_error();
    for (const std::wstring& n : *names)
        if (auto s = remove_wide(w + L"\\" + n, depth); !s) return s;
    return {};
}

// Walks a folder and keeps only real folders owned by us and files that not_own accepts; reparse
// points, entries that cannot be opened and anything else are removed whole. removed counts each
// entry removed at this level or below, not the files inside a removed folder.
Status sort_out(const std::wstring& w, int depth, size_t& removed) {
    auto names = names_in(w);
    if (!names) return std::move(names).take_error();
    for (const std::wstring& n : *names) {
        const std::wstring p = w + L"\\" + n;
        const DWORD attrs = GetFileAttributesW(p.c_str());
        // An entry gone since the listing is skipped.
        if (attrs == INVALID_FILE_ATTRIBUTES) continue;
        const bool folder = (attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT);
        bool keep = false;
        if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
            OwnedHandle h = open_as_itself(p, READ_CONTROL | FILE_READ_ATTRIBUTES, OPEN_EXISTING, folder);
            keep = h.valid() && (folder ? owned_by_us(h.get()) : not_own(h.get()).empty());
        }
        // A kept folder at kMaxDepth is left as it is, neither searched nor removed.
        if (keep && folder && depth < kMaxDepth) {
            if (auto s = sort_out(p, depth + 1, removed); !s) return s;
        } else if (!keep) {
            if (auto s = remove_wide(p, depth); !s) return s;
            ++removed;
        }
    }
    return {};
}

}  // namespace

Status remove_entry(const std::string& path) { return remove_wide(widen(path), 1); }

// Returns empty when nothing is at path or it is one of our files; otherwise removes the entry and
// returns why it was not accepted, as text for messages.
Result<std::string> remove_if_planted(const std::string& path) {
    const std::wstring w = widen(path);
    const DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return std::string();
        return last_io_error();
    }
    std::string why = kind_of(attrs);
    if (why.empty()) {
        OwnedHandle h = open_as_itself(w, READ_CONTROL | FILE_READ_ATTRIBUTES, OPEN_EXISTING, false);
        if (!h.valid()) return last_io_error();
        why = not_own(h.get());
    }
    if (why.empty()) return why;
    if (auto s = remove_entry(path); !s) return fail(path + " is " + why + " and cannot be removed: " + s.error());
    return why;
}

Result<File> open_own_file(const std::string& path, OwnOpen how, std::string* planted) {
    const std::wstring w = widen(path);
    DWORD access = READ_CONTROL | FILE_READ_ATTRIBUTES;
    // READ_CONTROL and FILE_READ_ATTRIBUTES are always requested so not_own can check owner and
    // attributes on the same handle; append takes FILE_APPEND_DATA so every write lands at the
    // end.
    access |= how == OwnOpen::read ? GENERIC_READ : how == OwnOpen::append ? FILE_APPEND_DATA : GENERIC_WRITE;
    const DWORD disposition = how == OwnOpen::read ? OPEN_EXISTING : OPEN_ALWAYS;
    // Two rounds: each starts by clearing whatever is planted at path, so a write or append can
    // create a fresh file in the second round.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto was = remove_if_planted(path);
        if (!was) return std::move(was).take_error();
        std::string why = std::move(*was);
        if (why.empty()) {
            OwnedHandle h = open_as_itself(w, access, disposition, false);
            // ACCESS_DENIED is not final: a folder opened without FILE_FLAG_BACKUP_SEMANTICS fails
            // that way, and the second look below finds it.
            if (!h.valid() && GetLastError() != ERROR_ACCESS_DENIED) return last_io_error();
            if (h.valid() && (why = not_own(h.get())).empty()) {
                // Truncation happens only after the handle passed not_own, so a file that is
                // refused is never emptied.
                if (how == OwnOpen::rewrite) {
                    LARGE_INTEGER zero{};
                    if (!SetFilePointerEx(h.get(), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h.get())) return last_io_error();
                }
                return File(reinterpret_cast<intptr_t>(h.release()));
            }
            // A folder (refused with "access denied") or an entry swapped in after the look.
            h.reset();
            auto now = remove_if_planted(path);
            if (!now) return std::move(now).take_error();
            // Nothing was planted on either look, so the denial stands and is reported as access
            // denied.
            if (why.empty() && now->empty()) return fail(io_error_text(int(ERROR_ACCESS_DENIED)));
            if (why.empty()) why = *now;
        }
        if (planted) *planted = why;
        // Reading has nothing left once the entry is removed; write and append go round again to
        // create the file.
        if (how == OwnOpen::read) return fail(path + " was " + why + ": removed");
    }
    return fail(path + ": something else keeps appearing in its place");
}

Result<size_t> remove_foreign_entries(const std::string& folder) {
    size_t removed = 0;
    // Returns how many entries sort_out removed; the first failure ends the walk.
    if (auto s = sort_out(widen(folder), 1, removed); !s) return std::move(s).take_error();
    return removed;
}

}  // namespace nimbalo::platform
