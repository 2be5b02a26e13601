/*
 * Maps the settings store onto the registry under HKEY_CURRENT_USER. A store root and a key path
 * are joined into a full key name, which RegistryKey turns back into an HKCU subkey and opens or
 * creates for the length of one call. SettingsKey keeps only that name, so every read or write
 * opens the key afresh. Failed creations and writes go to the warnings object that the store
 * shares with its keys, while failed reads just give nullopt. incrementDword guards its
 * read-modify-write with a cross-process lock.
 */
#include "devio/platform/SettingsStore.h"

#include <windows.h>

#include <string>

#include "devio/platform/CrossProcessLock.h"
#include "devio/platform/SettingsWarnings.h"
#include "devio/platform/WideText.h"

// The per-user settings store is the registry: root() names a key under
// HKEY_CURRENT_USER ("HKEY_CURRENT_USER" itself for the user's store, a
// subkey for a test's private store) and key paths are subkeys below it.

namespace devio::platform {

namespace {

// Every store key must start with this prefix, compared without regard to case.
constexpr std::wstring_view kUserRoot = L"HKEY_CURRENT_USER";

// The subkey of HKCU a store key names; nullopt when it is not under HKCU.
std::optional<std::wstring> subkey(const std::filesystem::path& key) {
    const std::wstring text = key.wstring();
    // Example: "hkey_current_user\App" passes the test, and the bare root gives an empty subkey,
    // which names HKCU itself.
    if (text.size() < kUserRoot.size() || _wcsnicmp(text.c_str(), kUserRoot.data(), kUserRoot.size()) != 0) {
        return std::nullopt;
    }
    std::wstring rest = text.substr(kUserRoot.size());
    while (!rest.empty() && (rest.front() == L'\\' || rest.front() == L'/')) rest.erase(rest.begin());
    return rest;
}

// Empty components ("a\\\\b", a trailing separator) would name the parent: dropped.
std::filesystem::path join(const std::filesystem::path& root, std::string_view keyPath) {
    std::wstring path = root.wstring();
    std::wstring component;
    // The appended separator makes the loop flush the last component. Example: root R and "a//b/"
    // give R\a\b, with forward slashes turned into backslashes.
    for (const wchar_t c : WideText::fromUtf8(keyPath) + L'\\') {
        if (c != L'\\' && c != L'/') {
            component += c;
        } else if (!component.empty()) {
            path += L'\\' + component;
            component.clear();
        }
    }
    return path;
}

// Opens or creates one HKCU subkey for a single scope and closes it on destruction; status() is
// ERROR_SUCCESS only when key_ holds a handle.
class RegistryKey {
public:
    RegistryKey(const std::filesystem::path& key, bool create, REGSAM access) {
        const auto sub = subkey(key);
        // A key outside HKCU is refused with ERROR_INVALID_PARAMETER before any registry call is
        // made.
        if (!sub) {
            status_ = ERROR_INVALID_PARAMETER;
            return;
        }
        // Creating makes any missing keys along the path, kept across restarts; opening fails when
        // the key is absent.
        status_ = create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, sub->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                             access, nullptr, &key_, nullptr)
                         : ::RegOpenKeyExW(HKEY_CURRENT_USER, sub->c_str(), 0, access, &key_);
    }
    ~RegistryKey() {
        // Only a successful open or create leaves a handle to close.
        if (status_ == ERROR_SUCCESS) ::RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    LSTATUS status() const { return status_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
    LSTATUS status_ = ERROR_INVALID_HANDLE;
};

std::string problemText(const std::filesystem::path& key, LSTATUS status) {
    return "cannot write " + WideText::toUtf8(key.wstring()) + ": Windows error " + std::to_string(status);
}

std::optional<std::uint32_t> queryDword(HKEY key, const std::wstring& name) {
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    // A value of another type, or a DWORD-typed value whose size is not four bytes, reads as
    // absent rather than as a wrong number.
    if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// The warnings object is shared with every SettingsKey the store hands out, so a sink set later
// still receives their reports.
SettingsStore::SettingsStore(std::filesystem::path root)
    : root_(std::move(root)), warnings_(std::make_shared<SettingsWarnings>()) {}

std::filesystem::path SettingsStore::defaultRoot() { return std::filesystem::path(std::wstring(kUserRoot)); }

SettingsStore& SettingsStore::user() {
    // One user store per process, built on first use.
    static SettingsStore store(defaultRoot());
    return store;
}

void SettingsStore::setWarningSink(WarningSink sink) { warnings_->setSink(std::move(sink)); }

std::optional<SettingsKey> SettingsStore::open(std::string_view keyPath) const {
    // An empty root means there is no store, so nothing is opened.
    if (root_.empty()) return std::nullopt;
    std::filesystem::path key = join(root_, keyPath);
    // This is only a probe that the key exists now; the returned SettingsKey holds the path, not
    // the handle.
    const RegistryKey opened(key, false, KEY_QUERY_VALUE);
    if (opened.status() != ERROR_SUCCESS) return std::nullopt;
    return SettingsKey(std::move(key), warnings_);
}

std::optional<SettingsKey> SettingsStore::create(std::string_view keyPath) {
    // Unlike open, create warns, and it needs the root itself to name HKCU or a subkey of it.
    if (root_.empty() || !subkey(root_)) {
        warnings_->report("no settings key: the store must lie under HKEY_CURRENT_USER");
        return std::nullopt;
    }
    std::filesystem::path key = join(root_, keyPath);
    const RegistryKey created(key, true, KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (created.status() != ERROR_SUCCESS) {
        warnings_->report("cannot create key: " + problemText(key, created.status()));
        return std::nullopt;
    }
    return SettingsKey(std::move(key), warnings_);
}

SettingsKey::SettingsKey(std::filesystem::path folder, std::shared_ptr<SettingsWarnings> warnings)
    : folder_(std::move(folder)), warnings_(std::move(warnings)) {}

std::optional<std::uint32_t> SettingsKey::readDword(std::string_view name) const {
    // Each read opens the key afresh, so a key that is missing now reads as absent.
    const RegistryKey key(folder_, false, KEY_QUERY_VALUE);
    if (key.status() != ERROR_SUCCESS) return std::nullopt;
    return queryDword(key.get(), WideText::fromUtf8(name));
}

std::optional<std::string> SettingsKey::readString(std::string_view name) const {
    const RegistryKey key(folder_, false, KEY_QUERY_VALUE);
    if (key.status() != ERROR_SUCCESS) return std::nullopt;
    const std::wstring valueName = WideText::fromUtf8(name);
    DWORD type = 0;
    DWORD size = 0;
    // The first call asks only for the type and the size in bytes; only string types go on to be
    // read.
    if (::RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    // Adds one wchar_t of room for a terminator. Example: 10 reported bytes give a buffer of 6
    // characters.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    // got is the buffer size in bytes on input and the number of bytes stored on output.
    DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    // A value that grew since the first call makes this call fail, and the value then reads as
    // absent.
    if (::RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The stored string need not end in a NUL; the extra one above ends it.
    text.resize(got / sizeof(wchar_t));
    // Cuts at the first NUL, which drops the stored terminator and anything after an embedded one.
    const auto end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    return WideText::toUtf8(text);
}

bool SettingsKey::writeDword(std::string_view name, std::uint32_t value) {
    // A write creates the key when it is missing, so no prior create is needed.
    const RegistryKey key(folder_, true, KEY_SET_VALUE);
    LSTATUS status = key.status();
    if (status == ERROR_SUCCESS) {
        const DWORD raw = value;
        status = ::RegSetValueExW(key.get(), WideText::fromUtf8(name).c_str(), 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&raw), sizeof raw);
    }
    // A failed open and a failed set are both reported, with the status in the text.
    if (status != ERROR_SUCCESS) warnings_->report(problemText(folder_, status));
    return status == ERROR_SUCCESS;
}

bool SettingsKey::writeString(std::string_view name, std::string_view value) {
    const RegistryKey key(folder_, true, KEY_SET_VALUE);
    LSTATUS status = key.status();
    if (status == ERROR_SUCCESS) {
        const std::wstring text = WideText::fromUtf8(value);
        // The size counts the terminating NUL: "ab" is written as 6 bytes.
        status = ::RegSetValueExW(key.get(), WideText::fromUtf8(name).c_str(), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    if (status != ERROR_SUCCESS) warnings_->report(problemText(folder_, status));
    return status == ERROR_SUCCESS;
}

std::optional<std::uint32_t> SettingsKey::incrementDword(std::string_view name) {
    // Two updaters counting at once must not both write the same count.
    const auto lock = CrossProcessLock::open("settings " + WideText::toUtf8(folder_.wstring()));
    // If the lock cannot be opened or taken, the result is nullopt before the registry is touched.
    if (!lock || !lock->lock()) return std::nullopt;
    const RegistryKey key(folder_, true, KEY_QUERY_VALUE | KEY_SET_VALUE);
    std::optional<std::uint32_t> written;
    if (key.status() == ERROR_SUCCESS) {
        const std::wstring valueName = WideText::fromUtf8(name);
        // A missing or non-DWORD value counts as 0, so the first increment writes 1; the unsigned
        // sum wraps, so 4294967295 becomes 0.
        const DWORD next = queryDword(key.get(), valueName).value_or(0) + 1;
        if (::RegSetValueExW(key.get(), valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&next),
                             sizeof next) == ERROR_SUCCESS) {
            written = next;
        }
    }
    // The lock is released before reporting, so a warning sink never runs while it is held.
    lock->unlock();
    if (!written) warnings_->report(problemText(folder_, key.status()));
    return written;
}

}  // namespace devio::platform
