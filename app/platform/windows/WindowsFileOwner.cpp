/*
 * Finds who owns a file relative to one user, by SID strings. of() reads the owner SID from the
 * file's security descriptor and converts it to text. classify() compares that text exactly with
 * the user's SID and with a fixed list. currentUser() and userOf() take a user SID from a process
 * token, so callers can pass this process's user or, through DesktopShell, the desktop's user.
 */
#include "app/platform/windows/WindowsFileOwner.h"

#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "devio/platform/windows/UniqueHandle.h"

namespace r88app::platform {

namespace {

// The text is allocated by the system and freed after copying; a null SID or a failed conversion
// gives an empty string.
std::wstring sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text)) return {};
    std::wstring result(text);
    ::LocalFree(text);
    return result;
}

}  // namespace

FileOwner WindowsFileOwner::classify(const std::wstring& owner, const std::wstring& user) {
    // Checked before the user comparison, so an unknown owner never matches an empty user SID.
    if (owner.empty()) return FileOwner::Unknown;
    if (!user.empty() && owner == user) return FileOwner::DesktopUser;
    // Administrators, the system, the installer service: what installers
    // leave under Program Files.
    static const wchar_t* const administrators[] = {
        L"S-1-5-32-544",
        L"S-1-5-18",
        L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
    };
    for (const wchar_t* sid : administrators) {
        if (owner == sid) return FileOwner::Administrators;
    }
    return FileOwner::OtherUser;
}

FileOwner WindowsFileOwner::of(const std::wstring& path, const std::wstring& user) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                nullptr, &descriptor) != ERROR_SUCCESS) {
        return FileOwner::Unknown;
    }
    // owner points into descriptor, so it is converted before the descriptor is freed.
    const std::wstring text = sidText(owner);
    ::LocalFree(descriptor);
    return classify(text, user);
}

std::wstring WindowsFileOwner::currentUser() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    const devio::platform::UniqueHandle token(raw);
    return userOf(token.get());
}

std::wstring WindowsFileOwner::userOf(void* token) {
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    // The SID lies inside buffer, so it is converted while buffer still exists.
    return sidText(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
}

}  // namespace r88app::platform
