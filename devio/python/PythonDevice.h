#pragma once
// devio.Device: one protocol device of the library. Every member may talk to
// the device, so the module calls them with the GIL released; a failure
// throws DevioFailure.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <devio/protocol/IDevice.h>

namespace devio::python {

class PythonDevice {
public:
    explicit PythonDevice(std::shared_ptr<IDevice> device);

    std::string name();
    std::uint16_t pid();
    std::string path();
    bool connected();
    std::vector<int> featureIds();

    // Empty when the device lacks the feature.
    std::optional<std::string> firmwareVersion();
    // level, next_level (percent) and status, as 0x1000 reports them.
    std::optional<std::map<std::string, int>> battery();
    // Sensor 0 of 0x2201.
    std::optional<int> dpi();
    void setDpi(int value);

    bool sameDevice(const PythonDevice& other) const { return device_ == other.device_; }
    std::size_t identity() const;

private:
    // The feature of interface T; empty when the device lacks it, a throw on
    // any other failure.
    template <class T>
    std::shared_ptr<T> feature(const char* operation);

    std::shared_ptr<IDevice> device_;
};

}  // namespace devio::python
