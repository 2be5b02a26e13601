/*
 * A single deleter overloads operator() for the four libudev types, so each alias picks the
 * matching unref at compile time. unique_ptr never calls the deleter on null, so unref never sees
 * null.
 */
#pragma once
// Owning pointers for libudev objects: each releases its reference once.

#include <libudev.h>

#include <memory>

namespace devio {

struct UdevUnref {
    void operator()(udev* p) const { udev_unref(p); }
    void operator()(udev_device* p) const { udev_device_unref(p); }
    void operator()(udev_enumerate* p) const { udev_enumerate_unref(p); }
    void operator()(udev_monitor* p) const { udev_monitor_unref(p); }
};

using UdevContextPtr = std::unique_ptr<udev, UdevUnref>;
using UdevDevicePtr = std::unique_ptr<udev_device, UdevUnref>;
using UdevEnumeratePtr = std::unique_ptr<udev_enumerate, UdevUnref>;
using UdevMonitorPtr = std::unique_ptr<udev_monitor, UdevUnref>;

}  // namespace devio
