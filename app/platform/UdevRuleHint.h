#pragma once
// The command that gives this user access to the mouse: where the updater's
// udev rule is found next to the program, or that it is installed already.

#include <filesystem>
#include <string>
#include <vector>

namespace r88app::platform {

class UdevRuleHint {
public:
    static constexpr const char* kRuleName = "70-r88vanta.rules";

    // For this program's own location.
    static std::string command();
    // Whether the rule is in a folder udev reads: then a refusal has
    // another cause than a missing rule.
    static bool installed();
    static bool installedIn(const std::vector<std::filesystem::path>& systemDirs);
    // programDir: where the program lies; systemDirs: the folders udev reads
    // rules from. A rule already in one of them only needs udev to apply it.
    static std::string commandFor(const std::filesystem::path& programDir,
                                  const std::vector<std::filesystem::path>& systemDirs);
};

}  // namespace r88app::platform
