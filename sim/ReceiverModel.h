#pragma once
// A wireless receiver speaking Tavro 1.0 registers (0x00, 0x02, 0x03, 0xB2,
// 0xB3, 0xB5) with paired devices behind it. Requests to device index 1..n
// go to the paired device's own model; its replies come back with that
// index. Fake arrival (register 0x02 write) sends one 0x41 per paired device
// before its reply; unpairing sends 0x40; opening or closing the lock 0x4A.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/DeviceModel.h"
#include "sim/Scenario.h"

namespace sim {

struct PairedDevice {
    std::uint16_t wirelessPid = 0;
    std::string name;
    bool connected = true;
    std::shared_ptr<IDeviceModel> model;  // answers at index 0xFF
};

class ReceiverModel : public IDeviceModel {
public:
    static constexpr std::uint16_t kProductId = 0x0010;  // 6 slots, link byte 0x04
    static constexpr std::uint8_t kLinkProtocol = 0x04;
    static constexpr std::size_t kSlots = 6;
    static constexpr std::uint8_t kErrInvalidAddress = 2;
    static constexpr std::uint8_t kErrInvalidValue = 3;
    static constexpr std::uint8_t kErrNotConnected = 9;

    ReceiverModel();
    // A receiver with the default pairing: a mouse in slot 0 and a 1.0
    // keyboard in slot 1.
    static std::shared_ptr<ReceiverModel> withDefaultPairing(const std::shared_ptr<const Scenario>& scenario);

    void pair(std::size_t slot, PairedDevice device);

    DeviceIdentity identity() const override;
    std::vector<SimInterface> interfaces() const override;
    void onOutputReport(const std::vector<std::uint8_t>& report, DeviceActions& actions) override;

    // Connection notification of a slot as the receiver sends it.
    std::vector<std::uint8_t> connectionNotification(std::size_t slot) const;

private:
    void receiverRequest(const std::vector<std::uint8_t>& report, DeviceActions& actions);
    void writeRegister(const std::vector<std::uint8_t>& report, DeviceActions& actions);
    void readRegister(const std::vector<std::uint8_t>& report, DeviceActions& actions) const;
    void readLongRegister(const std::vector<std::uint8_t>& report, DeviceActions& actions) const;
    void forward(std::size_t slot, const std::vector<std::uint8_t>& report, DeviceActions& actions);

    std::array<std::uint8_t, 3> reg00_{};
    std::array<std::uint8_t, 3> reg03_{};
    std::array<std::optional<PairedDevice>, kSlots> slots_;
    bool lockOpen_ = false;
};

}  // namespace sim
