#include "app/platform/SingleInstance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <utility>

namespace r88app::platform {

std::optional<SingleInstance> SingleInstance::claim(std::string_view name, Outcome& outcome, std::string& problem) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the abstract namespace.
    if (name.empty() || name.size() >= sizeof(address.sun_path) - 1) {
        outcome = Outcome::Failed;
        problem = "bad instance name";
        return std::nullopt;
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        outcome = Outcome::Failed;
        problem = "cannot make a socket: " + std::error_code(errno, std::generic_category()).message();
        return std::nullopt;
    }
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        ::close(fd);
        outcome = error == EADDRINUSE ? Outcome::HeldElsewhere : Outcome::Failed;
        problem = error == EADDRINUSE ? "another firmware update is running on this machine"
                                      : "cannot claim the updater's name: " +
                                            std::error_code(error, std::generic_category()).message();
        return std::nullopt;
    }
    outcome = Outcome::Claimed;
    return SingleInstance(fd);
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) ::close(fd_);
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
}

}  // namespace r88app::platform
