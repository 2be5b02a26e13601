/*
 * Wraps one libudev monitor and its own context. fd() gives the descriptor to poll, and receive()
 * reads one device and turns it into a hidraw event. Every call, and the destructor, holds the
 * mutex shared with the rest of the host.
 */
#include "devio/platform/linux/LibUdevMonitor.h"

#include <cstring>

#include "devio/platform/linux/LibUdevApi.h"

namespace devio {

LibUdevMonitor::LibUdevMonitor(std::shared_ptr<std::mutex> mutex, UdevContextPtr context, UdevMonitorPtr monitor)
    : mutex_(std::move(mutex)), udev_(std::move(context)), monitor_(std::move(monitor)) {}

LibUdevMonitor::~LibUdevMonitor() {
    std::lock_guard lock(*mutex_);
    // Releasing is itself a libudev call, so both are released under the lock, the monitor before
    // the context it was made from.
    monitor_.reset();
    udev_.reset();
}

int LibUdevMonitor::fd() const {
    std::lock_guard lock(*mutex_);
    return udev_monitor_get_fd(monitor_.get());
}

std::optional<UdevHidrawEvent> LibUdevMonitor::receive() {
    std::lock_guard lock(*mutex_);
    const UdevDevicePtr device(udev_monitor_receive_device(monitor_.get()));
    if (!device) return std::nullopt;
    const char* subsystem = udev_device_get_subsystem(device.get());
    // A device of another subsystem gives nullopt, the same as no device.
    if (!subsystem || std::strcmp(subsystem, "hidraw") != 0) return std::nullopt;
    const char* action = udev_device_get_action(device.get());
    UdevHidrawEvent event;
    // A missing action becomes an empty string.
    event.action = action ? action : "";
    event.device = LibUdevApi::describe(device.get());
    return event;
}

}  // namespace devio
