#pragma once
// A simulated wireless keyboard: special keys (0x1B04), lock keys (0x4220)
// and battery (0x1000) besides the common features. Its script presses and
// releases a key, moves while it is held, turns caps lock on and reports a
// lower battery level.

#include <memory>

#include "sim/InputDeviceModel.h"
#include "sim/SpecialKeysModel.h"

namespace sim {

class KeyboardModel : public InputDeviceModel {
public:
    // wireless: paired to a receiver, with wireless status (0x1D4B).
    explicit KeyboardModel(const std::shared_ptr<const Scenario>& scenario, bool wireless = false);

    static constexpr std::uint16_t kProductId = 0x0006;
    static constexpr const char* kName = "R88 VANTA Keyboard";
    static constexpr std::uint8_t kDeviceType = 0;  // keyboard
    static constexpr std::uint16_t kScriptKey = 0x00C3;
    static constexpr std::uint8_t kCapsLock = 0x02;
    static constexpr std::uint8_t kBatteryLevel = 80;
    static constexpr std::uint8_t kScriptBatteryLevel = 75;

protected:
    void handleInput(std::uint16_t number, const std::vector<std::uint8_t>& request,
                     DeviceActions& actions) override;
    void script(DeviceActions& actions) override;

private:
    void lockKeys(const std::vector<std::uint8_t>& request, DeviceActions& actions) const;
    void battery(const std::vector<std::uint8_t>& request, DeviceActions& actions) const;

    SpecialKeysModel keys_;
    std::uint8_t lockState_ = 0x01;  // num lock on
    std::uint8_t batteryLevel_ = kBatteryLevel;
};

}  // namespace sim
