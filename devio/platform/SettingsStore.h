#pragma once
// Per-user settings store standing in for the registry's current-user hive.
// Keys are backslash-separated paths compared ignoring ASCII case, as the
// registry does ("SOFTWARE\\Brisvale\\xLog\\devio\\r88vanta-update").
// Values are typed: 32-bit DWORDs and strings. Value names also compare
// ignoring ASCII case.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace devio::platform {

class SettingsFile;
class SettingsFolder;
class SettingsKey;
class SettingsWarnings;

class SettingsStore {
public:
    // Receives one line per problem found (corrupt or unreadable file, failed
    // write). The store itself never logs: xLog reads its own settings from
    // here, so it must not call back into xLog while it configures itself.
    using WarningSink = std::function<void(const std::string&)>;

    explicit SettingsStore(std::filesystem::path root);

    using Environment = std::function<std::optional<std::string>(const char* name)>;
    using TrustCheck = std::function<bool(const std::filesystem::path&)>;

    // $XDG_CONFIG_HOME/brisvale/settings, else ~/.config/brisvale/settings;
    // defaultRootFor() with this process's user, environment and account.
    static std::filesystem::path defaultRoot();
    // The rule for a process of user: the environment names the folder
    // (HOME unset: accountHome). For root (user 0) that folder counts only
    // when trustedForRoot accepts it, since root may run with another
    // person's environment; else root's own accountHome, and when even that
    // is not trusted, no folder (empty).
    static std::filesystem::path defaultRootFor(std::uint32_t user, const Environment& env,
                                                const std::filesystem::path& accountHome,
                                                const TrustCheck& trustedForRoot);

    // The store at defaultRoot(); the warning sink defaults to standard error.
    static SettingsStore& user();

    void setWarningSink(WarningSink sink);

    // Opens an existing key (read and write); nullopt when it does not exist.
    std::optional<SettingsKey> open(std::string_view keyPath) const;
    // Opens a key, creating it and its parents when missing; nullopt on failure.
    std::optional<SettingsKey> create(std::string_view keyPath);

    const std::filesystem::path& root() const { return root_; }

private:
    friend class SettingsKey;
    std::filesystem::path root_;
    std::shared_ptr<SettingsWarnings> warnings_;
};

class SettingsKey {
public:
    std::optional<std::uint32_t> readDword(std::string_view name) const;
    std::optional<std::string> readString(std::string_view name) const;
    // Atomic and serialised against writers in other processes.
    bool writeDword(std::string_view name, std::uint32_t value);
    bool writeString(std::string_view name, std::string_view value);
    // Adds 1 to a DWORD (missing or of another type: 0) in one locked write,
    // so concurrent increments are never lost. The value written, or nullopt.
    std::optional<std::uint32_t> incrementDword(std::string_view name);

private:
    friend class SettingsStore;
    SettingsKey(std::filesystem::path folder, std::shared_ptr<SettingsWarnings> warnings);
    // The values now on disk; a damaged file counts as empty and is reported.
    SettingsFile load() const;
    bool write(const std::function<void(SettingsFile&)>& change);
    // Before a write replaces a damaged file: keeps it aside and says where.
    void keepDamaged(const SettingsFolder& folder);

    std::filesystem::path folder_;
    std::shared_ptr<SettingsWarnings> warnings_;
};

}  // namespace devio::platform
