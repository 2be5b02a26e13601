/*
 * Names the process holding a lock on an open file. describe() takes the file's device and inode
 * from fstat and reads /proc/locks whole. holderIn returns the pid of the first entry for that
 * file that is not a waiter, and describe() then reads the holder's name from /proc/<pid>/comm.
 */
#include "app/platform/FileLockHolder.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace r88app::platform {

std::optional<long> FileLockHolder::holderIn(const std::string& locks, unsigned major, unsigned minor,
                                             unsigned long inode) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters' lines carry "->" after the number.
    std::istringstream lines(locks);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, file;
        long pid = 0;
        // On a waiter's line the second field is "->", so every later field is shifted; such lines
        // are skipped.
        if (!(fields >> number >> kind) || kind == "->") continue;
        // Lines with a pid of zero or less are skipped.
        if (!(fields >> advisory >> mode >> pid >> file) || pid <= 0) continue;
        unsigned fileMajor = 0, fileMinor = 0;
        unsigned long fileInode = 0;
        // Device numbers are hex and the inode is decimal: "08:01:5678" gives major 8, minor 1,
        // inode 5678.
        if (std::sscanf(file.c_str(), "%x:%x:%lu", &fileMajor, &fileMinor, &fileInode) != 3) continue;
        if (fileMajor == major && fileMinor == minor && fileInode == inode) return pid;
    }
    return std::nullopt;
}

std::optional<std::string> FileLockHolder::describe(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    // If /proc/locks cannot be read the text is empty and the result is nullopt.
    std::ifstream file("/proc/locks");
    const std::string locks((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto pid = holderIn(locks, major(status.st_dev), minor(status.st_dev), status.st_ino);
    if (!pid) return std::nullopt;
    std::string name;
    std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
    // Without a readable comm the name stays empty and the result is just "process 1234".
    std::getline(comm, name);
    // A program names itself: nothing of that name may steer the terminal.
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return "process " + std::to_string(*pid) + (name.empty() ? std::string() : ", " + name);
}

}  // namespace r88app::platform
