#include "app/platform/PosixNamedEvents.h"

#include "app/TextEncoding.h"
#include "app/platform/PosixNamedEvent.h"

#include <cerrno>
#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

namespace r88app::platform {

namespace {

// NAME_MAX less the "sem." the C library puts in front of the file name.
constexpr std::size_t kMaxSemaphoreName = 251;

bool safeByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

}  // namespace

PosixNamedEvents::PosixNamedEvents(std::wstring scope, std::optional<Sharing> shareWith)
    : scope_(std::move(scope)), shareWith_(shareWith) {}

std::optional<std::string> PosixNamedEvents::semaphoreName(std::wstring_view eventName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name = "/";
    for (const char byte : TextEncoding::toUtf8(eventName)) {
        const auto c = static_cast<unsigned char>(byte);
        if (safeByte(c)) {
            name.push_back(byte);
        } else {
            name.push_back('%');
            name.push_back(kHex[c >> 4]);
            name.push_back(kHex[c & 0xF]);
        }
    }
    if (name.size() == 1 || name.size() - 1 > kMaxSemaphoreName) return std::nullopt;
    return name;
}

std::optional<std::string> PosixNamedEvents::scopedName(std::wstring_view name) const {
    return semaphoreName(scope_ + std::wstring(name));
}

std::unique_ptr<INamedEvent> PosixNamedEvents::open(std::wstring_view name) {
    const auto semName = scopedName(name);
    if (!semName) return nullptr;
    sem_t* semaphore = ::sem_open(semName->c_str(), 0);
    if (semaphore == SEM_FAILED) return nullptr;
    return std::make_unique<PosixNamedEvent>(semaphore, *semName, false);
}

std::unique_ptr<INamedEvent> PosixNamedEvents::create(std::wstring_view name) {
    const auto semName = scopedName(name);
    if (!semName) return nullptr;
    sem_t* semaphore = ::sem_open(semName->c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (semaphore != SEM_FAILED) {
        handOver(*semName);
    } else if (errno == EEXIST) {
        semaphore = ::sem_open(semName->c_str(), 0);
    }
    if (semaphore == SEM_FAILED) return nullptr;
    return std::make_unique<PosixNamedEvent>(semaphore, *semName, true);
}

void PosixNamedEvents::handOver(const std::string& semaphoreName) const {
    if (!shareWith_ || ::geteuid() != 0) return;
    // Linux keeps named semaphores as files "sem.<name>" in /dev/shm.
    const std::string file = "/dev/shm/sem." + semaphoreName.substr(1);
    if (::chown(file.c_str(), shareWith_->uid, shareWith_->gid) != 0) {
        // Without it the desktop user's programs cannot open the event; they
        // are then ended by termination instead.
    }
}

}  // namespace r88app::platform
