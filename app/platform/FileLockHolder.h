#pragma once
// Who holds the flock() another process keeps on a file, as the kernel
// lists it, so that a refusal can say which program stands in the way.

#include <optional>
#include <string>

namespace r88app::platform {

class FileLockHolder {
public:
    // "process 1234, r88vanta-update" for the holder of a lock on the file
    // open at fd; nullopt when the kernel shows none (or none we can see).
    static std::optional<std::string> describe(int fd);

    // The pid in the text of /proc/locks that holds a lock on dev:inode.
    static std::optional<long> holderIn(const std::string& locks, unsigned major, unsigned minor,
                                        unsigned long inode);
};

}  // namespace r88app::platform
