#pragma once
// What udev tells about one hidraw node and the devices above it.

#include <string>

namespace devio {

struct UdevHidrawInfo {
    std::string syspath;        // as the host spells it
    std::string sysname;        // "hidrawN"
    std::string devnode;        // "/dev/hidrawN"; empty when udev has none
    std::string hidSyspath;     // the HID device above the node
    std::string hidUevent;      // its uevent text (HID_ID, HID_NAME, ...)
    std::string usbSyspath;     // the USB device, empty when there is none (uhid, Bluetooth)
    std::string usbBcdDevice;   // its release number, "0100"
};

struct UdevHidrawEvent {
    std::string action;  // "add", "remove", "change", ...
    UdevHidrawInfo device;
};

}  // namespace devio
