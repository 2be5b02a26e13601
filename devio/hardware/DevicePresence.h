#pragma once
// A bus's answer when a device's read fails in a way that may mean the device
// left: is it still listed? When it is not, the bus reports it gone.

#include <functional>
#include <string>

namespace devio {

class IHardwareBus;

class DevicePresence {
public:
    struct Logging {
        const char* tag;
        const char* busName;  // as the log lines name the bus
        unsigned lostLevel;   // the level of the "device was lost" line
    };

    // True when bus still lists path. Otherwise calls reportGone and returns false.
    static bool verify(IHardwareBus& bus, const std::string& path, const Logging& logging,
                       const std::function<void()>& reportGone);
};

}  // namespace devio
