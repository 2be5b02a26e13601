#pragma once
// Maps a backslash-separated key path to folder names under the store root.
// Names are lower-cased so that keys compare ignoring ASCII case, and every
// byte outside [a-z0-9._-] is written as %XX, so that no key can climb out of
// the root, make a slash, or meet the store's own files (which start with '#').

#include <string>
#include <string_view>
#include <vector>

namespace devio::platform {

class SettingsKeyPath {
public:
    // One folder name per non-empty component, outermost first.
    static std::vector<std::string> folderNames(std::string_view keyPath);
    static std::string folderName(std::string_view component);

    // Encoded names longer than this end in '~' and a hash of the whole component.
    static constexpr std::size_t kMaxFolderName = 120;
};

}  // namespace devio::platform
