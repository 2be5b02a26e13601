/*
 * Keeps settings in one values file inside a folder. A lock file serialises writers across
 * processes, and a damaged name lets a bad values file be set aside. update takes the lock with a
 * deadline, reads the current values, applies the change, checks the size and writes the result
 * through AtomicFile. The lock descriptor is closed on every return. When run as root, create()
 * refuses existing folders or links that another user owns.
 */
#include "devio/platform/SettingsFolder.h"

#include "devio/platform/TrustedPath.h"
#include "devio/platform/linux/FileLockWait.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <system_error>
#include <utility>
#include <vector>

namespace devio::platform {

namespace {

constexpr const char* kValuesName = "#values";
constexpr const char* kLockName = "#lock";
constexpr const char* kDamagedName = "#values.damaged";
// User id 0 is root.
constexpr uid_t kRoot = 0;

// Closes the descriptor on scope exit; a failed open stores a negative value, so nothing is
// closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The default errno is read at the call, so the call must come before anything else can change
// errno; for example: "cannot lock F: Permission denied".
std::string systemError(const std::string& what, int error = errno) {
    return what + ": " + std::error_code(error, std::generic_category()).message();
}

}  // namespace

SettingsFolder::SettingsFolder(std::filesystem::path path, std::chrono::milliseconds lockWait)
    : path_(std::move(path)), lockWait_(lockWait) {}

std::filesystem::path SettingsFolder::valuesFile() const { return path_ / kValuesName; }

bool SettingsFolder::exists() const {
    struct stat status {};
    return ::stat(path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Walks path_ one component at a time, creating each with mode 0700. For "/a/b" it tries "/", then
// "/a", then "/a/b"; an empty part, from a trailing separator, is skipped.
bool SettingsFolder::create(std::string& problem) const {
    const bool asRoot = effectiveUser() == kRoot;
    std::filesystem::path current;
    for (const auto& part : path_) {
        current /= part;
        if (part.empty() || ::mkdir(current.c_str(), 0700) == 0) continue;
        const int error = errno;
        // As root, an existing component must pass rootMayEnter; a plain user accepts any existing
        // folder below.
        if (error == EEXIST && asRoot) {
            if (!rootMayEnter(current, problem)) return false;
            continue;
        }
        struct stat status {};
        // stat follows links, so for a plain user a link to a folder counts as a folder.
        if (error == EEXIST && ::stat(current.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
        problem = error == EEXIST ? current.string() + ": not a folder"
                                  : systemError("cannot create " + current.string(), error);
        return false;
    }
    return true;
}

// lstat judges a link itself and not its target.
bool SettingsFolder::rootMayEnter(const std::filesystem::path& folder, std::string& problem) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        problem = systemError("cannot examine " + folder.string());
        return false;
    }
    const std::string notFollowed = "; a run as root does not go through it";
    if (S_ISLNK(status.st_mode)) {
        // Root's own link in root's own folders (a home reached through a
        // link) is root's choice; any other link could be a person's.
        if (status.st_uid != kRoot) {
            problem = folder.string() + " is a link of user " + std::to_string(status.st_uid) + notFollowed;
            return false;
        }
        // A root-owned link still fails if the place it sits in could be changed by someone other
        // than root.
        if (const std::string why = TrustedPath::problem(folder, kRoot); !why.empty()) {
            problem = folder.string() + " is a link and " + why + notFollowed;
            return false;
        }
        return true;
    }
    if (!S_ISDIR(status.st_mode)) {
        problem = folder.string() + ": not a folder";
        return false;
    }
    if (status.st_uid != kRoot) {
        problem = folder.string() + " belongs to user " + std::to_string(status.st_uid) + notFollowed;
        return false;
    }
    return true;
}

// Reads no more than kMaxFileSize bytes.
SettingsFolder::Contents SettingsFolder::read() const { return AtomicFile(valuesFile()).read(kMaxFileSize); }

bool SettingsFolder::update(const Change& change, std::string& problem) const {
    const std::filesystem::path lockFile = path_ / kLockName;
    FileDescriptor lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0) {
        problem = systemError("cannot lock " + lockFile.string());
        return false;
    }
    // EWOULDBLOCK is taken to mean the wait ran out; any other errno is reported as a system
    // error.
    if (!FileLockWait::exclusiveUntil(lock.get(), std::chrono::steady_clock::now() + lockWait_)) {
        problem = errno == EWOULDBLOCK ? lockFile.string() + " is held by another program (waited " +
                                             std::to_string(lockWait_.count()) + " ms); settings not written"
                                       : systemError("cannot lock " + lockFile.string());
        return false;
    }
    // The change sees the values read while the lock is held, so two updates cannot overwrite each
    // other's changes.
    const std::string bytes = change(read());
    // Rejecting oversize output keeps the file within the limit that read() applies.
    if (bytes.size() > kMaxFileSize) {
        problem = valuesFile().string() + ": values too large";
        return false;
    }
    return AtomicFile(valuesFile()).write(bytes, problem);
}

bool SettingsFolder::setAside(std::string& problem) const {
    // rename replaces any earlier damaged file.
    if (::rename(valuesFile().c_str(), damagedFile().c_str()) == 0) return true;
    problem = systemError("cannot keep " + valuesFile().string() + " as " + damagedFile().string());
    return false;
}

std::filesystem::path SettingsFolder::damagedFile() const { return path_ / kDamagedName; }

// If the lookup fails, finds no entry, has no home, or the entry needs more than 16 KiB, an empty
// path comes back.
std::filesystem::path SettingsFolder::accountHome() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16 * 1024);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return {};
    }
    return found->pw_dir;
}

std::uint32_t SettingsFolder::effectiveUser() { return ::geteuid(); }

}  // namespace devio::platform
