/*
 * Opens a trace file only in a folder that passes TrustedPath and belongs to the effective user.
 * The file is created through the folder's descriptor without following a final link, and anything
 * that is not a regular file of that user is then refused. Every refusal closes the file and
 * records why in problem_, and a new open first closes the old one. append, size and truncate act
 * on the open descriptor, and they fail or return 0 when there is none.
 */
#include "app/platform/TraceFile.h"

#include "devio/platform/TrustedPath.h"

#include <cerrno>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace r88app::platform {

TraceFile::~TraceFile() { close(); }

namespace {

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

bool TraceFile::refuse(std::string why) {
    close();
    problem_ = std::move(why);
    return false;
}

bool TraceFile::open(const std::filesystem::path& path) {
    close();
    problem_.clear();
    if (!path.has_filename()) return refuse("the name is a folder");
    // A bare name such as "trace.log" is looked for in the current directory.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // Checked before it is opened: once no other user can change the way to
    // the folder, links on it (a Documents folder kept elsewhere) are ours to follow.
    if (const std::string why = devio::platform::TrustedPath::problem(folder, ::geteuid()); !why.empty()) {
        struct stat folderStatus {};
        // The owner is looked up only to pick the message: a folder of another user gets that
        // plain reason, and any other failure quotes TrustedPath's text.
        const bool theirs = ::stat(folder.c_str(), &folderStatus) == 0 && folderStatus.st_uid != ::geteuid();
        return refuse(theirs ? "its folder belongs to another user" : "its folder is not safe: " + why);
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return refuse("its folder cannot be opened: " + errorText(errno));
    struct stat st {};
    const bool folderOurs = ::fstat(dir, &st) == 0 && st.st_uid == ::geteuid();
    if (!folderOurs) {
        ::close(dir);
        return refuse("its folder belongs to another user");
    }
    // O_CLOEXEC: programs the updater starts must not inherit the trace file.
    // O_NONBLOCK: opening a pipe must not wait for a peer; it is refused below.
    fd_ = ::openat(dir, path.filename().c_str(),
                   O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0666);
    // Saved before close(dir) can overwrite errno.
    const int openError = errno;
    ::close(dir);
    if (fd_ < 0 && openError == ELOOP) return refuse("it is a link");
    if (fd_ < 0 && openError == EISDIR) return refuse("it is a folder");
    if (fd_ < 0) return refuse(errorText(openError));
    if (::fstat(fd_, &st) != 0) return refuse(errorText(errno));
    if (!S_ISREG(st.st_mode)) return refuse(S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
    if (st.st_uid != ::geteuid()) return refuse("it belongs to another user");
    return true;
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
    // write may take only part of the bytes, and the rest goes on the next pass: 100 bytes may be
    // written as 60, then 40.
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
