/*
 * Reads HKEY_LOCAL_MACHINE keys for the registry walk: subkey names and single values. Each call
 * opens its own key through the scoped Key class with only the access it needs. Names cross the
 * boundary as UTF-8 and are converted to and from wide text.
 */
#include "devio/platform/windows/WindowsRegistryView.h"

#include <windows.h>

#include <cstring>

#include "devio/platform/WideText.h"

namespace devio::platform {

namespace {

// Opens a key under HKEY_LOCAL_MACHINE and closes it on destruction. A failed open leaves a null
// key, which callers test before use.
class Key {
public:
    Key(const std::string& path, REGSAM access) {
        const std::wstring wide = WideText::fromUtf8(path);
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide.c_str(), 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
    }
    ~Key() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Key names are at most 255 characters.
constexpr DWORD kNameLength = 256;
// No value the walk reads comes near this; a larger one is not ours.
constexpr DWORD kValueLimit = 4096;

}  // namespace

std::vector<std::string> WindowsRegistryView::subkeys(const std::string& key) {
    std::vector<std::string> names;
    const Key open(key, KEY_ENUMERATE_SUB_KEYS);
    if (open.get() == nullptr) return names;
    // Enumeration ends at the first index that does not succeed, normally when the names run out.
    // length goes in as the buffer size and comes back as the name's length without its NUL.
    for (DWORD index = 0;; ++index) {
        wchar_t name[kNameLength];
        DWORD length = kNameLength;
        if (::RegEnumKeyExW(open.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(WideText::toUtf8(std::wstring_view(name, length)));
    }
    return names;
}

std::optional<std::vector<std::uint8_t>> WindowsRegistryView::value(const std::string& key, const std::string& name) {
    const Key open(key, KEY_QUERY_VALUE);
    if (open.get() == nullptr) return std::nullopt;
    const std::wstring wideName = WideText::fromUtf8(name);
    DWORD type = 0;
    DWORD size = 0;
    // The first call only asks for the size; values over kValueLimit are refused before anything
    // is allocated.
    if (::RegQueryValueExW(open.get(), wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        size > kValueLimit) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(size);
    if (::RegQueryValueExW(open.get(), wideName.c_str(), nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The second call may report fewer bytes than the first, so the buffer is trimmed to that.
    bytes.resize(size);
    if (type != REG_SZ && type != REG_EXPAND_SZ) return bytes;
    // Wide strings are cut at their first NUL, and an odd trailing byte is dropped by the
    // division. For example, six bytes holding L"ab" and a NUL give three characters and then
    // "ab".
    std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
    if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(wchar_t));
    const auto end = wide.find(L'\0');
    if (end != std::wstring::npos) wide.resize(end);
    const std::string utf8 = WideText::toUtf8(wide);
    return std::vector<std::uint8_t>(utf8.begin(), utf8.end());
}

}  // namespace devio::platform
