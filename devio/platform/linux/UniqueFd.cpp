/*
 * The destructor and move-assignment both close the old descriptor through reset. Self-move is
 * skipped, so a descriptor is never closed and then kept.
 */
#include "devio/platform/linux/UniqueFd.h"

#include <unistd.h>

namespace devio {

UniqueFd::~UniqueFd() { reset(); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

}  // namespace devio
