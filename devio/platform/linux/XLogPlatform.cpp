#include "devio/platform/XLogPlatform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace devio::platform {

std::string XLogPlatformSpecific::executablePath() {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

std::uint32_t XLogPlatformSpecific::processId() {
    return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t XLogPlatformSpecific::currentThreadId() {
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

std::optional<std::int64_t> XLogPlatformSpecific::processStartTimeUs() {
    // Field 22 of /proc/self/stat is the start in clock ticks after boot;
    // "btime" in /proc/stat is the boot time in seconds since 1970.
    std::ifstream statFile("/proc/self/stat");
    std::string stat;
    if (!std::getline(statFile, stat)) return std::nullopt;
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long startTicks = 0;
    // After the command name, field 3 (state) comes first; start time is field 22.
    for (int index = 3; index <= 22 && fields >> field; ++index) {
        if (index == 22) startTicks = std::strtoull(field.c_str(), nullptr, 10);
    }
    if (startTicks == 0) return std::nullopt;
    std::ifstream procStat("/proc/stat");
    std::string line;
    long long bootSeconds = -1;
    while (std::getline(procStat, line)) {
        if (line.rfind("btime ", 0) == 0) bootSeconds = std::strtoll(line.c_str() + 6, nullptr, 10);
    }
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (bootSeconds < 0 || ticksPerSecond <= 0) return std::nullopt;
    return bootSeconds * 1000000LL +
           static_cast<std::int64_t>(startTicks) * 1000000LL / ticksPerSecond;
}

std::tm XLogPlatformSpecific::localTime(std::time_t seconds) {
    std::tm result{};
    ::localtime_r(&seconds, &result);
    return result;
}

std::string XLogPlatformSpecific::temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::optional<std::string> XLogPlatformSpecific::privateFolder(const std::string& temporaryFolder,
                                                               const std::string& name) {
    const std::string folder = temporaryFolder + "/" + name;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return std::nullopt;
    if (!S_ISDIR(info.st_mode)) return std::nullopt;
    if (info.st_uid != ::geteuid()) return std::nullopt;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::nullopt;
    return folder + "/";
}

std::string XLogPlatformSpecific::userSuffix() { return "-" + std::to_string(::geteuid()); }

std::FILE* XLogPlatformSpecific::openAppend(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "a");
    if (file == nullptr) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

std::vector<XLogPlatformSpecific::FileInfo> XLogPlatformSpecific::listRegularFiles(
    const std::string& folder) {
    std::vector<FileInfo> files;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return files;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode)) continue;
        files.push_back({entry->d_name,
                         static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
                         static_cast<std::uint64_t>(info.st_size)});
    }
    ::closedir(dir);
    return files;
}

int XLogPlatformSpecific::removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

void XLogPlatformSpecific::lowerCurrentThreadPriority() {
    // The batch class never preempts a thread that wakes up (the device and
    // dialog threads keep their latency) yet still gets its fair share of a
    // busy CPU. A nice value of 19 starved the writer under load: with two
    // busy logging threads on two CPUs it wrote one record in twenty and the
    // rest were lost.
    sched_param param{};
    ::sched_setscheduler(0, SCHED_BATCH, &param);
}

}  // namespace devio::platform
