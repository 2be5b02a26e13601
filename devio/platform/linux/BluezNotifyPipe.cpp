/*
 * Reads an acquired notify socket on its own thread, polling it together with the stop eventfd and
 * passing each datagram to the sink. The destructor signals stop and joins, so the sink is never
 * called after the pipe is destroyed.
 */
#include "devio/platform/linux/BluezNotifyPipe.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace devio {

BluezNotifyPipe::BluezNotifyPipe(UniqueFd fd, std::uint16_t mtu, Sink sink)
    : fd_(std::move(fd)), mtu_(std::max<std::uint16_t>(mtu, 23)), sink_(std::move(sink)) {
    reader_ = std::thread([this] { run(); });
}

BluezNotifyPipe::~BluezNotifyPipe() {
    stop_.signal();
    if (reader_.joinable()) reader_.join();
}

void BluezNotifyPipe::run() {
    std::vector<std::uint8_t> buffer(mtu_);
    for (;;) {
        pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (fds[1].revents & POLLIN) != 0) return;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        // MSG_DONTWAIT keeps a wake-up with no data from blocking past a stop request.
        const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // BlueZ closed its end: the device went or the notifications ended.
        if (n <= 0) return;
        sink_(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n));
    }
}

}  // namespace devio
