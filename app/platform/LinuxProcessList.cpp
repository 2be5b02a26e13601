/*
 * Scans the numbered entries under the proc root. For each process running as the owner, it
 * compares the base name of the exe link with the wanted name, case-insensitively in ASCII, and
 * collects the matches. When exe cannot be read for lack of permission, the command name decides
 * instead, and the match then carries no path. A root that cannot be opened, or that holds no
 * numbered entries, is flagged by status rather than by an empty list alone.
 */
#include "app/platform/LinuxProcessList.h"

#include "app/platform/AsciiCase.h"
#include "app/platform/ProcessOwner.h"

#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <memory>
#include <unistd.h>

namespace r88app::platform {

namespace {

// The kernel keeps only this many characters of a command name.
constexpr std::size_t kCommandNameLength = 15;

std::optional<ProcessId> parsePid(const char* name) {
    ProcessId pid = 0;
    const std::string_view text(name);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // Entries such as "self", trailing characters as in "12a", overflow and zero all give nullopt,
    // so only process directories are counted.
    if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
    return pid;
}

std::string_view baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

LinuxProcessList::LinuxProcessList(uid_t owner, std::filesystem::path procRoot)
    : procRoot_(std::move(procRoot)), owner_(owner) {}

ProcessScan LinuxProcessList::find(std::string_view exeName) {
    ProcessScan scan;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(procRoot_.c_str()), &::closedir);
    if (!dir) {
        scan.status = ProcessScan::Status::NoSnapshot;
        return scan;
    }
    std::size_t processes = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const auto pid = parsePid(entry->d_name);
        if (!pid) continue;
        ++processes;
        if (auto match = inspect(*pid, exeName)) scan.matches.push_back(std::move(*match));
    }
    // Zero numbered entries sets NoProcesses, which tells an empty listing apart from one where no
    // process matched.
    if (processes == 0) scan.status = ProcessScan::Status::NoProcesses;
    return scan;
}

std::optional<ProcessMatch> LinuxProcessList::inspect(ProcessId pid, std::string_view exeName) const {
    const std::filesystem::path entry = procRoot_ / std::to_string(pid);
    if (!processRunsAs(entry, owner_)) return std::nullopt;
    char target[PATH_MAX + 1];
    const ssize_t n = ::readlink((entry / "exe").c_str(), target, PATH_MAX);
    if (n < 0) {
        // Kernel threads and zombies have no executable (ENOENT): not a match.
        // A process we may not inspect is reported when its command name fits.
        if (errno != EACCES && errno != EPERM) return std::nullopt;
        // Compared with at most the first 15 characters of exeName, since comm holds no more: a
        // comm of "averyverylongna" matches "averyverylongname".
        if (!AsciiCase::equal(commandName(entry), exeName.substr(0, kCommandNameLength))) return std::nullopt;
        return ProcessMatch{pid, std::nullopt};
    }
    std::string path(target, static_cast<std::size_t>(n));
    // A replaced or removed executable is shown with this suffix.
    constexpr std::string_view kDeleted = " (deleted)";
    // Stripped only when something precedes the suffix, so "/opt/x/tool (deleted)" becomes
    // "/opt/x/tool".
    if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
        path.resize(path.size() - kDeleted.size());
    }
    if (!AsciiCase::equal(baseName(path), exeName)) return std::nullopt;
    return ProcessMatch{pid, std::move(path)};
}

std::string LinuxProcessList::commandName(const std::filesystem::path& entry) const {
    std::ifstream in(entry / "comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace r88app::platform
