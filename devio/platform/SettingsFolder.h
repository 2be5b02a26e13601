#pragma once
// The folder of one settings key and its values file on disk: reading a
// snapshot, and replacing the file atomically while holding the key's lock,
// so that writers in other processes never lose each other's values.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "devio/platform/AtomicFile.h"

namespace devio::platform {

class SettingsFolder {
public:
    using Contents = AtomicFile::Contents;

    // Receives the current contents (read under the lock), returns the new file.
    using Change = std::function<std::string(const Contents&)>;

    // How long a write waits for another program that holds the key's lock
    // before it fails: a stuck or hostile holder must not hold the updater.
    static constexpr std::chrono::milliseconds kLockWait{2000};

    explicit SettingsFolder(std::filesystem::path path, std::chrono::milliseconds lockWait = kLockWait);

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path valuesFile() const;

    bool exists() const;
    // Creates the folder and its missing parents, each private to the user.
    // As root it goes through no folder of another user and no link another
    // user could have placed: root's folders there would lock that user out.
    bool create(std::string& problem) const;

    Contents read() const;
    bool update(const Change& change, std::string& problem) const;
    // Keeps the values file as "#values.damaged" (replacing an older one), so
    // that the next write does not destroy what a person may still recover.
    // Only from within update's change, which holds the key's lock.
    bool setAside(std::string& problem) const;
    std::filesystem::path damagedFile() const;

    // The user's home folder from the account database, for when HOME is unset.
    static std::filesystem::path accountHome();
    // The user this process acts as (its effective id); 0 is root.
    static std::uint32_t effectiveUser();

    static constexpr std::size_t kMaxFileSize = 4u << 20;

private:
    // For root: folder (existing) is a folder of root's and no link a person placed.
    static bool rootMayEnter(const std::filesystem::path& folder, std::string& problem);

    std::filesystem::path path_;
    std::chrono::milliseconds lockWait_;
};

}  // namespace devio::platform
