#pragma once
// The user's documents folder, as the desktop names it: $XDG_DOCUMENTS_DIR,
// else XDG_DOCUMENTS_DIR in user-dirs.dirs, else ~/Documents. A run as root
// may carry another person's environment (sudo keeping HOME): it takes only
// folders no other user can change, else root's own, else none.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace r88app::platform {

class DocumentsFolder {
public:
    using Environment = std::function<std::optional<std::string>(const char* name)>;
    // Whether a folder or file is out of other users' reach.
    using TrustCheck = std::function<bool(const std::filesystem::path&)>;

    // The folder for the user running this process; nullopt without a home,
    // and for root, without a folder only root can change.
    static std::optional<std::filesystem::path> user();

    // Same rules over a given environment and home folder. With trusted, a
    // folder named by the environment or user-dirs.dirs counts only when
    // trusted accepts it, and a result it does not accept is none.
    static std::optional<std::filesystem::path> resolve(const Environment& env,
                                                        const std::optional<std::filesystem::path>& home,
                                                        const TrustCheck& trusted = {});

    // The rules for root: HOME when trusted, else rootHome (from the account
    // database); then
    // resolve() with trusted.
    static std::optional<std::filesystem::path> resolveAsRoot(const Environment& env,
                                                              const std::optional<std::filesystem::path>& rootHome,
                                                              const TrustCheck& trusted);

    // XDG_DOCUMENTS_DIR from the text of a user-dirs.dirs file.
    static std::optional<std::filesystem::path> parseUserDirs(std::string_view content,
                                                              const std::filesystem::path& home);

private:
    static std::optional<std::filesystem::path> homeFolder();
    static std::optional<std::filesystem::path> accountHome(std::uint32_t user);
    static std::optional<std::string> unquote(std::string_view value);
};

}  // namespace r88app::platform
