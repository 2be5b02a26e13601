#pragma once
// The socket BlueZ hands out for a characteristic's notifications
// (AcquireNotify): each read is one notified value. A thread of its own reads
// it until the pipe is destroyed or BlueZ closes its end; closing ours ends
// the notifications. Values go to the sink on that thread.

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "devio/platform/linux/EventFd.h"
#include "devio/platform/linux/UniqueFd.h"

namespace devio {

class BluezNotifyPipe {
public:
    using Sink = std::function<void(std::vector<std::uint8_t>)>;

    // fd: ours from now on. mtu: the largest value BlueZ may hand over.
    BluezNotifyPipe(UniqueFd fd, std::uint16_t mtu, Sink sink);
    // Stops the reader (waits for it) and closes the socket.
    ~BluezNotifyPipe();
    BluezNotifyPipe(const BluezNotifyPipe&) = delete;
    BluezNotifyPipe& operator=(const BluezNotifyPipe&) = delete;

private:
    void run();

    UniqueFd fd_;
    const std::uint16_t mtu_;
    const Sink sink_;
    EventFd stop_;
    std::thread reader_;
};

}  // namespace devio
