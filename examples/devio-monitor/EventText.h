#pragma once
// Small pieces of the monitor's output lines.

#include <string>
#include <vector>

namespace devio_monitor {

class EventText {
public:
    // "0x1b04"-style numbers, four digits, upper case: "0x1B04".
    static std::string hex4(unsigned value);
    static std::string hex2(unsigned value);
    // The controls held down ("0x00C3 0x0052"), or "none" when all are 0.
    static std::string controls(const std::vector<unsigned int>& controls);
    static std::string onOff(bool value) { return value ? "on" : "off"; }
};

}  // namespace devio_monitor
