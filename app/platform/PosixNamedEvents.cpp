#include "app/platform/PosixNamedEvents.h"

#include "app/platform/PosixNamedEvent.h"

#include <cerrno>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

namespace r88app::platform {

namespace {

// NAME_MAX less the "sem." the C library puts in front of the file name.
constexpr std::size_t kMaxSemaphoreName = 251;

bool safeByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// Linux keeps named semaphores as files "sem.<name>" in /dev/shm.
std::string semaphoreFile(const std::string& semaphoreName) { return "/dev/shm/sem." + semaphoreName.substr(1); }

}  // namespace

PosixNamedEvents::PosixNamedEvents(User user, std::string scope) : user_(user), scope_(std::move(scope)) {}

std::optional<std::string> PosixNamedEvents::semaphoreName(uid_t user, std::string_view eventName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (eventName.empty()) return std::nullopt;
    std::string name = "/uid" + std::to_string(user) + "-";
    for (const char byte : eventName) {
        const auto c = static_cast<unsigned char>(byte);
        if (safeByte(c)) {
            name.push_back(byte);
        } else {
            name.push_back('%');
            name.push_back(kHex[c >> 4]);
            name.push_back(kHex[c & 0xF]);
        }
    }
    if (name.size() - 1 > kMaxSemaphoreName) return std::nullopt;
    return name;
}

std::optional<std::string> PosixNamedEvents::scopedName(std::string_view name) const {
    return semaphoreName(user_.uid, scope_ + std::string(name));
}

NamedEventLookup PosixNamedEvents::open(std::string_view name) {
    const auto semName = scopedName(name);
    if (!semName) return {};
    return openExisting(*semName, false);
}

NamedEventLookup PosixNamedEvents::create(std::string_view name) {
    const auto semName = scopedName(name);
    if (!semName) return {};
    sem_t* semaphore = ::sem_open(semName->c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (semaphore != SEM_FAILED) {
        handOver(*semName);
        return {std::make_unique<PosixNamedEvent>(semaphore, *semName, true)};
    }
    if (errno != EEXIST) return {};
    return openExisting(*semName, true);
}

NamedEventLookup PosixNamedEvents::openExisting(const std::string& semaphoreName, bool unlinkOnClose) const {
    // Anyone may put a file under that name in /dev/shm. The file is held
    // while the semaphore is opened, and must still be the one under the name
    // afterwards, so that the owner checked is the owner of what was opened.
    const std::string file = semaphoreFile(semaphoreName);
    const int held = ::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0) return {};
    struct stat checked {};
    NamedEventLookup lookup;
    if (::fstat(held, &checked) != 0) {
        ::close(held);
        return lookup;
    }
    lookup.otherOwner = !S_ISREG(checked.st_mode) || (checked.st_uid != user_.uid && checked.st_uid != 0);
    sem_t* semaphore = lookup.otherOwner ? SEM_FAILED : ::sem_open(semaphoreName.c_str(), 0);
    if (semaphore != SEM_FAILED) {
        struct stat now {};
        if (::lstat(file.c_str(), &now) != 0 || now.st_dev != checked.st_dev || now.st_ino != checked.st_ino) {
            ::sem_close(semaphore);
            semaphore = SEM_FAILED;
        }
    }
    ::close(held);
    if (semaphore != SEM_FAILED) {
        lookup.event = std::make_unique<PosixNamedEvent>(semaphore, semaphoreName, unlinkOnClose);
    }
    return lookup;
}

void PosixNamedEvents::handOver(const std::string& semaphoreName) const {
    if (::geteuid() != 0 || user_.uid == 0) return;
    if (::fchownat(AT_FDCWD, semaphoreFile(semaphoreName).c_str(), user_.uid, user_.gid, AT_SYMLINK_NOFOLLOW) != 0) {
        // Without it the desktop user's programs cannot open the event; they
        // are then ended by termination instead.
    }
}

}  // namespace r88app::platform
