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
    // One top-level collection with an input report and, when output is not
    // 0, an output report of that length under reportId.
    static SimCollection collection(std::uint16_t page, std::uint16_t usage, std::uint8_t reportId,
                                    std::uint16_t input, std::uint16_t output);
    // Interface 1 with both vendor collections.
    static SimInterface vendorInterface();
    static SimInterface pointerInterface();
};

}  // namespace sim
