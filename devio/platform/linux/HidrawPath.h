#pragma once
// Paths of hidraw nodes. A node's path is its sysfs path in lower case, e.g.
// "/sys/devices/.../0003:1209:0001.0007/hidraw/hidraw0": the HID instance
// counter (".0007") makes it unique per device instance, while the node name
// ("hidraw0") is reused after a re-plug.

#include <cstdint>
#include <string>
#include <string_view>

namespace devio {

class HidrawPath {
public:
    // "hidrawN" when the path ends in ".../hidraw/hidrawN", else empty.
    static std::string nodeName(std::string_view path);
    // The HID device's instance counter (hexadecimal after the last '.' of
    // the "bus:vendor:product.counter" component); 0 when there is none.
    static std::uint32_t instanceCounter(std::string_view path);
    // The device node to open for a node name.
    static std::string deviceNode(std::string_view nodeName);
};

}  // namespace devio
