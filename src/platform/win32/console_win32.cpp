// Process entry facts on Windows: the command line, the parent's console, the standard handles
// and the launcher's single-instance mutex.
#include <windows.h>

#include <atomic>

#include "common/command_line.h"
#include "platform/console.h"
#include "platform/system.h"
#include "platform/win32/win32_util.h"

namespace nimbalo::platform {

using win32::narrow;

std::vector<std::string> process_arguments(int, char**) {
    // argv of a mingw program went through the ANSI code page; the UTF-16 line is the truth.
    const wchar_t* line = GetCommandLineW();
    const std::u16string_view view(reinterpret_cast<const char16_t*>(line), line ? wcslen(line) : 0);
    const std::vector<std::u16string> parts = split_windows_command_line(view);
    std::vector<std::string> args;
    for (size_t i = 1; i < parts.size(); ++i)
        args.push_back(narrow(std::wstring_view(reinterpret_cast<const wchar_t*>(parts[i].data()), parts[i].size())));
    return args;
}

namespace {

bool missing(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }

}  // namespace

void attach_parent_console() {
    const bool out_missing = missing(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool err_missing = missing(GetStdHandle(STD_ERROR_HANDLE));
    if (!out_missing && !err_missing) return;  // redirected or inherited: keep both
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    const HANDLE con = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    if (missing(con)) return;
    // Installed for the rest of the process's life; never closed. Only the streams that were not
    // set: a redirected one stays where the caller reads it.
    if (out_missing) SetStdHandle(STD_OUTPUT_HANDLE, con);
    if (err_missing) SetStdHandle(STD_ERROR_HANDLE, con);
}

namespace {

Status last_error() { return fail(io_error_text(int(GetLastError()))); }

// A console takes UTF-16 (every name shows as it is, whatever the code page).
Status write_console(HANDLE h, std::string_view text) {
    const std::wstring w = win32::widen(text);
    const wchar_t* p = w.data();
    size_t left = w.size();
    while (left > 0) {
        DWORD done = 0;
        DWORD chunk = left > 16384 ? 16384 : DWORD(left);
        if (chunk < left && p[chunk - 1] >= 0xD800 && p[chunk - 1] <= 0xDBFF) --chunk;  // keep pairs whole
        if (!WriteConsoleW(h, p, chunk, &done, nullptr)) return last_error();
        if (done == 0) return fail("the console takes no more characters");
        p += done;
        left -= done;
    }
    return {};
}

// Files and pipes take the UTF-8 bytes. A pipe in no-wait mode takes nothing while it is full:
// wait for its reader rather than drop the rest (giving up after about ten seconds of no progress).
Status write_bytes(HANDLE h, std::string_view text) {
    int idle_ms = 0;
    while (!text.empty()) {
        DWORD done = 0;
        const DWORD chunk = text.size() > (1u << 30) ? (1u << 30) : DWORD(text.size());
        if (!WriteFile(h, text.data(), chunk, &done, nullptr)) return last_error();
        if (done == 0) {
            if (idle_ms >= 10000) return fail("the stream took no bytes for 10 s");
            Sleep(10);
            idle_ms += 10;
            continue;
        }
        idle_ms = 0;
        text.remove_prefix(done);
    }
    return {};
}

Status write_all(DWORD which, std::string_view text) {
    if (text.empty()) return {};
    const HANDLE h = GetStdHandle(which);
    if (missing(h)) return fail(which == STD_OUTPUT_HANDLE ? "no standard output" : "no standard error");
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) return write_console(h, text);
    return write_bytes(h, text);
}

// The launcher's mutex: held for the life of the process and released by the system at exit.
std::atomic<HANDLE> g_single_instance{nullptr};

}  // namespace

Status put_stdout(std::string_view text) { return write_all(STD_OUTPUT_HANDLE, text); }
Status put_stderr(std::string_view text) { return write_all(STD_ERROR_HANDLE, text); }

InstanceCheck claim_single_instance() {
    // Per session: in the Global namespace a second signed-in user (fast user switching, remote
    // desktop) would find the first user's launcher, broadcast into a session where nothing
    // listens, and never get a launcher of their own.
    const HANDLE m = CreateMutexW(nullptr, TRUE, L"Local\\Nimbalo.SingleInstance");
    if (m == nullptr) return InstanceCheck::Unprotected;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(m);
        static const UINT show = RegisterWindowMessageW(L"Nimbalo.Show");
        if (show != 0) PostMessageW(HWND_BROADCAST, show, 0, 0);
        return InstanceCheck::AlreadyRunning;
    }
    g_single_instance = m;
    return InstanceCheck::First;
}

void release_single_instance() {
    if (const HANDLE m = g_single_instance.exchange(nullptr)) {
        ReleaseMutex(m);
        CloseHandle(m);
    }
}

}  // namespace nimbalo::platform
