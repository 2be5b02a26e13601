#pragma once
// Report descriptors used by the parser and host tests.

#include <cstdint>
#include <vector>

namespace hidcorpus {

using Bytes = std::vector<std::uint8_t>;

// The mouse's vendor interface: short (id 0x10, 7 bytes) and long (id 0x11,
// 20 bytes) collections on usage page 0xFF00.
inline Bytes vendorInterface() {
    return {
        0x06, 0x00, 0xFF,  // Usage Page (0xFF00)
        0x09, 0x01,        // Usage (1)
        0xA1, 0x01,        // Collection (Application)
        0x85, 0x10,        //   Report ID (0x10)
        0x75, 0x08,        //   Report Size (8)
        0x95, 0x06,        //   Report Count (6)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x09, 0x01,        //   Usage (1)
        0x81, 0x02,        //   Input (Data, Variable)
        0x09, 0x01,        //   Usage (1)
        0x91, 0x02,        //   Output (Data, Variable)
        0xC0,              // End Collection
        0x06, 0x00, 0xFF,  // Usage Page (0xFF00)
        0x09, 0x02,        // Usage (2)
        0xA1, 0x01,        // Collection (Application)
        0x85, 0x11,        //   Report ID (0x11)
        0x75, 0x08,        //   Report Size (8)
        0x95, 0x13,        //   Report Count (19)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x09, 0x02,        //   Usage (2)
        0x81, 0x02,        //   Input (Data, Variable)
        0x09, 0x02,        //   Usage (2)
        0x91, 0x02,        //   Output (Data, Variable)
        0xC0,              // End Collection
    };
}

// A three-button boot mouse with X and Y.
inline Bytes bootMouse() {
    return {
        0x05, 0x01,  // Usage Page (Generic Desktop)
        0x09, 0x02,  // Usage (Mouse)
        0xA1, 0x01,  // Collection (Application)
        0x09, 0x01,  //   Usage (Pointer)
        0xA1, 0x00,  //   Collection (Physical)
        0x05, 0x09,  //     Usage Page (Button)
        0x19, 0x01,  //     Usage Minimum (1)
        0x29, 0x03,  //     Usage Maximum (3)
        0x15, 0x00,  //     Logical Minimum (0)
        0x25, 0x01,  //     Logical Maximum (1)
        0x95, 0x03,  //     Report Count (3)
        0x75, 0x01,  //     Report Size (1)
        0x81, 0x02,  //     Input (Data, Variable)
        0x95, 0x01,  //     Report Count (1)
        0x75, 0x05,  //     Report Size (5)
        0x81, 0x01,  //     Input (Constant)
        0x05, 0x01,  //     Usage Page (Generic Desktop)
        0x09, 0x30,  //     Usage (X)
        0x09, 0x31,  //     Usage (Y)
        0x15, 0x81,  //     Logical Minimum (-127)
        0x25, 0x7F,  //     Logical Maximum (127)
        0x75, 0x08,  //     Report Size (8)
        0x95, 0x02,  //     Report Count (2)
        0x81, 0x06,  //     Input (Data, Variable, Relative)
        0xC0,        //   End Collection
        0xC0,        // End Collection
    };
}

// A boot keyboard: modifiers, reserved byte, LEDs, six key codes.
inline Bytes bootKeyboard() {
    return {
        0x05, 0x01,  // Usage Page (Generic Desktop)
        0x09, 0x06,  // Usage (Keyboard)
        0xA1, 0x01,  // Collection (Application)
        0x05, 0x07,  //   Usage Page (Keyboard)
        0x19, 0xE0,  //   Usage Minimum (0xE0)
        0x29, 0xE7,  //   Usage Maximum (0xE7)
        0x15, 0x00,  //   Logical Minimum (0)
        0x25, 0x01,  //   Logical Maximum (1)
        0x75, 0x01,  //   Report Size (1)
        0x95, 0x08,  //   Report Count (8)
        0x81, 0x02,  //   Input (Data, Variable)
        0x95, 0x01,  //   Report Count (1)
        0x75, 0x08,  //   Report Size (8)
        0x81, 0x01,  //   Input (Constant)
        0x95, 0x05,  //   Report Count (5)
        0x75, 0x01,  //   Report Size (1)
        0x05, 0x08,  //   Usage Page (LEDs)
        0x19, 0x01,  //   Usage Minimum (1)
        0x29, 0x05,  //   Usage Maximum (5)
        0x91, 0x02,  //   Output (Data, Variable)
        0x95, 0x01,  //   Report Count (1)
        0x75, 0x03,  //   Report Size (3)
        0x91, 0x01,  //   Output (Constant)
        0x95, 0x06,  //   Report Count (6)
        0x75, 0x08,  //   Report Size (8)
        0x15, 0x00,  //   Logical Minimum (0)
        0x25, 0x65,  //   Logical Maximum (101)
        0x05, 0x07,  //   Usage Page (Keyboard)
        0x19, 0x00,  //   Usage Minimum (0)
        0x29, 0x65,  //   Usage Maximum (101)
        0x81, 0x00,  //   Input (Data, Array)
        0xC0,        // End Collection
    };
}

}  // namespace hidcorpus
