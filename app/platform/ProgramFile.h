#pragma once
// An executable file that may be started for a user: reached through no
// symbolic link, a regular file with an execute bit, owned by that user or by
// root and not writable by everyone. It is held open, so that what is started
// is the very file that was checked.

#include <string>
#include <sys/types.h>

namespace r88app::platform {

class ProgramFile {
public:
    enum class Verdict { Ok, NotExecutableFile, ThroughSymlink, NotOwned };

    // path must be absolute.
    ProgramFile(const std::string& path, uid_t user);
    ~ProgramFile();
    ProgramFile(const ProgramFile&) = delete;
    ProgramFile& operator=(const ProgramFile&) = delete;

    Verdict verdict() const { return verdict_; }
    // An O_PATH descriptor of the checked file; -1 unless the verdict is Ok.
    int fd() const { return fd_; }

private:
    Verdict open(const std::string& path, uid_t user);

    int fd_ = -1;
    Verdict verdict_;
};

}  // namespace r88app::platform
