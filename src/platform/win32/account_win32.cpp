// Who this process is, for the ownership checks of its data folders and files.
#include <windows.h>
#include <sddl.h>

#include <vector>

#include "platform/win32/win32_util.h"

namespace nimbalo::platform::win32 {

namespace {

// The first call, with no buffer, only reports the needed size in n; the second fills the buffer.
// Any failure returns an empty vector.
std::vector<BYTE> token_info(TOKEN_INFORMATION_CLASS cls) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    OwnedHandle token(raw);
    DWORD n = 0;
    GetTokenInformation(token.get(), cls, nullptr, 0, &n);
    std::vector<BYTE> buf(n);
    if (n == 0 || !GetTokenInformation(token.get(), cls, buf.data(), n, &n)) return {};
    return buf;
}

}  // namespace

// Accepts the local system account, the built-in administrators group, and the token's user or
// default owner SID; an empty token result never matches.
bool is_own_account(PSID sid) {
    if (!sid || !IsValidSid(sid)) return false;
    if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return true;
    const auto user = token_info(TokenUser);
    if (!user.empty() && EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) return true;
    const auto owner = token_info(TokenOwner);
    return !owner.empty() && EqualSid(sid, reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner);
}

// Returns the user SID in string form, or empty when it cannot be read; the text from
// ConvertSidToStringSidW is copied first and then freed with LocalFree.
std::wstring own_user_sid_text() {
    const auto user = token_info(TokenUser);
    if (user.empty()) return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &text)) return {};
    std::wstring out(text);
    LocalFree(text);
    return out;
}

}  // namespace nimbalo::platform::win32
