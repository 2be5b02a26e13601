/*
 * Asks the shell for the user's Documents folder; nothing when the call fails or gives a null or
 * empty path.
 */
#include "app/platform/DocumentsFolder.h"

#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

namespace r88app::platform {

std::optional<std::filesystem::path> DocumentsFolder::user() {
    PWSTR path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(result) && path != nullptr && *path != L'\0') folder = std::filesystem::path(path);
    ::CoTaskMemFree(path);
    return folder;
}

}  // namespace r88app::platform
