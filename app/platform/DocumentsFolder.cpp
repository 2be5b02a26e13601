/*
 * Finds the documents folder. As root, user() checks each candidate with TrustedPath against uid 0
 * and starts from a trusted HOME or root's account home through resolveAsRoot. Otherwise it calls
 * resolve() with HOME or the account home and no check. resolve() tries XDG_DOCUMENTS_DIR, then
 * user-dirs.dirs under XDG_CONFIG_HOME or ~/.config (read by parseUserDirs and unquote), then
 * ~/Documents.
 */
#include "app/platform/DocumentsFolder.h"

#include "devio/platform/TrustedPath.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace r88app::platform {

namespace {

constexpr uid_t kRoot = 0;

// Only values starting with '/' count; empty or relative ones are treated as unset.
std::optional<std::filesystem::path> absolute(const std::optional<std::string>& value) {
    if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

// Strips spaces and tabs at the front, and also '\r' at the back so files with CRLF line endings
// parse.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<std::filesystem::path> DocumentsFolder::user() {
    const Environment env = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    if (::geteuid() == kRoot) {
        const TrustCheck trusted = [](const std::filesystem::path& path) {
            return devio::platform::TrustedPath::trusted(path, kRoot);
        };
        return resolveAsRoot(env, accountHome(kRoot), trusted);
    }
    // Not root: no trust check, so environment values are taken as given.
    return resolve(env, homeFolder());
}

std::optional<std::filesystem::path> DocumentsFolder::resolve(const Environment& env,
                                                              const std::optional<std::filesystem::path>& home,
                                                              const TrustCheck& trusted) {
    // With no trusted function every path passes. With one, a rejected path becomes nullopt, so
    // the next rule is tried.
    const auto accepted = [&trusted](std::optional<std::filesystem::path> path) {
        return path && trusted && !trusted(*path) ? std::nullopt : path;
    };
    // An accepted XDG_DOCUMENTS_DIR wins even when there is no home.
    if (auto direct = accepted(absolute(env("XDG_DOCUMENTS_DIR")))) return direct;
    if (!home) return std::nullopt;
    std::filesystem::path configHome = *home / ".config";
    // A rejected XDG_CONFIG_HOME falls back to ~/.config.
    if (auto config = accepted(absolute(env("XDG_CONFIG_HOME")))) configHome = *config;
    std::optional<std::filesystem::path> found;
    // The file itself must pass the check. A rejected or unreadable file leads to the ~/Documents
    // default.
    if (const auto userDirs = accepted(configHome / "user-dirs.dirs")) {
        std::ifstream file(*userDirs, std::ios::binary);
        if (file) {
            const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            found = parseUserDirs(content, *home);
        }
    }
    // The final answer is checked once more: a rejected parsed folder gives nullopt, not
    // ~/Documents.
    return accepted(found ? found : *home / "Documents");
}

std::optional<std::filesystem::path> DocumentsFolder::resolveAsRoot(
    const Environment& env, const std::optional<std::filesystem::path>& rootHome, const TrustCheck& trusted) {
    std::optional<std::filesystem::path> home = absolute(env("HOME"));
    // A relative or untrusted HOME is replaced by rootHome, which may itself be nullopt.
    if (!home || !trusted(*home)) home = rootHome;
    return resolve(env, home, trusted);
}

std::optional<std::filesystem::path> DocumentsFolder::parseUserDirs(std::string_view content,
                                                                    const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    std::istringstream lines{std::string(content)};
    std::string line;
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR";
    while (std::getline(lines, line)) {
        std::string_view text = trim(line);
        // A longer key such as XDG_DOCUMENTS_DIRX passes this prefix test but is dropped below,
        // because no '=' follows the key.
        if (text.empty() || text.front() == '#' || text.substr(0, kKey.size()) != kKey) continue;
        text = trim(text.substr(kKey.size()));
        if (text.empty() || text.front() != '=') continue;
        // The value must be double-quoted, or the line is skipped.
        const auto value = unquote(trim(text.substr(1)));
        if (!value) continue;
        constexpr std::string_view kHome = "$HOME";
        // "$HOME" counts only on its own or before '/', so "$HOMEX/a" is neither expanded nor
        // absolute and is ignored.
        if (std::string_view(*value).substr(0, kHome.size()) == kHome &&
            (value->size() == kHome.size() || (*value)[kHome.size()] == '/')) {
            const std::string rest = value->substr(kHome.size());
            // For example, "$HOME/Docs" gives home/Docs, and "$HOME" alone gives home.
            found = rest.find_first_not_of('/') == std::string::npos ? home : home / rest.substr(1);
        } else if (!value->empty() && (*value)[0] == '/') {
            // Other absolute values are taken as written; relative ones are ignored.
            found = std::filesystem::path(*value);
        }
        // The last assignment wins, as when the shell sources the file.
    }
    return found;
}

std::optional<std::string> DocumentsFolder::unquote(std::string_view value) {
    // Needs at least two characters, starting with a double quote.
    if (value.size() < 2 || value.front() != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i < value.size(); ++i) {
        const char c = value[i];
        // Only spaces or tabs may follow the closing quote. For example, "\"a\" x" is rejected.
        if (c == '"') return trim(value.substr(i + 1)).empty() ? std::optional<std::string>(out) : std::nullopt;
        // A backslash keeps the next character literally, so \" yields a quote.
        if (c == '\\' && i + 1 < value.size()) {
            out.push_back(value[++i]);
        } else {
            out.push_back(c);
        }
    }
    return std::nullopt;  // no closing quote
}

std::optional<std::filesystem::path> DocumentsFolder::homeFolder() {
    // HOME counts only when absolute; otherwise the real uid's account home is used.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home);
    }
    return accountHome(::getuid());
}

std::optional<std::filesystem::path> DocumentsFolder::accountHome(std::uint32_t user) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd* result = nullptr;
    // The account's home must be absolute.
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && result->pw_dir[0] == '/') {
        return std::filesystem::path(result->pw_dir);
    }
    return std::nullopt;
}

}  // namespace r88app::platform
