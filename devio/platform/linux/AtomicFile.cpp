/*
 * Replaces a file as a whole by writing a temporary file in the same folder, flushing it and
 * renaming it over the target, then flushing the folder. Temporary files are named after the
 * target plus ".tmp-" and six characters filled in by mkostemp. A writer holds an flock on its
 * temporary file while writing it. Each write first deletes temporary files that are at least 60
 * seconds old and that nobody holds locked. read() opens the file without following symlinks and
 * refuses anything that is not a regular file or is larger than maxSize. It also returns an
 * identity string so callers can tell versions of the file apart.
 */
#include "devio/platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

namespace devio::platform {

namespace {

class Descriptor {
public:
    // Owns one descriptor and closes it on destruction. close() swaps in -1, so the destructor
    // never closes the same descriptor a second time.
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // close() can report a failed write-back, so its result counts.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// The default argument reads errno at the call, so callers make the call before anything else can
// change errno.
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

std::string tempPrefix(const std::filesystem::path& target) { return target.filename().string() + ".tmp-"; }

// A writer holds a lock on its temporary file until it is renamed, and a
// fresh one may not be locked yet: only an old, unlocked one is a dead writer's.
constexpr std::chrono::seconds kStaleAfter{60};

bool abandoned(const std::filesystem::path& temp) {
    // O_NOFOLLOW skips symlinks, and O_NONBLOCK keeps a FIFO with a matching name from blocking
    // the open.
    const Descriptor fd(::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(status.st_mtim.tv_sec));
    if (std::chrono::system_clock::now() - modified < kStaleAfter) return false;
    // The lock succeeds only when no writer holds one; it is released when fd closes on return,
    // just before the file is removed.
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

void removeStaleTemps(const std::filesystem::path& target) {
    const std::string prefix = tempPrefix(target);
    std::error_code error;
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The length test matches the six characters that mkostemp fills in, so with a target
        // named "values" a name like "values.tmp-a1B2c3" qualifies.
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) && abandoned(entry.path())) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

// The string joins device, inode, size and modification time, so a file renamed into place or
// rewritten normally yields a different string.
std::string identityOf(const struct stat& status) {
    return std::to_string(status.st_dev) + ':' + std::to_string(status.st_ino) + ':' +
           std::to_string(status.st_size) + ':' + std::to_string(status.st_mtim.tv_sec) + '.' +
           std::to_string(status.st_mtim.tv_nsec);
}

bool syncFolder(const std::filesystem::path& folder) {
    Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path path) : path_(std::move(path)) {}

AtomicFile::Contents AtomicFile::read(std::size_t maxSize) const {
    using State = Contents::State;
    Contents contents;
    Descriptor fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        // A missing file, or a missing folder on the way to it, is not a problem: the contents
        // keep their default state and carry no message.
        if (errno == ENOENT || errno == ENOTDIR) return contents;
        contents.state = State::Unreadable;
        contents.problem = systemError("cannot open");
        return contents;
    }
    contents.state = State::Unreadable;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        contents.problem = systemError("cannot examine");
        return contents;
    }
    // The identity is recorded before the checks, so a file that is rejected can still be told
    // apart by its version.
    contents.identity = identityOf(status);
    if (!S_ISREG(status.st_mode)) {
        contents.problem = "not a regular file";
        return contents;
    }
    if (static_cast<std::size_t>(status.st_size) > maxSize) {
        contents.problem = "too large";
        return contents;
    }
    std::vector<char> buffer(16 * 1024);
    // The size may change while we read: the cap holds whatever fstat said.
    while (contents.bytes.size() <= maxSize) {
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
    // The file grew past maxSize while it was being read, so the partial bytes are dropped. For
    // example, with maxSize 100, a file that grows to 150 bytes fills one 150-byte read and ends
    // here.
    contents.bytes.clear();
    contents.problem = "too large";
    return contents;
}

bool AtomicFile::write(std::string_view bytes, std::string& problem) const {
    const std::filesystem::path folder = path_.parent_path();
    // Clean-up comes before the new temporary file exists, so this writer never removes its own
    // file.
    removeStaleTemps(path_);
    std::string temp = (folder / tempPrefix(path_)).string() + "XXXXXX";
    Descriptor out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) {
        problem = systemError("cannot create a file in " + folder.string());
        return false;
    }
    // Marks the file as in use for other writers' clean-up; released by closing it.
    ::flock(out.get(), LOCK_EX);
    // fsync runs before the rename, so the rename never puts a file in place whose data has not
    // reached the disk.
    bool written = writeAll(out.get(), bytes) && ::fsync(out.get()) == 0;
    // close() is the left operand so that it runs even after a failed write, and its own failure
    // also counts.
    written = out.close() && written;
    if (!written || ::rename(temp.c_str(), path_.c_str()) != 0) {
        problem = systemError("cannot write " + path_.string());
        ::unlink(temp.c_str());
        return false;
    }
    // At this point the new contents are already in place; a failure here means only that the
    // rename may not yet be durable.
    if (!syncFolder(folder)) {
        problem = systemError("cannot flush " + folder.string());
        return false;
    }
    return true;
}

}  // namespace devio::platform
