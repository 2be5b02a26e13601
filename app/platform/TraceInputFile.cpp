/*
 * Reads a whole file the user names, up to maxBytes, through one descriptor that the local Fd
 * closes on every return. The descriptor is opened read-only and without blocking. fstat on that
 * same descriptor checks that it is a regular file within the limit. The read loop then checks the
 * limit again as the text grows. A failure at any step sets why to one line and returns nothing.
 */
#include "app/platform/TraceInputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace r88app::platform {

namespace {

// Owns one descriptor and closes it when read() returns; a negative value from a failed open is
// left alone.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::optional<std::string> TraceInputFile::read(const std::filesystem::path& path, std::size_t maxBytes,
                                                std::string& why) {
    // O_NONBLOCK: opening a pipe must not wait for a writer; it is refused below.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    // fstat on the open descriptor, not on the path, so the file checked is the file read even if
    // the name is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        why = "larger than " + std::to_string(maxBytes) + " bytes";
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
            return std::nullopt;
        }
        // A zero-byte read is end of file.
        if (n == 0) break;
        // The file may have grown since fstat. With maxBytes 100, 80 bytes read and 30 more
        // arriving, the run is refused rather than cut short.
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
            why = "larger than " + std::to_string(maxBytes) + " bytes";
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace r88app::platform
