#pragma once
// The user's documents folder, as the desktop names it: $XDG_DOCUMENTS_DIR,
// else XDG_DOCUMENTS_DIR in user-dirs.dirs, else ~/Documents.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace r88app::platform {

class DocumentsFolder {
public:
    using Environment = std::function<std::optional<std::string>(const char* name)>;

    // The folder for the user running this process; nullopt without a home.
    static std::optional<std::filesystem::path> user();

    // Same rules over a given environment and home folder.
    static std::optional<std::filesystem::path> resolve(const Environment& env,
                                                        const std::optional<std::filesystem::path>& home);

    // XDG_DOCUMENTS_DIR from the text of a user-dirs.dirs file.
    static std::optional<std::filesystem::path> parseUserDirs(std::string_view content,
                                                              const std::filesystem::path& home);

private:
    static std::optional<std::filesystem::path> homeFolder();
    static std::optional<std::string> unquote(std::string_view value);
};

}  // namespace r88app::platform
