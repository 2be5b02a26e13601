/*
 * Builds the shell line a user runs so that udev grants access to the mouse. If the rule already
 * sits in a folder udev reads, the line only reloads and triggers udev. Otherwise it copies the
 * first rule file found beside the program or in the system folders into /etc/udev/rules.d, then
 * triggers. Failing both, it names the rule bare and points to the README. command() and
 * installed() fill in the program's folder from /proc/self/exe and the fixed folder list.
 */
#include "app/platform/UdevRuleHint.h"

#include <system_error>

namespace r88app::platform {

namespace {

namespace fs = std::filesystem;

// Text without a space, quote, dollar or backslash is returned as is. Otherwise it is wrapped in
// single quotes, with each inner quote written as '\'' (close, escaped quote, reopen). For
// example, it's x becomes 'it'\''s x'.
std::string quoted(const fs::path& path) {
    const std::string text = path.string();
    if (text.find_first_of(" '\"$\\") == std::string::npos) return text;
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

fs::path programDir() {
    std::error_code error;
    // If the link cannot be read, the empty path makes commandFor skip the program-relative
    // candidates.
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : exe.parent_path();
}

std::vector<fs::path> systemRuleDirs() {
    return {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d",
            "/usr/local/lib/udev/rules.d"};
}

}  // namespace

std::string UdevRuleHint::command() { return commandFor(programDir(), systemRuleDirs()); }

bool UdevRuleHint::installed() { return installedIn(systemRuleDirs()); }

bool UdevRuleHint::installedIn(const std::vector<fs::path>& systemDirs) {
    for (const fs::path& dir : systemDirs) {
        // /usr/local is not read by udev: a rule there still has to be copied.
        if (dir.string().rfind("/usr/local/", 0) == 0) continue;
        if (isFile(dir / kRuleName)) return true;
    }
    return false;
}

std::string UdevRuleHint::commandFor(const fs::path& programDir, const std::vector<fs::path>& systemDirs) {
    const std::string apply = "sudo udevadm trigger";
    // Already in a folder udev reads: no copy, only a reload so udev sees it, then the trigger.
    if (installedIn(systemDirs)) return "sudo udevadm control --reload && " + apply;
    std::vector<fs::path> candidates;
    if (!programDir.empty()) {
        // A build tree, then an installed prefix.
        candidates.push_back(programDir / ".." / "packaging" / "udev" / kRuleName);
        candidates.push_back(programDir / ".." / "lib" / "udev" / "rules.d" / kRuleName);
    }
    // The system folders follow, /usr/local included: a rule there is a source to copy, though
    // installedIn ignores it.
    for (const fs::path& dir : systemDirs) candidates.push_back(dir / kRuleName);
    for (const fs::path& candidate : candidates) {
        if (!isFile(candidate)) continue;
        std::error_code error;
        // Resolves the ".." steps of the program-relative paths for a shorter line; on error the
        // unresolved path is shown instead.
        const fs::path found = fs::weakly_canonical(candidate, error);
        return "sudo cp " + quoted(error ? candidate : found) + " /etc/udev/rules.d/ && " + apply;
    }
    // No rule file was found anywhere, so the user must supply it from the updater's package.
    return "sudo cp " + std::string(kRuleName) + " /etc/udev/rules.d/ && " + apply +
           "   (the rule comes with the updater; see its README)";
}

}  // namespace r88app::platform
