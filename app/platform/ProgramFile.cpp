/*
 * The constructor walks the path from "/" one component at a time with O_PATH and O_NOFOLLOW,
 * keeping only the descriptor of the latest step. The verdict judges the final file by fstat on
 * that descriptor. On any verdict but Ok the descriptor is closed, so fd() is -1.
 */
#include "app/platform/ProgramFile.h"

#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace r88app::platform {

ProgramFile::ProgramFile(const std::string& path, uid_t user) : verdict_(open(path, user)) {
    if (verdict_ != Verdict::Ok && fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

ProgramFile::~ProgramFile() {
    if (fd_ >= 0) ::close(fd_);
}

ProgramFile::Verdict ProgramFile::open(const std::string& path, uid_t user) {
    // Relative paths and paths ending in '/' are refused before any file is opened.
    if (path.empty() || path.front() != '/' || path.back() == '/') return Verdict::NotExecutableFile;
    // One component at a time without following links: a link anywhere on
    // the way could be someone else's and point at their program.
    fd_ = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return Verdict::NotExecutableFile;
    std::string_view rest(path);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string component(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty() || component == ".") continue;
        // ".." is refused rather than resolved.
        if (component == "..") return Verdict::NotExecutableFile;
        const int next = ::openat(fd_, component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return Verdict::NotExecutableFile;
        ::close(fd_);
        fd_ = next;
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return Verdict::NotExecutableFile;
        // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so a link on the way
        // shows up here as S_ISLNK.
        if (S_ISLNK(st.st_mode)) return Verdict::ThroughSymlink;
        if (!rest.empty() && !S_ISDIR(st.st_mode)) return Verdict::NotExecutableFile;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
        return Verdict::NotExecutableFile;
    }
    if ((st.st_uid != user && st.st_uid != 0) || (st.st_mode & S_IWOTH) != 0) return Verdict::NotOwned;
    return Verdict::Ok;
}

}  // namespace r88app::platform
