#include "devio/platform/SettingsFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace devio::platform {

namespace {

constexpr const char* kValuesName = "#values";
constexpr const char* kLockName = "#lock";
constexpr std::string_view kTempPrefix = "#values.tmp-";

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the error close() saw (it can carry a failed write-back).
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

std::string systemError(const std::string& what, int error = errno) {
    return what + ": " + std::error_code(error, std::generic_category()).message();
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool lockExclusive(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

std::string identityOf(const struct stat& status) {
    return std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino) + ':' +
           std::to_string(status.st_size) + ':' + std::to_string(status.st_mtim.tv_sec) + '.' +
           std::to_string(status.st_mtim.tv_nsec);
}

// Called with the lock held: a temp file that exists now was left by a writer that died.
void removeStaleTemps(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with(kTempPrefix)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

bool syncFolder(const std::filesystem::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

}  // namespace

SettingsFolder::SettingsFolder(std::filesystem::path path) : path_(std::move(path)) {}

std::filesystem::path SettingsFolder::valuesFile() const { return path_ / kValuesName; }

bool SettingsFolder::exists() const {
    struct stat status {};
    return ::stat(path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool SettingsFolder::create(std::string& problem) const {
    std::filesystem::path current;
    for (const auto& part : path_) {
        current /= part;
        if (part.empty() || ::mkdir(current.c_str(), 0700) == 0) continue;
        const int error = errno;
        struct stat status {};
        if (error == EEXIST && ::stat(current.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
        problem = error == EEXIST ? current.string() + ": not a folder"
                                  : systemError("cannot create " + current.string(), error);
        return false;
    }
    return true;
}

SettingsFolder::Contents SettingsFolder::read() const {
    using State = Contents::State;
    Contents contents;
    const std::filesystem::path file = valuesFile();
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return contents;
        contents.state = State::Unreadable;
        contents.problem = systemError("cannot open");
        return contents;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        contents.state = State::Unreadable;
        contents.problem = systemError("cannot examine");
        return contents;
    }
    contents.identity = identityOf(status);
    contents.state = State::Unreadable;
    if (!S_ISREG(status.st_mode)) {
        contents.problem = "not a regular file";
        return contents;
    }
    if (static_cast<std::size_t>(status.st_size) > kMaxFileSize) {
        contents.problem = "too large";
        return contents;
    }
    std::vector<char> buffer(64 * 1024);
    while (contents.bytes.size() <= kMaxFileSize) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got == 0) {
            contents.state = State::Present;
            return contents;
        }
        if (got < 0) {
            if (errno == EINTR) continue;
            contents.problem = systemError("cannot read");
            return contents;
        }
        contents.bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    contents.problem = "too large";
    return contents;
}

bool SettingsFolder::update(const Change& change, std::string& problem) const {
    const std::filesystem::path lockFile = path_ / kLockName;
    FileDescriptor lock(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0 || !lockExclusive(lock.get())) {
        problem = systemError("cannot lock " + lockFile.string());
        return false;
    }
    removeStaleTemps(path_);
    const std::string bytes = change(read());
    if (bytes.size() > kMaxFileSize) {
        problem = valuesFile().string() + ": values too large";
        return false;
    }

    std::string temp = (path_ / kTempPrefix).string() + "XXXXXX";
    FileDescriptor out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) {
        problem = systemError("cannot create a file in " + path_.string());
        return false;
    }
    const std::filesystem::path target = valuesFile();
    bool written = writeAll(out.get(), bytes) && ::fsync(out.get()) == 0;
    written = out.close() && written;
    if (!written || ::rename(temp.c_str(), target.c_str()) != 0) {
        problem = systemError("cannot write " + target.string());
        ::unlink(temp.c_str());
        return false;
    }
    if (!syncFolder(path_)) {
        problem = systemError("cannot flush " + path_.string());
        return false;
    }
    return true;
}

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

}  // namespace devio::platform
