#pragma once
// How the monitor names a feature: its number and the library's class for
// it, without the "Feature" and the digits ("0x2121 HiResWheel").

#include <string>

namespace devio_monitor {

class FeatureNames {
public:
    static std::string describe(int featureId);
    // The device types the monitor names; others read "type N".
    static std::string deviceType(int type);
};

}  // namespace devio_monitor
