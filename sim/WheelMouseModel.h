#pragma once
// A simulated wheel mouse: special keys for its buttons (0x1B03) and the
// high-resolution wheel (0x2121) besides the common features. Its script
// turns the wheel, switches the ratchet and clicks a side button.

#include <memory>

#include "sim/InputDeviceModel.h"
#include "sim/SpecialKeysModel.h"

namespace sim {

class WheelMouseModel : public InputDeviceModel {
public:
    // wireless: paired to a receiver, with wireless status (0x1D4B).
    explicit WheelMouseModel(const std::shared_ptr<const Scenario>& scenario, bool wireless = false);

    static constexpr std::uint16_t kProductId = 0x0007;
    static constexpr const char* kName = "R88 VANTA Wheel Mouse";
    static constexpr std::uint8_t kDeviceType = 3;  // mouse
    static constexpr std::uint16_t kScriptButton = 0x0053;
    static constexpr std::uint8_t kWheelInfo = 8;          // a count or factor
    static constexpr std::uint8_t kWheelCapabilities = 0x0B;

protected:
    void handleInput(std::uint16_t number, const std::vector<std::uint8_t>& request,
                     DeviceActions& actions) override;
    void script(DeviceActions& actions) override;

private:
    void wheel(const std::vector<std::uint8_t>& request, DeviceActions& actions);

    SpecialKeysModel buttons_;
    std::uint8_t modeFlags_ = 0x00;
    std::uint8_t modeValue1_ = 8;
    std::uint8_t modeValue2_ = 0;
    bool ratchet_ = false;
};

}  // namespace sim
