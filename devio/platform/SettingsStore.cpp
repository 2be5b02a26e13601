/*
 * Finds the settings root and opens or creates key folders under it, then reads and writes a key's
 * values through SettingsFolder and SettingsFile. The root comes from the environment or the
 * account's home folder. For root, it is taken only where the trust check passes. Reads parse a
 * snapshot without the lock. Writes go through SettingsFolder::update, which re-reads the file
 * under the key's lock, applies the change, and writes the serialised result. A damaged or
 * unreadable file counts as empty, and each distinct problem is warned about once through the
 * shared SettingsWarnings.
 */
#include "devio/platform/SettingsStore.h"

#include <cstdlib>
#include <utility>

#include "devio/platform/SettingsFile.h"
#include "devio/platform/SettingsFolder.h"
#include "devio/platform/SettingsKeyPath.h"
#include "devio/platform/SettingsWarnings.h"
#include "devio/platform/TrustedPath.h"

namespace devio::platform {

namespace {

constexpr std::uint32_t kRoot = 0;

// Gives an empty path when the variable is unset or holds a relative path.
std::filesystem::path absoluteFromEnvironment(const SettingsStore::Environment& env, const char* variable) {
    const std::optional<std::string> value = env(variable);
    if (!value) return {};
    std::filesystem::path path(*value);
    // A relative setting would make the store depend on the working folder.
    return path.is_absolute() ? path : std::filesystem::path();
}

std::filesystem::path storeUnder(const std::filesystem::path& configHome) {
    return configHome / "brisvale" / "settings";
}

// XDG_CONFIG_HOME, else HOME's .config; empty when neither names an absolute folder.
std::filesystem::path configFromEnvironment(const SettingsStore::Environment& env) {
    if (std::filesystem::path config = absoluteFromEnvironment(env, "XDG_CONFIG_HOME"); !config.empty()) {
        return config;
    }
    const std::filesystem::path home = absoluteFromEnvironment(env, "HOME");
    return home.empty() ? std::filesystem::path() : home / ".config";
}

// A damaged or unreadable file counts as holding no values; it is reported once.
// damaged (optional) tells a file that was read but did not parse.
SettingsFile interpret(const SettingsFolder::Contents& contents, const std::filesystem::path& file,
                       SettingsWarnings& warnings, bool* damaged = nullptr) {
    using State = SettingsFolder::Contents::State;
    // A missing file means no values, and it raises no warning.
    if (contents.state == State::Missing) return {};
    std::string problem = contents.problem;
    if (contents.state == State::Present) {
        if (auto parsed = SettingsFile::parse(contents.bytes, &problem)) return std::move(*parsed);
        if (damaged != nullptr) *damaged = true;
    }
    // The dedup key joins the file, its identity and the problem, so a file that changes on disk
    // warns again. An unreadable file reaches here with the problem it came with.
    warnings.reportOnce(file.string() + '|' + contents.identity + '|' + problem,
                        "ignoring " + file.string() + " (" + problem + ")");
    return {};
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path root)
    : root_(std::move(root)), warnings_(std::make_shared<SettingsWarnings>()) {}

std::filesystem::path SettingsStore::defaultRoot() {
    const Environment env = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    const TrustCheck trustedForRoot = [](const std::filesystem::path& path) {
        return TrustedPath::trusted(path, kRoot);
    };
    return defaultRootFor(SettingsFolder::effectiveUser(), env, SettingsFolder::accountHome(), trustedForRoot);
}

std::filesystem::path SettingsStore::defaultRootFor(std::uint32_t user, const Environment& env,
                                                    const std::filesystem::path& accountHome,
                                                    const TrustCheck& trustedForRoot) {
    const std::filesystem::path configured = configFromEnvironment(env);
    // For any other user, a configured folder wins, then the account home's .config; otherwise the
    // result is empty and there is no store.
    if (user != kRoot) {
        if (!configured.empty()) return storeUnder(configured);
        if (accountHome.empty() || !accountHome.is_absolute()) return {};
        return storeUnder(accountHome / ".config");
    }
    // Under sudo the environment may still be the invoking person's: root
    // writing into their folders would take those folders away from them.
    if (!configured.empty() && trustedForRoot(storeUnder(configured))) return storeUnder(configured);
    if (accountHome.empty() || !accountHome.is_absolute()) return {};
    const std::filesystem::path own = storeUnder(accountHome / ".config");
    return trustedForRoot(own) ? own : std::filesystem::path();
}

SettingsStore& SettingsStore::user() {
    // Initialised once on first use, so later changes to the environment do not move the store.
    static SettingsStore store(defaultRoot());
    return store;
}

void SettingsStore::setWarningSink(WarningSink sink) { warnings_->setSink(std::move(sink)); }

std::optional<SettingsKey> SettingsStore::open(std::string_view keyPath) const {
    // With no root, open simply finds nothing; unlike create, it gives no warning.
    if (root_.empty()) return std::nullopt;
    std::filesystem::path folder = root_;
    for (const std::string& name : SettingsKeyPath::folderNames(keyPath)) folder /= name;
    // open never creates anything, so a key that does not yet exist gives nullopt.
    if (!SettingsFolder(folder).exists()) return std::nullopt;
    return SettingsKey(std::move(folder), warnings_);
}

std::optional<SettingsKey> SettingsStore::create(std::string_view keyPath) {
    if (root_.empty()) {
        warnings_->report("no settings folder: neither XDG_CONFIG_HOME nor a home folder is known"
                          " (as root: none that only root can change)");
        return std::nullopt;
    }
    std::filesystem::path folder = root_;
    for (const std::string& name : SettingsKeyPath::folderNames(keyPath)) folder /= name;
    std::string problem;
    if (!SettingsFolder(folder).create(problem)) {
        warnings_->report("cannot create key: " + problem);
        return std::nullopt;
    }
    return SettingsKey(std::move(folder), warnings_);
}

SettingsKey::SettingsKey(std::filesystem::path folder, std::shared_ptr<SettingsWarnings> warnings)
    : folder_(std::move(folder)), warnings_(std::move(warnings)) {}

SettingsFile SettingsKey::load() const {
    const SettingsFolder folder(folder_);
    // Reads without the key's lock; the result is a snapshot that a concurrent write may already
    // have replaced.
    return interpret(folder.read(), folder.valuesFile(), *warnings_);
}

bool SettingsKey::write(const std::function<void(SettingsFile&)>& change) {
    const SettingsFolder folder(folder_);
    std::string problem;
    const bool written = folder.update(
        [&](const SettingsFolder::Contents& current) {
            bool damaged = false;
            SettingsFile file = interpret(current, folder.valuesFile(), *warnings_, &damaged);
            if (damaged) keepDamaged(folder);
            change(file);
            return file.serialise();
        },
        problem);
    if (!written) warnings_->report("cannot write: " + problem);
    return written;
}

void SettingsKey::keepDamaged(const SettingsFolder& folder) {
    std::string problem;
    if (folder.setAside(problem)) {
        warnings_->report("kept the damaged " + folder.valuesFile().string() + " as " + folder.damagedFile().string());
    } else {
        warnings_->report(problem);
    }
}

std::optional<std::uint32_t> SettingsKey::readDword(std::string_view name) const {
    const SettingsFile file = load();
    const SettingsFile::Value* value = file.find(name);
    // A value stored with the other type reads as absent.
    if (value == nullptr || value->type != SettingsFile::Type::Dword) return std::nullopt;
    return value->dword;
}

std::optional<std::string> SettingsKey::readString(std::string_view name) const {
    const SettingsFile file = load();
    const SettingsFile::Value* value = file.find(name);
    if (value == nullptr || value->type != SettingsFile::Type::String) return std::nullopt;
    return value->text;
}

bool SettingsKey::writeDword(std::string_view name, std::uint32_t value) {
    return write([&](SettingsFile& file) { file.setDword(name, value); });
}

std::optional<std::uint32_t> SettingsKey::incrementDword(std::string_view name) {
    std::uint32_t written = 0;
    const bool ok = write([&](SettingsFile& file) {
        const SettingsFile::Value* value = file.find(name);
        // A missing or string-typed value counts as 0, so the first increment writes 1. At
        // 4294967295 the uint32 sum wraps to 0.
        written = (value != nullptr && value->type == SettingsFile::Type::Dword ? value->dword : 0) + 1;
        file.setDword(name, written);
    });
    // The new count is returned only if the file was actually written.
    if (!ok) return std::nullopt;
    return written;
}

bool SettingsKey::writeString(std::string_view name, std::string_view value) {
    return write([&](SettingsFile& file) { file.setString(name, value); });
}

}  // namespace devio::platform
