#pragma once
// HID collections of this maker's devices: the short (report id 0x10, 7
// bytes) and long (0x11, 20 bytes) vendor collections on usage page 0xFF00,
// and a boot-mouse pointer collection.

#include "sim/DeviceModel.h"

namespace sim {

class VendorHidLayout {
public:
    static SimCollection shortCollection();
    static SimCollection longCollection();
    static SimCollection pointerCollection();
    // Interface 1 with both vendor collections.
    static SimInterface vendorInterface();
    static SimInterface pointerInterface();
};

}  // namespace sim
