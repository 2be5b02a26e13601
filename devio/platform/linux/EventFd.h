#pragma once
// A doorbell another thread can ring to end a poll(): readable from signal()
// until drain().

#include "devio/platform/linux/UniqueFd.h"

namespace devio {

class EventFd {
public:
    EventFd();
    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    void signal();
    void drain();

private:
    UniqueFd fd_;
};

}  // namespace devio
