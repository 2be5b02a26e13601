/*
 * Implements TraceFile over C runtime descriptors. open() opens or creates the file and appends in
 * binary mode. It then checks on the descriptor that it is a regular file. Each failure goes
 * through refuse(), which closes the file and records the reason. append() writes in bounded
 * chunks until all bytes are out.
 */
#include "app/platform/TraceFile.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <system_error>

// The C runtime's descriptors over Windows files. Not inherited: programs
// the updater starts must not hold the trace file.

namespace r88app::platform {

TraceFile::~TraceFile() { close(); }

bool TraceFile::refuse(std::string why) {
    close();
    problem_ = std::move(why);
    return false;
}

bool TraceFile::open(const std::filesystem::path& path) {
    close();
    problem_.clear();
    // A path ending in a separator has no filename.
    if (!path.has_filename()) return refuse("the name is a folder");
    int fd = -1;
    // _SH_DENYNO lets other programs read and write the file while it is held; _O_APPEND puts
    // every write at the current end.
    const errno_t error = ::_wsopen_s(&fd, path.c_str(), _O_RDWR | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                                      _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (error != 0) return refuse(std::error_code(error, std::generic_category()).message());
    // Set before the check so that refuse() closes the descriptor.
    fd_ = fd;
    struct _stat64 st {};
    if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFREG) == 0) return refuse("it is not a regular file");
    return true;
}

void TraceFile::close() {
    if (fd_ >= 0) {
        ::_close(fd_);
        fd_ = -1;
    }
}

std::uint64_t TraceFile::size() const {
    struct _stat64 st {};
    if (fd_ < 0 || ::_fstat64(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

bool TraceFile::truncate() { return fd_ >= 0 && ::_chsize_s(fd_, 0) == 0; }

bool TraceFile::append(std::string_view bytes) {
    if (fd_ < 0) return false;
    while (!bytes.empty()) {
        // _write takes an unsigned count and returns int, so chunks of at most 2^30 bytes keep the
        // result positive; 3 GiB takes three writes.
        const unsigned chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<unsigned>(bytes.size());
        const int n = ::_write(fd_, bytes.data(), chunk);
        // A partial write moves on to the rest; zero or an error stops with false.
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace r88app::platform
