#pragma once
// Something the HID monitor's poll loop serves beside the udev monitor, on
// the bus's thread: opened there, polled on its descriptor (and woken after
// its time-out), and asked to process what arrived. It may hand back monitor
// events (a resume from sleep).

#include <vector>

#include "devio/platform/HidTypes.h"

namespace devio {

class IPollSource {
public:
    virtual ~IPollSource() = default;
    // On the serving thread, when the monitor starts; a source that cannot
    // open polls nothing (fd() < 0) and says why itself.
    virtual void open() = 0;
    // When the monitor stops.
    virtual void close() = 0;
    virtual int fd() = 0;
    virtual short events() = 0;
    virtual int timeoutMs() = 0;  // -1: no limit
    virtual void process(std::vector<HidMonitorEvent>& out) = 0;
};

}  // namespace devio
