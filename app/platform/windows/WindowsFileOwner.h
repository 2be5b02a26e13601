#pragma once
// Who owns a file, seen from one user: that user, the administrators (the
// Administrators group, the system, the installer service), or someone else.

#include <string>

#include "app/platform/LaunchPolicy.h"

namespace r88app::platform {

class WindowsFileOwner {
public:
    // user: the string SID of the user the program would run as.
    static FileOwner of(const std::wstring& path, const std::wstring& user);
    // The string SID of the user running this process; empty when unknown.
    static std::wstring currentUser();
    // The string SID of a process token's user (a HANDLE opened with
    // TOKEN_QUERY); empty when unknown.
    static std::wstring userOf(void* token);
    // The classification of an owner's string SID.
    static FileOwner classify(const std::wstring& owner, const std::wstring& user);
};

}  // namespace r88app::platform
