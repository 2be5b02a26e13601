/*
 * Implements IUdevApi on libudev. Each query takes the shared mutex, builds a udev device from a
 * sysname, device number or syspath, and describe() copies its strings and those of its HID and
 * USB parents into plain values. The same mutex is handed to each LibUdevMonitor that
 * openMonitor() creates, so calls guarded by it run one at a time. Each monitor gets its own udev
 * context rather than udev_.
 */
#include "devio/platform/linux/LibUdevApi.h"

#include <cerrno>

#include "devio/platform/linux/LibUdevMonitor.h"

namespace devio {

namespace {

// errno is zeroed before each libudev call, so a failure that sets no errno is reported as ENODEV.
HostError lastError() { return errno != 0 ? static_cast<HostError>(errno) : static_cast<HostError>(ENODEV); }

// libudev getters can return null; those become empty strings.
std::string text(const char* s) { return s ? s : ""; }

}  // namespace

// If udev_new() fails, every query except openMonitor() returns ENOMEM.
LibUdevApi::LibUdevApi() : mutex_(std::make_shared<std::mutex>()), udev_(udev_new()) {}

UdevHidrawInfo LibUdevApi::describe(udev_device* device) {
    UdevHidrawInfo info;
    info.syspath = text(udev_device_get_syspath(device));
    info.sysname = text(udev_device_get_sysname(device));
    info.devnode = text(udev_device_get_devnode(device));
    // Parents belong to the child and live as long as it does.
    if (udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr)) {
        info.hidSyspath = text(udev_device_get_syspath(hid));
        info.hidUevent = text(udev_device_get_sysattr_value(hid, "uevent"));
    }
    // A node without a USB parent leaves the usb fields empty.
    if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device")) {
        info.usbSyspath = text(udev_device_get_syspath(usb));
        info.usbBcdDevice = text(udev_device_get_sysattr_value(usb, "bcdDevice"));
    }
    return info;
}

HostResult<UdevHidrawInfo> LibUdevApi::hidraw(UdevDevicePtr device) {
    // A null device means libudev found nothing; the error comes from errno, or ENODEV.
    if (!device) return HostResult<UdevHidrawInfo>::failure(lastError());
    const char* subsystem = udev_device_get_subsystem(device.get());
    // Rejects a device of another subsystem, such as a device number naming a character device
    // that is not hidraw.
    if (!subsystem || std::string(subsystem) != "hidraw") return HostResult<UdevHidrawInfo>::failure(ENODEV);
    return HostResult<UdevHidrawInfo>::success(describe(device.get()));
}

HostResult<std::vector<UdevHidrawInfo>> LibUdevApi::enumerateHidraw() {
    using Result = HostResult<std::vector<UdevHidrawInfo>>;
    std::lock_guard lock(*mutex_);
    if (!udev_) return Result::failure(ENOMEM);
    errno = 0;
    const UdevEnumeratePtr enumerate(udev_enumerate_new(udev_.get()));
    if (!enumerate) return Result::failure(lastError());
    if (udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return Result::failure(lastError());
    }
    std::vector<UdevHidrawInfo> nodes;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        // A node that left since the scan is skipped.
        const UdevDevicePtr device(udev_device_new_from_syspath(udev_.get(), udev_list_entry_get_name(entry)));
        if (device) nodes.push_back(describe(device.get()));
    }
    return Result::success(std::move(nodes));
}

HostResult<UdevHidrawInfo> LibUdevApi::hidrawBySysname(const std::string& sysname) {
    std::lock_guard lock(*mutex_);
    if (!udev_) return HostResult<UdevHidrawInfo>::failure(ENOMEM);
    errno = 0;
    return hidraw(UdevDevicePtr(udev_device_new_from_subsystem_sysname(udev_.get(), "hidraw", sysname.c_str())));
}

HostResult<UdevHidrawInfo> LibUdevApi::hidrawByDevnum(std::uint64_t devnum) {
    std::lock_guard lock(*mutex_);
    if (!udev_) return HostResult<UdevHidrawInfo>::failure(ENOMEM);
    errno = 0;
    // 'c' looks the number up among character devices.
    return hidraw(UdevDevicePtr(udev_device_new_from_devnum(udev_.get(), 'c', static_cast<dev_t>(devnum))));
}

HostResult<std::string> LibUdevApi::parentSyspath(const std::string& syspath) {
    std::lock_guard lock(*mutex_);
    if (!udev_) return HostResult<std::string>::failure(ENOMEM);
    errno = 0;
    const UdevDevicePtr device(udev_device_new_from_syspath(udev_.get(), syspath.c_str()));
    if (!device) return HostResult<std::string>::failure(lastError());
    udev_device* parent = udev_device_get_parent(device.get());
    // A device with no parent fails with ENOENT.
    if (!parent) return HostResult<std::string>::failure(ENOENT);
    return HostResult<std::string>::success(text(udev_device_get_syspath(parent)));
}

HostResult<std::shared_ptr<IUdevMonitor>> LibUdevApi::openMonitor(const std::string& source) {
    using Result = HostResult<std::shared_ptr<IUdevMonitor>>;
    std::lock_guard lock(*mutex_);
    errno = 0;
    // A fresh context per monitor, handed over to the monitor together with it.
    UdevContextPtr context(udev_new());
    if (!context) return Result::failure(lastError());
    UdevMonitorPtr monitor(udev_monitor_new_from_netlink(context.get(), source.c_str()));
    if (!monitor) return Result::failure(lastError());
    // The hidraw filter is installed before receiving is enabled.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0) {
        return Result::failure(lastError());
    }
    return Result::success(std::make_shared<LibUdevMonitor>(mutex_, std::move(context), std::move(monitor)));
}

}  // namespace devio
