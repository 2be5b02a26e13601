#include "app/platform/TraceFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace r88app::platform {

TraceFile::~TraceFile() { close(); }

namespace {

bool ownedByUs(int fd, bool regular) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return false;
    return regular ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
}

}  // namespace

bool TraceFile::open(const std::filesystem::path& path) {
    close();
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    if (!ownedByUs(dir, false) || !path.has_filename()) {
        ::close(dir);
        return false;
    }
    // O_CLOEXEC: programs the updater starts must not inherit the trace file.
    // O_NONBLOCK: opening a pipe must not wait for a peer; it is refused below.
    fd_ = ::openat(dir, path.filename().c_str(),
                   O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0666);
    ::close(dir);
    if (fd_ >= 0 && !ownedByUs(fd_, true)) close();
    return fd_ >= 0;
}

void TraceFile::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::uint64_t TraceFile::size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

bool TraceFile::truncate() { return fd_ >= 0 && ::ftruncate(fd_, 0) == 0; }

bool TraceFile::append(std::string_view bytes) {
    if (fd_ < 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace r88app::platform
