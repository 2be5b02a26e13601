/*
 * Claims a name by taking a non-blocking exclusive flock on a file in the per-user lock folder.
 * The descriptor is kept in the returned object, so the lock lasts until that object is destroyed
 * or the process ends. claim reports through outcome and problem, and only Claimed yields an
 * object.
 */
#include "app/platform/SingleInstance.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "app/platform/FileLockHolder.h"
#include "devio/platform/CrossProcessLock.h"

namespace r88app::platform {

namespace {

// Names stay short words, as on every host.
constexpr std::size_t kMaxName = 100;

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

std::optional<SingleInstance> SingleInstance::claim(std::string_view name, Outcome& outcome, std::string& problem) {
    if (name.empty() || name.size() > kMaxName) {
        outcome = Outcome::Failed;
        problem = "bad instance name";
        return std::nullopt;
    }
    // A file in the user's private lock folder: no other user can take the
    // name first, as anyone could take a name shared by the whole machine.
    const int fd = devio::platform::CrossProcessLock::openFile(name);
    if (fd < 0) {
        outcome = Outcome::Failed;
        problem = "cannot claim the updater's name: no private lock folder (" +
                  devio::platform::CrossProcessLock::folder().string() + ")";
        return std::nullopt;
    }
    int result = 0;
    // Retried only when a signal interrupts it. Any other failure, including a lock already held,
    // leaves the loop with result nonzero.
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        const int error = errno;
        // The holder is asked for only when the lock is busy, and while the descriptor is still
        // open to pass in.
        const auto holder = error == EWOULDBLOCK ? FileLockHolder::describe(fd) : std::nullopt;
        ::close(fd);
        outcome = error == EWOULDBLOCK ? Outcome::HeldElsewhere : Outcome::Failed;
        problem = error == EWOULDBLOCK
                      ? "another firmware update is running" + (holder ? " (" + *holder + ")" : std::string())
                      : "cannot claim the updater's name: " + errorText(error);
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
    // The swap hands this object's former descriptor to other, whose destructor closes it.
    std::swap(fd_, other.fd_);
    return *this;
}

}  // namespace r88app::platform
