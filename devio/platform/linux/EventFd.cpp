#include "devio/platform/linux/EventFd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace devio {

EventFd::EventFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void EventFd::signal() {
    const std::uint64_t one = 1;
    // A full counter (never reached here) still leaves the fd readable.
    [[maybe_unused]] const ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

void EventFd::drain() {
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_.get(), &value, sizeof value);
}

}  // namespace devio
