#pragma once
// The device side of the maker's GATT characteristic carried over standard
// input and output, for a Bluetooth peripheral written in another language
// (the VM's BlueZ peripheral). One line each, bytes as hex digits:
//   out: "plugged <vendor> <product> <report descriptor>"  (4 digits each id)
//        "notify <value>"                                  a value to notify
//        "unplugged"
//   in:  "write <value>"                                   a value written
// Values are in the characteristic's form (fixed or variable) and become
// the Tavro reports the model understands (GattTavroLink). End of input
// ends the device.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/Scenario.h"
#include "tests/e2e/IVirtualHidDevice.h"

namespace e2e {

class GattStdioDevice : public IVirtualHidDevice {
public:
    GattStdioDevice(sim::GattIo io, int in, int out) : io_(io), in_(in), out_(out) {}

    bool create(const VirtualHidIdentity& identity, const std::vector<std::uint8_t>& descriptor,
                std::string* error) override;
    void destroy() override;
    bool created() const override { return created_; }
    std::optional<std::vector<std::uint8_t>> nextOutput(std::chrono::milliseconds timeout) override;
    bool sendInput(const std::vector<std::uint8_t>& report) override;

    // The peripheral closed its end.
    bool ended() const { return ended_; }

    static std::string hex(const std::vector<std::uint8_t>& bytes);
    // Nothing when the text is not an even number of hex digits.
    static std::optional<std::vector<std::uint8_t>> bytes(const std::string& text);

private:
    bool emit(const std::string& line);
    // One complete line from the buffer, if there is one.
    std::optional<std::string> takeLine();

    const sim::GattIo io_;
    const int in_;
    const int out_;
    bool created_ = false;
    bool ended_ = false;
    std::string buffer_;
};

}  // namespace e2e
